// SPDX-License-Identifier: MIT
#include "pattern_depths.h"

#include <cstring>

#include "diamond/kernels.h"
#include "diamond/progress.h"
#include "diamond/row_sides.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

using diamond::BlendOfProgress;
using diamond::ChoicesAreDefault;
using diamond::ChoicesAreValid;
using diamond::ChosenRowWeights;
using diamond::CopyEndPoint;
using diamond::FrameBlend;
using diamond::kFullWeight;
using diamond::kRowSideChanges;
using diamond::PatternWindow;
using diamond::RowSides;
using diamond::TransitionChoices;
using diamond::TransitionFrames;
using diamond::WindowFitsPattern;
using diamond::WindowRowSides;

namespace {

// Samples are loaded and stored by memcpy: hosts may pad rows by any number
// of bytes, so a sample need not be aligned.
template <typename Sample>
Sample Load(const uint8_t* at) {
  Sample value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename Sample>
void Store(uint8_t* at, Sample value) {
  std::memcpy(at, &value, sizeof value);
}

uint16_t BlendShort(uint16_t a, uint16_t b, int32_t weight_b) {
  return static_cast<uint16_t>((weight_b * b + (256 - weight_b) * a + 128) >> 8);
}

// Each product is exact in double (24 + 9 bits), the sum is rounded once,
// the division by 256 is exact, and the result is rounded once to float.
float BlendFloat(float a, float b, int32_t weight_b) {
  const double sum = static_cast<double>(256 - weight_b) * static_cast<double>(a) +
                     static_cast<double>(weight_b) * static_cast<double>(b);
  return static_cast<float>(sum / 256.0);
}

// The default floating-point state (round to nearest, no flush to zero)
// while a float window is drawn, whatever the host's thread had set.
class DefaultFloatingPointState {
 public:
#if DIAMOND_HAS_X86_KERNELS
  DefaultFloatingPointState() : saved_(_mm_getcsr()) {
    _mm_setcsr(kDefaultCsr);
  }
  ~DefaultFloatingPointState() {
    _mm_setcsr(saved_);
  }

 private:
  static constexpr unsigned int kDefaultCsr = 0x1F80;  // all exceptions masked, nearest
  unsigned int saved_;
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  // FPCR 0: round to nearest, no flush to zero, no default NaN, no traps.
  DefaultFloatingPointState() : saved_(ReadFpcr()) {
    WriteFpcr(0);
  }
  ~DefaultFloatingPointState() {
    WriteFpcr(saved_);
  }

 private:
  static uint64_t ReadFpcr() {
    uint64_t value;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value));
    return value;
  }
  static void WriteFpcr(uint64_t value) {
    __asm__ volatile("msr fpcr, %0" : : "r"(value));
  }
  uint64_t saved_;
#endif
};

template <typename Sample, typename Blend>
void BlendRun(const uint8_t* a, const uint8_t* b, uint8_t* dest, size_t samples, int32_t weight_b,
              Blend blend) {
  for (size_t i = 0; i < samples; ++i) {
    const size_t at = i * sizeof(Sample);
    Store<Sample>(dest + at, blend(Load<Sample>(a + at), Load<Sample>(b + at), weight_b));
  }
}

// The frames as the byte renderer's, for the end points' copy.
TransitionFrames AsBytes(const DepthFrames& frames, int32_t pixel_bytes) {
  return TransitionFrames{frames.src_a,  frames.src_b,  frames.dest, frames.width,
                          frames.height, frames.stride, pixel_bytes};
}

template <typename Sample, typename Blend>
void RenderDepthWindow(const DepthFrames& frames, const PatternWindow& window,
                       uint32_t progress_bits, Blend blend) {
  const int32_t pixel_bytes = frames.channels * int32_t(sizeof(Sample));
  if (!WindowFitsPattern(window, frames.width, frames.height, pixel_bytes)) return;
  const FrameBlend content = BlendOfProgress(progress_bits);
  if (CopyEndPoint(content, AsBytes(frames, pixel_bytes))) return;
  WindowRowSides walker(window, frames.width, window.row_begin);
  for (int32_t row = 0; row < frames.height; ++row) {
    const uint8_t* a = frames.src_a + row * frames.stride;
    const uint8_t* b = frames.src_b + row * frames.stride;
    uint8_t* dest = frames.dest + row * frames.stride;
    RowSides sides;
    walker.TakeRow(&sides);
    // Nine runs that alternate between the sides, split at the changes.
    bool first_side = sides.starts_on_first_side;
    size_t begin = 0;
    for (int32_t run = 0; run <= kRowSideChanges; ++run) {
      const size_t end = run < kRowSideChanges ? sides.change[run] : size_t(frames.width);
      if (end > begin) {
        const size_t offset = begin * size_t(pixel_bytes);
        const size_t bytes = (end - begin) * size_t(pixel_bytes);
        if (first_side == content.first_half) {
          BlendRun<Sample>(a + offset, b + offset, dest + offset, bytes / sizeof(Sample),
                           content.weight_b, blend);
        } else {
          // First half: the other side is still A. Second half: the
          // first-half side is already B.
          std::memcpy(dest + offset, (content.first_half ? a : b) + offset, bytes);
        }
      }
      if (end > begin) begin = end;
      first_side = !first_side;
    }
  }
}

// Pixel by pixel with each pixel's weight from the walk; the weights 0 and
// 256 copy a source's pixel, so that float samples such as -0 and infinity
// stay what they were, as on the sides without choices.
template <typename Sample, typename Blend>
bool RenderWeightedDepthWindow(const DepthFrames& frames, const PatternWindow& window,
                               uint32_t progress_bits, const TransitionChoices& choices,
                               uint16_t* weights, Blend blend) {
  const int32_t pixel_bytes = frames.channels * int32_t(sizeof(Sample));
  if (!WindowFitsPattern(window, frames.width, frames.height, pixel_bytes) ||
      !ChoicesAreValid(choices)) {
    return true;
  }
  if (frames.width == 0 || frames.height == 0) return true;
  const FrameBlend content = BlendOfProgress(progress_bits, choices);
  if (CopyEndPoint(content, AsBytes(frames, pixel_bytes))) return true;
  ChosenRowWeights walk(window, frames.width, choices, content, window.row_begin);
  if (!walk.Ready()) return false;
  for (int32_t row = 0; row < frames.height; ++row) {
    const uint8_t* a = frames.src_a + row * frames.stride;
    const uint8_t* b = frames.src_b + row * frames.stride;
    uint8_t* dest = frames.dest + row * frames.stride;
    walk.TakeRow(weights);
    for (int32_t x = 0; x < frames.width; ++x) {
      const size_t offset = size_t(x) * size_t(pixel_bytes);
      const int32_t weight_b = weights[x];
      if (weight_b == 0 || weight_b == kFullWeight) {
        std::memcpy(dest + offset, (weight_b == 0 ? a : b) + offset, size_t(pixel_bytes));
      } else {
        BlendRun<Sample>(a + offset, b + offset, dest + offset, size_t(frames.channels), weight_b,
                         blend);
      }
    }
  }
  return true;
}

}  // namespace

void RenderShortWindow(const DepthFrames& frames, const PatternWindow& window,
                       uint32_t progress_bits) {
  RenderDepthWindow<uint16_t>(frames, window, progress_bits, BlendShort);
}

void RenderFloatWindow(const DepthFrames& frames, const PatternWindow& window,
                       uint32_t progress_bits) {
  const DefaultFloatingPointState state;
  RenderDepthWindow<float>(frames, window, progress_bits, BlendFloat);
}

bool RenderChosenShortWindow(const DepthFrames& frames, const PatternWindow& window,
                             uint32_t progress_bits, const TransitionChoices& choices,
                             uint16_t* weights) {
  if (ChoicesAreDefault(choices)) {
    RenderShortWindow(frames, window, progress_bits);
    return true;
  }
  return RenderWeightedDepthWindow<uint16_t>(frames, window, progress_bits, choices, weights,
                                             BlendShort);
}

bool RenderChosenFloatWindow(const DepthFrames& frames, const PatternWindow& window,
                             uint32_t progress_bits, const TransitionChoices& choices,
                             uint16_t* weights) {
  if (ChoicesAreDefault(choices)) {
    RenderFloatWindow(frames, window, progress_bits);
    return true;
  }
  const DefaultFloatingPointState state;
  return RenderWeightedDepthWindow<float>(frames, window, progress_bits, choices, weights,
                                          BlendFloat);
}
