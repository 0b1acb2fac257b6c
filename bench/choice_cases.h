// SPDX-License-Identifier: MIT
#pragma once

// The choices every path is measured with against its floor, each on its
// own away from the defaults, as a host's user sets them: the hard-edged
// ones beside the plain floor (layout "choices"), softness beside the soft
// floor (layout "soft"). A subject is "<name>/first-half" or
// "<name>/second-half"; bench/report.py reads these names
// (CHOICE_SUBJECTS), so the two lists change together.

#include <string>
#include <vector>

struct ChoiceCase {
  const char* name;
  int softness;  // 0 to 256: 256ths of a ring
  bool outer_first;
  int rings;                  // cells across, 8 to 64
  double centre_x, centre_y;  // fractions of the picture, y from the top
  int easing;                 // 0 linear, 1 ease-in, 2 ease-out, 3 ease-in-out
  const char* easing_name;

  bool soft() const { return softness > 0; }
  // The host's 0 to 1 for the softness (exact in 256ths).
  double softness_fraction() const { return softness / 256.0; }
};

inline const std::vector<ChoiceCase>& ChoiceCases() {
  static const std::vector<ChoiceCase> cases = {
      {"easing-in-out", 0, false, 8, 0.5, 0.5, 3, "ease-in-out"},
      {"outer-first", 0, true, 8, 0.5, 0.5, 0, "linear"},
      {"centre-0.2-0.8", 0, false, 8, 0.2, 0.8, 0, "linear"},
      {"rings-64", 0, false, 64, 0.5, 0.5, 0, "linear"},
      {"softness-1", 1, false, 8, 0.5, 0.5, 0, "linear"},
      {"softness-64", 64, false, 8, 0.5, 0.5, 0, "linear"},
      {"softness-128", 128, false, 8, 0.5, 0.5, 0, "linear"},
      {"softness-256", 256, false, 8, 0.5, 0.5, 0, "linear"},
  };
  return cases;
}

// The in-between jobs of a choice's subjects: a first-half and a
// second-half frame, as the plain paths' own.
struct ChoiceJob {
  const char* name;
  double progress;
};

inline const ChoiceJob (&ChoiceJobs())[2] {
  static const ChoiceJob jobs[2] = {{"first-half", 0.3}, {"second-half", 0.8}};
  return jobs;
}

inline std::string ChoiceSubject(const ChoiceCase& choice, const ChoiceJob& job) {
  return std::string(choice.name) + "/" + job.name;
}
