// SPDX-License-Identifier: MIT
// The WebAssembly module's entry points: the top-down transition every
// top-down host shares (RGBA, the small-frame, NaN and infinity rules, and
// the choices) behind a handful of C functions that web/diamond-fade.js
// calls on frames in the module's heap.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "diamond/kernels.h"
#include "top_down_transition.h"

using diamond::DrawTopDownTransition;

using diamond::ChooseRowKernel;
using diamond::ChosenRowKernel;
using diamond::DetectCpuFeatures;
using diamond::kCpuSse2;
using diamond::kRenderOutOfMemory;
using diamond::kRenderRefused;
using diamond::PictureChoices;
using diamond::PictureChoicesFromHostValues;
using diamond::RowKernel;
using diamond::TopDownSizeFits;
using diamond::TopDownTransition;
using diamond::UsableRowKernels;

namespace {

constexpr size_t kMaxKernels = 8;

struct KernelList {
  RowKernel kernels[kMaxKernels];
  size_t count;
};

KernelList UsableKernels() {
  KernelList list{};
  list.count = UsableRowKernels(DetectCpuFeatures(), list.kernels, kMaxKernels);
  return list;
}

}  // namespace

extern "C" {

// One transition of one frame size, for every frame drawn at that size:
// null when the size cannot be addressed or the memory is full. The caller
// destroys it. From malloc, not new: this module has no exceptions, and a
// new that fails aborts it, where malloc answers null.
EMSCRIPTEN_KEEPALIVE TopDownTransition* diamond_fade_transition_create(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (!TopDownSizeFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return nullptr;
  void* memory = std::malloc(sizeof(TopDownTransition));
  if (memory == nullptr) return nullptr;
  TopDownTransition* transition = new (memory) TopDownTransition;
  transition->width = width;
  transition->height = height;
  return transition;
}

// Draws the frame for `progress` from two top-down RGBA frames of the
// transition's size into `out` (which may be either), with the choices as
// the page's controls give them: softness and the centre as fractions
// (centre_y from the top), the rings as a count, outer_first 0 or 1, easing
// 0 linear, 1 in, 2 out, 3 in-out. They are clamped as every host clamps
// them (NaN is the default), and at the defaults the frame is exactly the
// one without choices, drawn by the same code. Returns the renderer's code:
// kRenderDone (1); kRenderOutOfMemory (-101), with `out` as it was, when
// `out` is B and there is no memory for B's copy (no frame needs any
// other); kRenderRefused (-100) for a null frame.
EMSCRIPTEN_KEEPALIVE int diamond_fade_transition_draw(
    TopDownTransition* transition, const uint8_t* source_a, const uint8_t* source_b, uint8_t* out,
    double progress, double softness, int outer_first, double rings, double centre_x,
    double centre_y, int easing) {
  if (source_a == nullptr || source_b == nullptr || out == nullptr) return kRenderRefused;
  const PictureChoices choices = PictureChoicesFromHostValues(
      softness, outer_first != 0, rings, centre_x, centre_y, static_cast<int32_t>(easing));
  return DrawTopDownTransition(*transition, source_a, source_b, out, progress, choices);
}

EMSCRIPTEN_KEEPALIVE void diamond_fade_transition_destroy(TopDownTransition* transition) {
  if (transition == nullptr) return;
  transition->~TopDownTransition();
  std::free(transition);
}

// One frame without a kept transition, for callers that draw a single
// frame: from two top-down RGBA frames of width x height into `out` (apart
// from both). Returns 1; 0 with nothing written for a size the renderer
// cannot address; or kRenderOutOfMemory (-101), nothing written, when the
// memory is full.
EMSCRIPTEN_KEEPALIVE int diamond_fade_render(const uint8_t* source_a, const uint8_t* source_b,
                                             uint8_t* out, int width, int height, double progress) {
  if (width <= 0 || height <= 0 ||
      !TopDownSizeFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    return 0;
  }
  TopDownTransition* transition = diamond_fade_transition_create(width, height);
  if (transition == nullptr) return kRenderOutOfMemory;
  const PictureChoices defaults;
  const int drawn =
      diamond_fade_transition_draw(transition, source_a, source_b, out, progress, defaults.softness,
                                   0, defaults.cells, 0.5, 0.5, static_cast<int>(defaults.easing));
  diamond_fade_transition_destroy(transition);
  return drawn;
}

// The kernels this module has, the reference first and the fastest last.
EMSCRIPTEN_KEEPALIVE int diamond_fade_kernel_count() {
  return static_cast<int>(UsableKernels().count);
}

EMSCRIPTEN_KEEPALIVE const char* diamond_fade_kernel_name(int index) {
  const KernelList list = UsableKernels();
  if (index < 0 || static_cast<size_t>(index) >= list.count) return "";
  return list.kernels[index].name;
}

// Every later frame uses kernel `index` of the list above (the module starts
// with the fastest). Returns 0 for an index out of range.
EMSCRIPTEN_KEEPALIVE int diamond_fade_choose_kernel(int index) {
  const KernelList list = UsableKernels();
  if (index < 0 || static_cast<size_t>(index) >= list.count) return 0;
  // The tiers nest (each needs all that the one before needs), so turning off
  // every feature this kernel does not need leaves it the fastest.
  ChooseRowKernel(~list.kernels[index].needs);
  return 1;
}

// Chooses the kernel that is fastest on WebAssembly, called once when the
// module has loaded. The kernel table orders the tiers as x86 runs them, but
// under SIMD128 SSE2's is the fastest: SSSE3's byte multiply-add has no
// SIMD128 instruction, and emscripten's header spells it out in several
// (make bench-web measures every kernel).
EMSCRIPTEN_KEEPALIVE void diamond_fade_choose_fastest() {
  const KernelList list = UsableKernels();
  for (size_t i = 0; i < list.count; ++i) {
    if (list.kernels[i].needs == kCpuSse2) ChooseRowKernel(~kCpuSse2);
  }
}

EMSCRIPTEN_KEEPALIVE const char* diamond_fade_chosen_kernel() {
  return ChosenRowKernel().name;
}

}  // extern "C"
