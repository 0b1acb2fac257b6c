// SPDX-License-Identifier: MIT
#pragma once

// Subjects timed side by side, for ratios that a busy machine does not
// bend. Every round runs each subject of a measurement in a fresh random
// order, each in its own steady state: one untimed run, then the best of a
// few timed runs in a row (after a frame written with streaming stores, a
// copy needs more than a run to settle). A ratio is the median, over the
// rounds, of the two subjects' times in the same round: a slow spell of the
// machine lands on both halves of each ratio alike.
//
// The results print as one tab-separated line a subject:
//   path tier layout width height threads subject microseconds
//   floor_ratio floor_q1 floor_q3 memcpy_ratio memcpy_q1 memcpy_q3 rounds
// microseconds is the subject's median round; the ratios divide by the
// measurement's subjects named "floor" (or the base it names instead) and
// "memcpy" ("-" where it has none).
// bench/report_common.py reads these lines, and skips the one that starts
// with "#": the seed of the rounds' order, drawn once a run and printed
// before the first measurement.
//
// With DIAMOND_BENCH_SMOKE set in the environment, a measurement is one
// round of one run a subject and the callers keep to their smallest frame:
// a check that the benchmark builds and runs, which says nothing of speed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline bool BenchSmokeRun() {
  static const bool smoke = std::getenv("DIAMOND_BENCH_SMOKE") != nullptr;
  return smoke;
}

struct FrameSize {
  int width, height;
};

// The frames every path is measured at: two below the 4 MiB where the
// renderer starts to stream (kStreamFrameBytes) whatever the pixel, then
// 1080p to 8K. In a smoke run only the smallest of those from
// `min_width` up.
inline std::vector<FrameSize> PairedSizes(int min_width = 0) {
  static const FrameSize kSizes[] = {{640, 480},   {1280, 720},  {1920, 1080},
                                     {2560, 1440}, {3840, 2160}, {7680, 4320}};
  std::vector<FrameSize> sizes;
  for (const FrameSize& size : kSizes) {
    if (size.width < min_width) continue;
    sizes.push_back(size);
    if (BenchSmokeRun()) break;
  }
  return sizes;
}

struct PairedSubject {
  std::string name;
  std::function<void()> run;
};

// What a measurement's lines start with.
struct PairedLabel {
  std::string path, tier, layout;
  int width, height, threads;
};

struct PairedBudget {
  double seconds = 1.5;  // rounds until this much time has passed ...
  int min_rounds = 15;   // ... but at least this many
  int max_rounds = 400;
  int timed_runs = 4;  // a round's timed runs of each subject, after one untimed
};

// The seed every measurement of this run shuffles its rounds' order from:
// drawn from the clock once a run, so that no fixed order can favour a
// subject from one run to the next, and printed, so that a run's order can
// be told again.
inline uint32_t RoundOrderSeed() {
  static const uint32_t seed = [] {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const uint32_t drawn = static_cast<uint32_t>(ticks ^ (ticks >> 32));
    std::printf("# round order seed %u\n", static_cast<unsigned>(drawn));
    return drawn;
  }();
  return seed;
}

class PairedRounds {
 public:
  // `base` names the subject the floor_ratio column divides by.
  explicit PairedRounds(std::vector<PairedSubject> subjects, std::string base = "floor")
      : subjects_(std::move(subjects)), base_(std::move(base)) {}

  // Runs the rounds and prints the lines.
  void Measure(const PairedLabel& label, const PairedBudget& budget = PairedBudget()) {
    const bool smoke = BenchSmokeRun();
    const int timed_runs = smoke ? 1 : budget.timed_runs;
    seconds_.assign(subjects_.size(), {});
    std::vector<size_t> order(subjects_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 shuffle(RoundOrderSeed());
    const auto start = Clock::now();
    for (int round = 0; round < budget.max_rounds; ++round) {
      if (smoke ? round >= 1 : round >= budget.min_rounds && SecondsSince(start) > budget.seconds) {
        break;
      }
      std::shuffle(order.begin(), order.end(), shuffle);
      for (size_t subject : order) seconds_[subject].push_back(SteadySeconds(subject, timed_runs));
    }
    Print(label);
  }

 private:
  using Clock = std::chrono::steady_clock;

  static double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  double SteadySeconds(size_t subject, int timed_runs) const {
    const std::function<void()>& run = subjects_[subject].run;
    run();
    double best = 1e30;
    for (int i = 0; i < timed_runs; ++i) {
      const auto start = Clock::now();
      run();
      best = std::min(best, SecondsSince(start));
    }
    return best;
  }

  // The value at `fraction` of the sorted values (0.5 the median), the
  // nearest rank.
  static double Quantile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
  }

  // Per-round ratios of one subject to another.
  std::vector<double> Ratios(size_t subject, size_t base) const {
    std::vector<double> ratios;
    for (size_t r = 0; r < seconds_[subject].size(); ++r) {
      ratios.push_back(seconds_[subject][r] / seconds_[base][r]);
    }
    return ratios;
  }

  size_t Find(const char* name) const {
    for (size_t i = 0; i < subjects_.size(); ++i) {
      if (subjects_[i].name == name) return i;
    }
    return subjects_.size();
  }

  void Print(const PairedLabel& label) const {
    const size_t floor = Find(base_.c_str()), memcpy = Find("memcpy");
    for (size_t i = 0; i < subjects_.size(); ++i) {
      std::printf("%s\t%s\t%s\t%d\t%d\t%d\t%s\t%.1f", label.path.c_str(), label.tier.c_str(),
                  label.layout.c_str(), label.width, label.height, label.threads,
                  subjects_[i].name.c_str(), Quantile(seconds_[i], 0.5) * 1e6);
      if (floor < subjects_.size()) {
        const std::vector<double> ratios = Ratios(i, floor);
        std::printf("\t%.3f\t%.3f\t%.3f", Quantile(ratios, 0.5), Quantile(ratios, 0.25),
                    Quantile(ratios, 0.75));
      } else {
        std::printf("\t-\t-\t-");
      }
      if (memcpy < subjects_.size()) {
        const std::vector<double> ratios = Ratios(i, memcpy);
        std::printf("\t%.3f\t%.3f\t%.3f", Quantile(ratios, 0.5), Quantile(ratios, 0.25),
                    Quantile(ratios, 0.75));
      } else {
        std::printf("\t-\t-\t-");
      }
      std::printf("\t%d\n", static_cast<int>(seconds_[i].size()));
    }
    std::fflush(stdout);
  }

  std::vector<PairedSubject> subjects_;
  std::string base_;
  std::vector<std::vector<double>> seconds_;  // [subject][round]
};
