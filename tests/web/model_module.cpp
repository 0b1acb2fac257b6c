// SPDX-License-Identifier: MIT
// The test model in WebAssembly, for the node and browser tests: the frame a
// frei0r host gets for two top-down RGBA frames, worked out pixel by pixel,
// without choices and with them.
#include <emscripten/emscripten.h>

#include <cstring>
#include <vector>

#include "top_down_model.h"

extern "C" EMSCRIPTEN_KEEPALIVE void model_frame(const uint8_t* outgoing, const uint8_t* incoming,
                                                 uint8_t* out, int width, int height,
                                                 double progress) {
  const std::vector<uint8_t> frame =
      model::TopDownRgbaFrame(outgoing, incoming, width, height, progress);
  std::memcpy(out, frame.data(), frame.size());
}

// The choices as the model takes them: softness 0..256, cells even 8..64,
// the centre in 65536ths (centre_y from the picture's top), easing 0..3.
extern "C" EMSCRIPTEN_KEEPALIVE void model_chosen_frame(const uint8_t* outgoing,
                                                        const uint8_t* incoming, uint8_t* out,
                                                        int width, int height, double progress,
                                                        int softness, int outer_first, int cells,
                                                        int centre_x, int centre_y, int easing) {
  const model::Choices choices{softness, outer_first != 0, cells, centre_x, centre_y, easing};
  const std::vector<uint8_t> frame =
      model::TopDownChosenRgbaFrame(outgoing, incoming, width, height, progress, choices);
  std::memcpy(out, frame.data(), frame.size());
}
