// SPDX-License-Identifier: MIT
#pragma once

// The main of the Google Benchmark programs: `--paired` alone runs their
// paired rounds (paired_rounds.h), anything else goes to Google Benchmark.

#include <benchmark/benchmark.h>

#include <cstring>

inline int BenchmarkOrPairedMain(int argc, char** argv, int (*run_paired)()) {
  if (argc == 2 && std::strcmp(argv[1], "--paired") == 0) return run_paired();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
