// SPDX-License-Identifier: MIT
#include "transition_threads.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "diamond/transition.h"

using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::PatternWindow;
using diamond::RenderTransitionWindow;
using diamond::RowBandStart;
using diamond::TransitionFrames;
using diamond::WindowFitsPattern;

namespace {

// Band `band` of the frame as a window of the whole region.
void DrawBand(const TransitionFrames& frames, uint32_t progress_bits, int32_t bands, int32_t band) {
  // A zeroed frame ends here, so its round trip costs only the lock, the wake-ups and the wait.
  if (frames.height == 0) return;  // HandOutNothing's frame
  // A band ends where the next one starts, so neighbouring bands share no row and leave no gap.
  const int32_t begin = static_cast<int32_t>(RowBandStart(frames.height, bands, band));
  const int32_t end = static_cast<int32_t>(RowBandStart(frames.height, bands, band + 1));
  TransitionFrames rows = frames;
  const ptrdiff_t offset = static_cast<ptrdiff_t>(begin) * frames.stride;
  rows.src_a += offset;
  rows.src_b += offset;
  rows.dest += offset;
  rows.height = end - begin;
  // The window keeps the whole frame's height and this band's first row, so the pattern is placed
  // by the frame although rows holds only the band.
  const PatternWindow window{frames.width, frames.height, 0, begin};
  RenderTransitionWindow(rows, window, progress_bits);
}

}  // namespace

// The frame in hand and the count of bands still being drawn, handed from
// the calling thread to the workers under one lock. Each frame is a new
// generation; a worker draws its band once a generation.
struct TransitionThreads::Shared {
  // Set before the first worker starts and not changed afterwards, so Work reads it without the
  // lock.
  int32_t bands = 1;
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable frame_ready;
  std::condition_variable bands_done;
  uint64_t generation = 0;
  // Counts workers only; the calling thread's own bands are not in it.
  int32_t pending = 0;
  bool stopping = false;
  TransitionFrames frames{};
  uint32_t progress_bits = 0;

  void Work(int32_t band) {
    // Matches generation's initial 0, so a worker that first gets the lock after frame 1 is posted
    // still sees 1 != 0 and draws it.
    uint64_t seen = 0;
    for (;;) {
      TransitionFrames job{};
      uint32_t bits = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        frame_ready.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        // Copied under the lock so that the drawing itself runs unlocked, side by side with the
        // other bands.
        job = frames;
        bits = progress_bits;
      }
      DrawBand(job, bits, bands, band);
      {
        std::lock_guard<std::mutex> lock(mutex);
        --pending;
      }
      bands_done.notify_one();
    }
  }
};

TransitionThreads::TransitionThreads(int32_t threads) : shared_(new Shared) {
  shared_->bands = threads < 1 ? 1 : threads;
  for (int32_t band = 1; band < shared_->bands; ++band) {
    try {
      shared_->workers.emplace_back(&Shared::Work, shared_.get(), band);
    } catch (const std::system_error&) {
      // Stopping at the first failure keeps the workers on bands 1 to workers.size(). With 8 bands
      // and a failure at band 5, four workers hold 1 to 4 and HandOut draws 0 and 5 to 7 itself.
      break;  // the calling thread draws the bands left
    }
  }
}

TransitionThreads::~TransitionThreads() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->frame_ready.notify_all();
  // Workers use Shared through a raw pointer, so they must end before shared_ frees it.
  for (std::thread& worker : shared_->workers) worker.join();
}

int32_t TransitionThreads::bands() const {
  return shared_->bands;
}

int32_t TransitionThreads::workers() const {
  return static_cast<int32_t>(shared_->workers.size());
}

int32_t TransitionThreads::Render(const TransitionFrames& frames, uint32_t progress_bits) {
  const PatternWindow whole{frames.width, frames.height, 0, 0};
  // Checked before any band is drawn, because DrawBand drops RenderTransitionWindow's result.
  if (!WindowFitsPattern(whole, frames.width, frames.height, frames.pixel_bytes)) {
    return kRenderRefused;
  }
  HandOut(frames, progress_bits);
  return kRenderDone;
}

void TransitionThreads::HandOutNothing() {
  HandOut(TransitionFrames{}, 0);
}

void TransitionThreads::HandOut(const TransitionFrames& frames, uint32_t progress_bits) {
  Shared& shared = *shared_;
  const int32_t workers = static_cast<int32_t>(shared.workers.size());
  if (workers > 0) {
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.frames = frames;
      shared.progress_bits = progress_bits;
      shared.pending = workers;
      ++shared.generation;
    }
    shared.frame_ready.notify_all();
  }
  DrawBand(frames, progress_bits, shared.bands, 0);
  for (int32_t band = 1 + workers; band < shared.bands; ++band) {
    DrawBand(frames, progress_bits, shared.bands, band);
  }
  if (workers > 0) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    // Returning earlier would let the caller reuse the pixels, or the next frame reset pending,
    // while a worker still draws.
    shared.bands_done.wait(lock, [&] { return shared.pending == 0; });
  }
}
