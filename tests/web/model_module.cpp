// SPDX-License-Identifier: MIT
// The test model in WebAssembly, for the node and browser tests: the frame a
// frei0r host gets for two top-down RGBA frames, worked out pixel by pixel.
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
