// SPDX-License-Identifier: MIT
#pragma once

// The floor on several threads, for the threaded figures: the frame's rows
// split into bands as TransitionThreads splits them (RowBandStart), the
// calling thread drawing the first and workers started once, woken a frame
// at a time as TransitionThreads wakes its own, so that the two pay the
// same for their threads. The stores are those the renderer chooses for the
// whole frame.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "blend_floor.h"
#include "diamond/transition.h"

class FloorThreads {
 public:
  explicit FloorThreads(int32_t threads) : bands_(threads < 1 ? 1 : threads) {
    for (int32_t band = 1; band < bands_; ++band)
      workers_.emplace_back(&FloorThreads::Work, this, band);
  }
  ~FloorThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    frame_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  FloorThreads(const FloorThreads&) = delete;
  FloorThreads& operator=(const FloorThreads&) = delete;

  void Render(const diamond::TransitionFrames& frames, int32_t weight_b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_ = frames;
      weight_b_ = weight_b;
      pending_ = bands_ - 1;
      ++generation_;
    }
    frame_ready_.notify_all();
    Band(frames, weight_b, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    bands_done_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  void Band(const diamond::TransitionFrames& frames, int32_t weight_b, int32_t band) const {
    const int32_t begin = static_cast<int32_t>(diamond::RowBandStart(frames.height, bands_, band));
    const int32_t end =
        static_cast<int32_t>(diamond::RowBandStart(frames.height, bands_, band + 1));
    BlendFloorRows(frames, begin, end - begin, weight_b, diamond::StreamsFrame(frames));
  }

  void Work(int32_t band) {
    uint64_t seen = 0;
    for (;;) {
      diamond::TransitionFrames frames{};
      int32_t weight_b = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        frame_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        frames = frames_;
        weight_b = weight_b_;
      }
      Band(frames, weight_b, band);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --pending_;
      }
      bands_done_.notify_one();
    }
  }

  const int32_t bands_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable frame_ready_, bands_done_;
  uint64_t generation_ = 0;
  int32_t pending_ = 0;
  bool stopping_ = false;
  diamond::TransitionFrames frames_{};
  int32_t weight_b_ = 0;
};
