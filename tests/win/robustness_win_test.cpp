// SPDX-License-Identifier: MIT
// The host's mistakes must not become memory corruption: bad jobs are
// refused with nothing written, frames and records against inaccessible
// pages show any stray access, and concurrent calls do not interfere.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "fenced_memory.h"
#include "host_job.h"
#include "job_cases.h"
#include "plugin_loader.h"

namespace {

using testjobs::Frames;
using testjobs::JobCase;
using wintest::FencedBuffer;
using wintest::FencePlacement;
using wintest::HostJob;

// Calls the effect entry point as a host would, with records that are malformed, out of range,
// fenced or used from several threads. Apart from the death test, the path is the same: a JobCase
// gives Frames, MakeHostJob builds a record over them, and the test checks the return value and
// the destination bytes. The fenced test first moves pixels, header and record into FencedBuffers,
// so its value rests on the death test, which shows in child processes that touching a fence
// faults. Reference bytes are settled before the call under test, because that call overwrites the
// destination.
LONG CALLBACK ExitOnAccessViolation(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) ExitProcess(77);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Runs in the child process of EXPECT_EXIT and turns the outcome of one read into an exit code: 77
// for an access violation, 0 if the read succeeds. The volatile pointer keeps the compiler from
// dropping a read whose value is unused.
void TouchAndExit(volatile uint8_t* byte) {
  // The 1 puts the handler at the front of the vectored list. Vectored handlers run before
  // frame-based ones, so no __except block further up can take the fault first.
  AddVectoredExceptionHandler(1, ExitOnAccessViolation);
  (void)*byte;
  ExitProcess(0);
}

// Proves the fences are real: a read of either one faults.
TEST(FencedBufferDeathTest, TouchingAFenceFaults) {
  // In this style the child runs the test again from its start, so it builds its own buffers and
  // the fence addresses are valid there.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  FencedBuffer start(100, FencePlacement::kFlushWithStart);
  FencedBuffer end(100, FencePlacement::kFlushWithEnd);
  ASSERT_TRUE(start.starts_against_fence());
  ASSERT_TRUE(end.ends_against_fence());
  EXPECT_EXIT(TouchAndExit(start.leading_fence()), testing::ExitedWithCode(77), "");
  EXPECT_EXIT(TouchAndExit(end.trailing_fence()), testing::ExitedWithCode(77), "");
  // The control case: the first data byte lies right beside the leading fence yet must be
  // readable, so 77 above comes from the fence and not from the harness.
  EXPECT_EXIT(TouchAndExit(start.data()), testing::ExitedWithCode(0), "");
}

struct BadJob {
  const char* name;
  void (*spoil)(HostJob& host);
};

// Each entry breaks one thing in the valid job of the test below, which has region x 5, y 4, 35x20
// in a 40x30 frame. biWidth is the four bytes at header offset 4, so the fills give 0, -1 and
// 0x7F7F7F7F. Raising nX by 1 asks for 6 + 35 = 41 columns of 40. The largest nX plus 35 overflows
// 32 bits, and the largest nY times 120-byte rows lies far beyond 4 GB.
const BadJob kBadJobs[] = {
    {"null destination", [](HostJob& h) { h.params.lpDestBits = 0; }},
    {"null source A", [](HostJob& h) { h.params.lpSrcABits = 0; }},
    {"null source B", [](HostJob& h) { h.params.lpSrcBBits = 0; }},
    {"null header", [](HostJob& h) { h.params.lpbiFrame = 0; }},
    {"biWidth 0", [](HostJob& h) { std::memset(h.header + 4, 0, 4); }},
    {"biWidth negative", [](HostJob& h) { std::memset(h.header + 4, 0xFF, 4); }},
    {"biWidth huge", [](HostJob& h) { std::memset(h.header + 4, 0x7F, 4); }},
    {"nX negative", [](HostJob& h) { h.params.nX = -1; }},
    {"nY negative", [](HostJob& h) { h.params.nY = -1; }},
    {"nX most negative", [](HostJob& h) { h.params.nX = std::numeric_limits<int32_t>::min(); }},
    {"region past biWidth", [](HostJob& h) { h.params.nX += 1; }},
    {"nX + nWidth wraps", [](HostJob& h) { h.params.nX = std::numeric_limits<int32_t>::max(); }},
    {"offset past address space",
     [](HostJob& h) { h.params.nY = std::numeric_limits<int32_t>::max(); }},
    {"last row past address space",
     [](HostJob& h) { h.params.nHeight = std::numeric_limits<int32_t>::max(); }},
    {"height 7", [](HostJob& h) { h.params.nHeight = 7; }},
    {"width 7", [](HostJob& h) { h.params.nWidth = 7; }},
};

TEST(Robustness, BadJobsAreRefusedWithNothingWritten) {
  // A region flush with the right edge of the frame, so one more column is out.
  const JobCase job{"base", 40, 30, 5, 4, 35, 20, 0.3f, false};
  for (const BadJob& bad : kBadJobs) {
    // Built anew for each entry, so damage done by one bad job cannot show up under the name of
    // the next.
    Frames frames = testjobs::MakeFrames(job, 8);
    const Frames before = frames;
    HostJob host = wintest::MakeHostJob(job, frames);
    bad.spoil(host);
    EXPECT_EQ(wintest::ApplyEffect()(1, &host.params), -100) << bad.name;
    EXPECT_EQ(frames.dest, before.dest) << bad.name;
    EXPECT_EQ(frames.a, before.a) << bad.name;
  }
  EXPECT_EQ(wintest::ApplyEffect()(1, nullptr), -100) << "null record";
}

TEST(Robustness, OutOfRangeProgressShowsTheNearerEndPoint) {
  struct Case {
    float progress;
    bool shows_b;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  // Both zeros and 1.0 itself are absent, being in range. 0x80000001 is the negative number
  // closest to zero; 0xFFC00000 is a quiet NaN with the sign set and 0x7F800001 a signaling NaN.
  // Every NaN must show A. 1.0000001f rounds to the first float above 1.
  const Case cases[] = {
      {-1.0f, false},
      {-1e-30f, false},
      {-infinity, false},
      {testjobs::FloatFromBits(0x80000001u), false},
      {std::numeric_limits<float>::quiet_NaN(), false},
      {testjobs::FloatFromBits(0xFFC00000u), false},
      {testjobs::FloatFromBits(0x7F800001u), false},
      {1.0000001f, true},
      {1.5f, true},
      {infinity, true},
      {3.4e38f, true},
  };
  for (const Case& c : cases) {
    const JobCase job{"progress", 30, 20, 1, 1, 20, 16, c.progress, false};
    Frames frames = testjobs::MakeFrames(job, 9);
    HostJob host = wintest::MakeHostJob(job, frames);
    // Starts from the untouched destination and replaces only the region's rows, so the comparison
    // also catches writes outside the region or into row padding.
    std::vector<uint8_t> expected = frames.dest;
    const std::vector<uint8_t>& source = c.shows_b ? frames.b : frames.a;
    for (int row = 0; row < job.height; ++row) {
      const size_t at = static_cast<size_t>(job.y + row) * frames.stride + job.x * 3;
      std::memcpy(&expected[at], &source[at], job.width * 3);
    }
    EXPECT_EQ(wintest::ApplyEffect()(1, &host.params), 1) << c.progress;
    EXPECT_EQ(frames.dest, expected) << c.progress;
  }
}

// Copies a frame's bytes into a fenced buffer placed as asked.
struct FencedFrames {
  // Each buffer has exactly the size of its contents, so the first byte beyond the chosen side is
  // already the fence. Only the pixels are copied here; the caller must fill record and header.
  FencedFrames(const Frames& frames, FencePlacement placement)
      : a(frames.a.size(), placement),
        b(frames.b.size(), placement),
        dest(frames.dest.size(), placement),
        record(kEffParamsSize, placement),
        header(40, placement) {
    std::memcpy(a.data(), frames.a.data(), frames.a.size());
    std::memcpy(b.data(), frames.b.data(), frames.b.size());
    std::memcpy(dest.data(), frames.dest.data(), frames.dest.size());
  }
  FencedBuffer a, b, dest, record, header;
};

// Runs one job on fenced copies and compares the whole destination with the model's. An ASSERT
// failure leaves only this function, so the caller's loops go on to the next job.
void ExpectFencedJobMatchesModel(const JobCase& job, FencePlacement placement) {
  Frames frames = testjobs::MakeFrames(job, 10);
  const std::vector<uint8_t> expected = testjobs::ExpectedDest(job, frames);
  FencedFrames fenced(frames, placement);
  HostJob host = wintest::MakeHostJob(job, frames);
  std::memcpy(fenced.header.data(), host.header, 40);
  host.params.lpDestBits = wintest::Address(fenced.dest.data());
  // For an in-place job, source A and the destination must be the same memory, so fenced.a stays
  // unused.
  host.params.lpSrcABits = wintest::Address(job.in_place ? fenced.dest.data() : fenced.a.data());
  host.params.lpSrcBBits = wintest::Address(fenced.b.data());
  host.params.lpbiFrame = wintest::Address(fenced.header.data());
  // Must come after the four pointers are replaced, since the plug-in reads this copy and not
  // host.params.
  std::memcpy(fenced.record.data(), &host.params, kEffParamsSize);

  ASSERT_EQ(wintest::ApplyEffect()(1, fenced.record.data()), 1) << job.name;
  ASSERT_EQ(std::memcmp(fenced.dest.data(), expected.data(), expected.size()), 0) << job.name;
}

// Regions flush with the frame's first byte and with its last byte, frames
// without row padding, records and headers against the fences.
TEST(Robustness, FencedFramesAndRecords) {
  // Covers both end points, values on either side of 0.5, the largest float below 1 (0.99999994)
  // and one value beyond each end.
  const float progresses[] = {0.0f, 1.0f, 0.3f, 0.49f, 0.5f, 0.8f, 0.99999994f, -2.0f, 2.0f};
  for (float progress : progresses) {
    for (bool in_place : {false, true}) {
      // Rows of 64 and 100 pixels take 192 and 300 bytes, both multiples of 4, hence no padding.
      // The last region ends at column 23 + 41 = 64 and row 21 + 29 = 50, so its final byte is the
      // frame's final byte.
      const JobCase first{"flush with first byte", 64, 50, 0, 0, 37, 23, progress, in_place};
      const JobCase last{
          "flush with last byte", 64, 50, 64 - 41, 50 - 29, 41, 29, progress, in_place};
      const JobCase whole{"whole frame", 100, 60, 0, 0, 100, 60, progress, in_place};
      for (const JobCase& job : {first, whole})
        ExpectFencedJobMatchesModel(job, FencePlacement::kFlushWithStart);
      for (const JobCase& job : {last, whole})
        ExpectFencedJobMatchesModel(job, FencePlacement::kFlushWithEnd);
    }
  }
}

// The module keeps no state: calls from 8 threads at once, each on frames of
// its own, give what each job gives alone.
TEST(Robustness, ConcurrentCallsMatchTheSameJobsAlone) {
  constexpr int kThreads = 8;
  std::vector<JobCase> jobs = testjobs::RandomJobs(4242, kThreads, 300);
  std::vector<std::vector<uint8_t>> alone(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    Frames frames = testjobs::MakeFrames(jobs[t], t);
    HostJob host = wintest::MakeHostJob(jobs[t], frames);
    ASSERT_EQ(wintest::ApplyEffect()(1, &host.params), 1);
    alone[t] = frames.dest;
  }

  std::atomic<int> mismatches{0};
  std::atomic<long> calls{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; everything else is shared, and
    // jobs and alone are only read from here on.
    threads.emplace_back([&, t] {
      const Frames pristine = testjobs::MakeFrames(jobs[t], t);
      // Testing the deadline after the call gives each thread at least one call, however late it
      // starts, which the final check on calls relies on.
      do {
        // The call overwrites dest, so each round starts from a fresh copy, and the record must be
        // built after it to point into that copy.
        Frames frames = pristine;
        HostJob host = wintest::MakeHostJob(jobs[t], frames);
        if (wintest::ApplyEffect()(1, &host.params) != 1 || frames.dest != alone[t]) ++mismatches;
        ++calls;
      } while (std::chrono::steady_clock::now() < deadline);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(calls.load(), kThreads);
}

}  // namespace
