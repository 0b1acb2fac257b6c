// SPDX-License-Identifier: MIT
#include "module_choices.h"

#include <cmath>

using diamond::kCentreScale;
using diamond::kFullWeight;
using diamond::kMaxCells;
using diamond::kMaxSoftness;
using diamond::TransitionChoices;
using diamond::TransitionEasing;

namespace {

// Bit fields of the packed word: each wide enough for its range.
struct Field {
  int shift;
  int bits;
};
// The fields lie end to end, each shift being the previous shift plus its bits (0 + 9 = 9, 9 + 7 =
// 16, up to 54), so widening one moves all those after it. A centre takes 17 bits because 65536
// itself is a valid value, and 16 bits stop at 65535.
constexpr Field kSoftness{0, 9};     // 0..256
constexpr Field kCells{9, 7};        // 8..64
constexpr Field kCentreX{16, 17};    // 0..65536
constexpr Field kCentreY{33, 17};    // 0..65536
constexpr Field kEasing{50, 2};      // 0..3
constexpr Field kOuterFirst{52, 1};  // the flags
constexpr Field kReverse{53, 1};
constexpr Field kSwapInputs{54, 1};
static_assert(kSwapInputs.shift + kSwapInputs.bits <= 64, "the choices fit one word");
static_assert(kMaxSoftness < (1 << kSoftness.bits) && kMaxCells < (1 << kCells.bits) &&
                  kCentreScale < (1 << kCentreX.bits),
              "each field holds its largest value");

// Widens to 64 bits before shifting, since shifts reach 54, and masks first so that an oversized
// value loses its high bits instead of spilling into the next field. With kCells, 10 becomes 10 <<
// 9 = 5120.
uint64_t Put(Field field, uint32_t value) {
  return (uint64_t{value} & ((uint64_t{1} << field.bits) - 1)) << field.shift;
}

uint32_t Take(uint64_t packed, Field field) {
  return static_cast<uint32_t>((packed >> field.shift) & ((uint64_t{1} << field.bits) - 1));
}

}  // namespace

uint64_t PackModuleChoices(const ModuleChoices& module) {
  const TransitionChoices& c = module.choices;
  return Put(kSoftness, static_cast<uint32_t>(c.softness)) |
         Put(kCells, static_cast<uint32_t>(c.cells)) |
         Put(kCentreX, static_cast<uint32_t>(c.centre_x)) |
         Put(kCentreY, static_cast<uint32_t>(c.centre_y)) |
         Put(kEasing, static_cast<uint32_t>(c.easing)) | Put(kOuterFirst, c.outer_first ? 1 : 0) |
         Put(kReverse, module.playback.reverse ? 1 : 0) |
         Put(kSwapInputs, module.playback.swap_inputs ? 1 : 0);
}

// Reads each field back from where PackModuleChoices put it. A word of 0 gives 0 cells, which is
// below the range, so the word must come from packed valid choices.
ModuleChoices UnpackModuleChoices(uint64_t packed) {
  ModuleChoices module{};
  module.playback.reverse = Take(packed, kReverse) != 0;
  module.playback.swap_inputs = Take(packed, kSwapInputs) != 0;
  TransitionChoices& c = module.choices;
  c.softness = static_cast<int32_t>(Take(packed, kSoftness));
  c.cells = static_cast<int32_t>(Take(packed, kCells));
  c.centre_x = static_cast<int32_t>(Take(packed, kCentreX));
  c.centre_y = static_cast<int32_t>(Take(packed, kCentreY));
  // Two bits hold just 0 to 3, so the cast cannot give a value outside the four easings.
  c.easing = static_cast<TransitionEasing>(Take(packed, kEasing));
  c.outer_first = Take(packed, kOuterFirst) != 0;
  return module;
}

int32_t EasingOfSetting(double setting) {
  // Compared as doubles first: a cast of a value outside int32_t's range
  // (or of NaN) is undefined, and OBS's own integer read of one gives
  // INT64_MIN.
  const bool known = setting >= static_cast<double>(TransitionEasing::kLinear) &&
                     setting <= static_cast<double>(TransitionEasing::kInOut) &&
                     std::floor(setting) == setting;
  // 2.0 gives 2, while 2.5 fails the floor test and NaN fails every comparison, so both give -1,
  // which is no easing's number.
  return known ? static_cast<int32_t>(setting) : -1;
}

bool IncomingSceneIsNearer(float t, const PlaybackChoices& playback) {
  // A 0 x 0 size makes ShaderFrameOf return an end point, so weight_first is either 0 or full and
  // the default choices do not affect it. At t = 0.75 with reverse on, the progress drawn is 0.25,
  // which shows clip A: the incoming scene only if the inputs are swapped.
  const ShaderFrame frame = ShaderFrameOf(DrawnProgress(t, playback), 0, 0, TransitionChoices{});
  const bool shows_clip_b = frame.weight_first == kFullWeight;
  // Clip B is OBS's incoming scene unless Swap inputs makes it the outgoing one.
  return shows_clip_b != playback.swap_inputs;
}
