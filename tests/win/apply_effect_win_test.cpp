// SPDX-License-Identifier: MIT
// vxDLLApplyEffect through the real export of the built DLL: whole frames
// against the plain model, in hostile floating-point states, with the stack
// misaligned, in place, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "fp_state.h"
#include "host_job.h"
#include "job_cases.h"
#include "plugin_loader.h"
#include "stack_thunk.h"

namespace {

using testjobs::Frames;
using testjobs::JobCase;
using wintest::HostJob;

// Each test turns jobs into whole frames of random bytes, works out the expected destination with
// the plain model, calls the DLL's export and compares buffers. ExpectExportMatchesModel is the
// shared path, and CallOptions selects the floating-point state and stack offset that CallExport
// uses for the call. Two tests bypass that path: one compares the export's two lookups, the other
// checks the return codes for refused sizes and for a call with nothing to apply.
struct CallOptions {
  const fpstate::FpState* fp_state = nullptr;
  uint32_t stack_misalign = 0;
};

// Without the thunk the misalignment is ignored and the export is called directly.
int32_t CallExport(HostJob& host, const CallOptions& options) {
  void* export_address = reinterpret_cast<void*>(wintest::ApplyEffect());
#if DIAMOND_HAS_STACK_THUNK
  return CallWithStackOffset(export_address, 1, &host.params, options.stack_misalign);
#else
  (void)options;
  return wintest::ApplyEffect()(1, &host.params);
#endif
}

// Runs one job through the export and checks every byte of every buffer.
void ExpectExportMatchesModel(const JobCase& job, const CallOptions& options = {}) {
  Frames frames = testjobs::MakeFrames(job, 4321);
  // Worked out before the call, because the export overwrites frames.dest, which an in-place job
  // also uses as source A.
  const std::vector<uint8_t> expected = testjobs::ExpectedDest(job, frames);
  const Frames before = frames;
  HostJob host = wintest::MakeHostJob(job, frames);
  const HostJob host_before = host;

  int32_t result = 0;
  uint16_t x87_after = 0;
  uint32_t mxcsr_after = 0;
  if (options.fp_state != nullptr) {
    fpstate::ScopedFpState hostile(*options.fp_state);
    result = CallExport(host, options);
    // Both control words are read before the scoped state ends, so they show what the export left
    // behind.
    x87_after = fpstate::ReadX87Control();
    mxcsr_after = _mm_getcsr();
  } else {
    result = CallExport(host, options);
  }

  // A failed ASSERT returns from this helper only; the calling loop goes on to the next job.
  ASSERT_EQ(result, 1) << job.name;
  ASSERT_EQ(frames.dest, expected) << job.name;
  if (!job.in_place) {
    ASSERT_EQ(frames.a, before.a) << job.name;
  }
  ASSERT_EQ(frames.b, before.b) << job.name;
  ASSERT_EQ(std::memcmp(&host, &host_before, sizeof host), 0) << job.name << ": record written";
#if DIAMOND_HAS_STACK_THUNK
  ASSERT_EQ(g_thunk_stack_delta, 0) << "the export must leave its arguments to the caller";
#endif
  if (options.fp_state != nullptr) {
    ASSERT_EQ(x87_after, options.fp_state->x87_control) << options.fp_state->name;
    // MXCSR also holds the sticky exception flags, so equality covers flags raised during the call
    // as well as rounding and masks.
    ASSERT_EQ(mxcsr_after, options.fp_state->mxcsr) << options.fp_state->name;
  }
}

TEST(ApplyEffectExport, SameFunctionByNameAndOrdinal) {
  ASSERT_NE(wintest::Plugin(), nullptr) << "LoadLibrary failed: " << GetLastError();
  const FARPROC by_name = GetProcAddress(wintest::Plugin(), "vxDLLApplyEffect");
  const FARPROC by_ordinal = GetProcAddress(wintest::Plugin(), MAKEINTRESOURCEA(1));
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name, by_ordinal);
}

TEST(ApplyEffectExport, EdgeCasesMatchModel) {
  for (const JobCase& job : testjobs::EdgeCaseJobs()) ExpectExportMatchesModel(job);
}

TEST(ApplyEffectExport, RandomJobsMatchModel) {
  for (const JobCase& job : testjobs::RandomJobs(31337, 300)) ExpectExportMatchesModel(job);
}

TEST(ApplyEffectExport, SameBytesInHostileFloatingPointStates) {
  // 209 edge cases plus 40 random jobs make 249 calls for each hostile state.
  std::vector<JobCase> jobs = testjobs::EdgeCaseJobs();
  for (const JobCase& job : testjobs::RandomJobs(555, 40)) jobs.push_back(job);
  for (const fpstate::FpState& state : fpstate::kHostileStates) {
    for (const JobCase& job : jobs) {
      CallOptions options;
      options.fp_state = &state;
      ExpectExportMatchesModel(job, options);
    }
  }
}

TEST(ApplyEffectExport, MisalignedStack) {
#if !DIAMOND_HAS_STACK_THUNK
  GTEST_SKIP() << "the stack thunk is written for GCC on 32-bit x86";
#endif
  for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
    // The offset is added to the seed (900, 904, 908, 912), so each offset gets its own 30 jobs.
    for (const JobCase& job : testjobs::RandomJobs(900 + misalign, 30)) {
      CallOptions options;
      options.stack_misalign = misalign;
      ExpectExportMatchesModel(job, options);
    }
  }
}

TEST(ApplyEffectExport, RefusesSmallRegionsWithoutFollowingPointers) {
  struct Case {
    int32_t width, height;
  };
  // 7 is one short of the minimum side of 8, tried in each dimension. The negative sides would
  // look huge if compared as unsigned. The last is INT32_MIN, written as a subtraction because
  // 2147483648 does not fit in an int.
  const Case refused[] = {{7, 8}, {8, 7}, {0, 0}, {-8, 8}, {8, -2147483647 - 1}};
  for (const Case& c : refused) {
    EffParams params{};  // every pointer null
    params.nWidth = c.width;
    params.nHeight = c.height;
    params.fProgress = 0.5f;
    EXPECT_EQ(wintest::ApplyEffect()(1, &params), -100) << c.width << "x" << c.height;
  }
  // dwApply 0: done without reading the record at all.
  EXPECT_EQ(wintest::ApplyEffect()(0, nullptr), 1);
}

}  // namespace
