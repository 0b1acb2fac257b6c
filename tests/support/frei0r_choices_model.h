// SPDX-License-Identifier: MIT
#pragma once

// The frei0r plug-in's parameters as the model's choices, written from what
// each parameter's explanation tells the user: softness and the centre in
// 256ths and 65536ths of the host's 0 to 1 (truncated, clamped), the rings
// a count made even (8 to 64), or below 2 64 times the value, easing by name. centre_y stays a
// picture fraction (0 = top), as TopDownChosenRgbaFrame takes it.

#include <cmath>
#include <cstring>

#include "choices_model.h"

namespace model {

inline int Frei0rFraction(double value, int scale, int fallback) {
  if (std::isnan(value)) return fallback;
  if (value <= 0) return 0;
  if (value >= 1) return scale;
  return static_cast<int>(std::trunc(value * scale));
}

// From 2 up the value is the count of cells; below 2 it is a fraction of 64,
// as older projects saved it.
inline int Frei0rRings(double value) {
  if (std::isnan(value)) return 8;
  const double across = value >= 2 ? value : value * 64;
  if (across <= 8) return 8;
  if (across >= 64) return 64;
  return 2 * static_cast<int>(std::floor(across / 2));
}

// -1 for a name the plug-in does not know (it takes those as linear).
inline int Frei0rEasing(const char* name) {
  const char* names[] = {"linear", "ease-in", "ease-out", "ease-in-out"};
  for (int easing = 0; easing < 4; ++easing) {
    if (std::strcmp(name, names[easing]) == 0) return easing;
  }
  return -1;
}

struct Frei0rValues {
  double softness = 0.0;
  bool outer_first = false;
  double rings = 0.125;
  double centre_x = 0.5;
  double centre_y = 0.5;
  const char* easing = "linear";
};

inline Choices Frei0rPictureChoices(const Frei0rValues& values) {
  Choices c;
  c.softness = Frei0rFraction(values.softness, 256, 0);
  c.outer_first = values.outer_first;
  c.cells = Frei0rRings(values.rings);
  c.centre_x = Frei0rFraction(values.centre_x, 65536, 32768);
  c.centre_y = Frei0rFraction(values.centre_y, 65536, 32768);
  const int easing = Frei0rEasing(values.easing);
  c.easing = easing < 0 ? 0 : easing;
  return c;
}

}  // namespace model
