// SPDX-License-Identifier: MIT
#pragma once

// A whole frame drawn on several threads: its rows split into bands, each
// band a window of the pattern (RenderTransitionWindow), so that the bytes
// are those of one RenderTransition call at any thread count. For hosts of
// our own that draw whole frames; the DLL keeps its one-thread call.

#include <cstdint>
#include <memory>

#include "diamond_renderer.h"

// First row of band `band` (0 to bands) when `height` rows (0 or more) are
// split into `bands` bands (1 or more) as evenly as integers allow: band
// sizes differ by at most one row, and with more bands than rows some are
// empty.
int32_t ThreadBandStart(int32_t height, int32_t bands, int32_t band);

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
  int32_t Render(const TransitionFrames& frames, uint32_t progress_bits);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};
