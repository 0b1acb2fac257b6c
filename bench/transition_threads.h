// SPDX-License-Identifier: MIT
#pragma once

// A whole frame drawn on several threads: its rows split into bands, each
// band a window of the pattern (RenderTransitionWindow), so that the bytes
// are those of one RenderTransition call at any thread count. For the
// benchmarks, which measure what the core gains on several threads;
// the products draw on their hosts' threads (OpenFX) or on one.

#include <cstdint>
#include <memory>

#include "diamond/transition.h"

// Draws frames on `threads` threads: the calling thread draws the first band
// and threads - 1 workers, started once and kept until the object goes, the
// others. A worker the system cannot start leaves its band to the calling
// thread, so every frame is whole even then. One frame at a time: Render is
// not to be called from two threads at once on one object.
class TransitionThreads {
 public:
  explicit TransitionThreads(int32_t threads);
  ~TransitionThreads();
  TransitionThreads(const TransitionThreads&) = delete;
  TransitionThreads& operator=(const TransitionThreads&) = delete;

  // The bands a frame is split into (the threads asked for, at least 1).
  int32_t bands() const;
  // The workers that did start.
  int32_t workers() const;

  // RenderTransition's bytes and result: kRenderRefused, writing nothing,
  // for a region under 8 x 8 or one whose rows the renderer cannot address.
  int32_t Render(const diamond::TransitionFrames& frames, uint32_t progress_bits);

  // A frame that does nothing, handed to the workers and waited for as
  // Render's are: what the hand-off alone costs.
  void HandOutNothing();

 private:
  void HandOut(const diamond::TransitionFrames& frames, uint32_t progress_bits);

  struct Shared;
  std::unique_ptr<Shared> shared_;
};
