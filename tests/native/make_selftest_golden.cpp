// SPDX-License-Identifier: MIT
// Makes tools/fxhost/selftest_golden.cpp: the jobs fxhost selftest renders
// through a plug-in, each with the result and the CRC-32 of the whole
// destination that the test model gives. The jobs' frames come from
// selftest_jobs.h, which fxhost uses to build the same bytes.
//
//   make_selftest_golden > tools/fxhost/selftest_golden.cpp   remake it
//   make_selftest_golden --check tools/fxhost/selftest_golden.cpp
//                                       exit 1 unless it is up to date
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "diamond_model.h"
#include "selftest_jobs.h"

namespace {

using selftest::StoredJob;

// Builds a fixed list of render jobs, runs the test model on each and writes the outcome as the
// C++ source of an array. MakeJobs lays out the jobs through JobList, GoldenSource has RunModel
// fill in each job's result and CRC and then prints it with its label, and main either prints the
// text or compares it with a file. Order is part of the output: seeds, region shapes and random
// draws follow from the jobs before them, so a job added in the middle changes those after it. New
// jobs disturb least at the end.
struct NamedJob {
  StoredJob job;
  std::string label;
};

// Copies the representation where a cast would convert the value: 0.5f gives 0x3F000000, not 0.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

std::string ProgressText(uint32_t bits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(FromBits(bits)));
  return text;
}

class JobList {
 public:
  void Add(int frame_width, int rows, int x, int y, int width, int height, uint32_t progress_bits,
           const std::string& label, bool in_place = false) {
    // Result and CRC stay 0 until RunModel sets them. The last field stays null because the label
    // lives in NamedJob's string and is written in that place by GoldenSource.
    StoredJob job{frame_width,   rows,         x,        y, width, height,
                  progress_bits, next_seed_++, in_place, 0, 0,     nullptr};
    jobs_.push_back({job, label});
  }
  void AddWhole(int width, int height, uint32_t progress_bits, const std::string& label) {
    Add(width, height, 0, 0, width, height, progress_bits, label);
  }
  std::vector<NamedJob>& jobs() { return jobs_; }

 private:
  std::vector<NamedJob> jobs_;
  // Goes up by one for each Add, so a job's seed is its place in the list, counted from 1.
  uint32_t next_seed_ = 1;
};

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A region and the frame around it. It has to fit, x + width <= frame_width and y + height <=
// rows, or the model would refuse the job.
struct Shape {
  int frame_width, rows, x, y, width, height;
};

// Regions inside larger frames and rows with 0 to 3 bytes of padding.
constexpr Shape kShapes[] = {
    {41, 30, 3, 5, 33, 20}, {42, 19, 0, 2, 40, 16}, {43, 24, 1, 0, 37, 24},
    {24, 24, 0, 0, 24, 24}, {57, 21, 9, 3, 41, 17}, {19, 40, 2, 7, 16, 29},
};

std::vector<NamedJob> MakeJobs() {
  JobList list;
  // Sizes from 8x8 up, odd widths among them: first half, half-way, second half.
  const int sizes[][2] = {{8, 8},   {9, 8},   {8, 9},   {9, 9},    {10, 12},   {11, 13},
                          {13, 11}, {15, 15}, {16, 16}, {17, 8},   {8, 23},    {23, 17},
                          {31, 9},  {33, 33}, {64, 64}, {100, 37}, {160, 112}, {255, 9}};
  for (const auto& size : sizes) {
    for (float progress : {0.3f, 0.5f, 0.77f}) {
      // 18 sizes at three progress values make 54 jobs, which take seeds 1 to 54.
      list.AddWhole(size[0], size[1], Bits(progress),
                    SizeText(size[0], size[1]) + " at " + ProgressText(Bits(progress)));
    }
  }
  // Every percent: the float nearest p / 100, the one just below it (still
  // in the percent before) and the middle of the percent.
  size_t turn = 0;
  // The turn carries over between calls, so the six shapes rotate. Percent 0 takes shape 0,
  // percent 1 takes 1, 2 and 3, percent 2 takes 4, 5 and 0, and percent 3 starts at 1 again.
  auto add_shaped = [&](uint32_t bits, const std::string& label) {
    const Shape& s = kShapes[turn++ % (sizeof kShapes / sizeof kShapes[0])];
    list.Add(s.frame_width, s.rows, s.x, s.y, s.width, s.height, bits,
             label + ", " + SizeText(s.width, s.height) + " at " + std::to_string(s.x) + "," +
                 std::to_string(s.y) + " of " + SizeText(s.frame_width, s.rows));
  };
  for (int percent = 0; percent < 100; ++percent) {
    const float nearest = static_cast<float>(percent / 100.0);
    const std::string name = "percent " + std::to_string(percent);
    // Zero has no float below it in range: nextafter(0, 0) is 0 again, which would only repeat the
    // job. Exact 0 comes with the edges.
    if (percent > 0) {
      add_shaped(Bits(nearest), name + " nearest");
      add_shaped(Bits(std::nextafter(nearest, 0.0f)), name + " just below");
    }
    add_shaped(Bits(static_cast<float>((percent + 0.5) / 100.0)), name + " middle");
  }
  // The edges, and progress a host should never send.
  const struct {
    // Bits, not a float, so that the sign of zero and the NaN payloads reach the output unchanged.
    uint32_t bits;
    const char* name;
  } edges[] = {
      {0x00000000u, "+0"},           {0x80000000u, "-0"},
      {0x00000001u, "subnormal"},    {Bits(1e-30f), "1e-30"},
      {0x3EFFFFFFu, "below 0.5"},    {0x3F000000u, "0.5"},
      {0x3F7FFFFFu, "below 1"},      {0x3F800000u, "1"},
      {0x3F800001u, "above 1"},      {Bits(1.5f), "1.5"},
      {0x7F800000u, "+inf"},         {0xFF800000u, "-inf"},
      {Bits(-1.0f), "-1"},           {0x7FC00000u, "NaN"},
      {0xFFC00001u, "negative NaN"}, {0x7F800001u, "signalling NaN"},
  };
  for (const auto& edge : edges) {
    list.AddWhole(16, 16, edge.bits, std::string("edge ") + edge.name + ", whole 16x16");
    list.Add(29, 21, 3, 2, 23, 17, edge.bits,
             std::string("edge ") + edge.name + ", 23x17 at 3,2 of 29x21");
  }
  // In place: the destination is source A.
  for (float progress : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
    list.Add(50, 40, 2, 3, 45, 31, Bits(progress), "in place at " + ProgressText(Bits(progress)),
             true);
  }
  // Refused, with nothing written.
  list.Add(20, 20, 0, 0, 7, 8, Bits(0.5f), "refused: 7 wide");
  list.Add(20, 20, 0, 0, 8, 7, Bits(0.5f), "refused: 7 high");
  // 13 + 8 is 21, one column past the frame's 20.
  list.Add(20, 20, 13, 0, 8, 8, Bits(0.5f), "refused: past the frame's width");
  list.Add(20, 20, -1, 0, 8, 8, Bits(0.5f), "refused: left of the frame");
  // Frames the size a user renders, beyond the caches.
  list.Add(740, 510, 3, 4, 730, 500, Bits(0.3f), "large, first half");
  list.Add(740, 510, 3, 4, 730, 500, Bits(0.8f), "large, second half");
  list.AddWhole(1920, 1080, Bits(0.37f), "1920x1080 at 0.37");
  list.AddWhole(1920, 1080, Bits(0.63f), "1920x1080 at 0.63");
  // Sizes, places and progress from a seed.
  selftest::SeededRandom random(20240613u);
  // Both ends are included: uniform(0, 3) gives 0 to 3, so a test for 0 holds about one time in
  // four. It needs high >= low.
  auto uniform = [&](int low, int high) {
    return low + static_cast<int>(random.Next() % static_cast<uint32_t>(high - low + 1));
  };
  for (int n = 0; n < 60; ++n) {
    // The inner draw picks the upper limit before the outer one picks the width. The lower limit
    // of 8 keeps these jobs clear of the refused sizes.
    const int width = uniform(8, uniform(0, 3) == 0 ? 300 : 48);
    const int height = uniform(8, uniform(0, 3) == 0 ? 200 : 48);
    const int x = uniform(0, 12), y = uniform(0, 12);
    // The frame is built outwards from the region, so the region fits whatever is drawn. Each draw
    // has its own declaration because the order of calls within one argument list is up to the
    // compiler, and the jobs would then differ between compilers.
    const int frame_width = x + width + uniform(0, 9);
    const int rows = y + height + uniform(0, 5);
    // One time in five the bit pattern itself is drawn, below that of 1.0f. This spreads progress
    // over the exponents, with about half the values under 1e-19, where the other branch gives
    // plain millionths from 0 to 0.999999.
    const uint32_t bits = uniform(0, 4) == 0
                              ? random.Next() % 0x3F800000u
                              : Bits(static_cast<float>(random.Next() % 1000000u) / 1000000.0f);
    list.Add(frame_width, rows, x, y, width, height, bits,
             "seeded " + std::to_string(n) + ": " + SizeText(width, height) + " at " +
                 std::to_string(x) + "," + std::to_string(y) + " of " +
                 SizeText(frame_width, rows) + ", " + ProgressText(bits));
  }
  return list.jobs();
}

// What the model leaves in the destination, and what it returns.
void RunModel(StoredJob& job) {
  selftest::JobFrames frames = selftest::MakeJobFrames(job);
  // In place, the model gets the same pointer for A and the destination, so it reads A from the
  // buffer it is writing.
  const uint8_t* a = job.in_place ? frames.dest.data() : frames.a.data();
  job.result = model::ApplyEffect(frames.dest.data(), a, frames.b.data(), job.frame_width,
                                  FromBits(job.progress_bits), job.x, job.y, job.width, job.height);
  // Covers the bytes around the region as well, so a write outside it changes the CRC. For a
  // refused job this is the CRC of the untouched destination.
  job.crc = selftest::Crc32(frames.dest.data(), frames.dest.size());
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08Xu", value);
  return text;
}

std::string GoldenSource() {
  std::ostringstream out;
  out << "// SPDX-License-Identifier: MIT\n"
         "// The stored jobs of fxhost selftest, each with the result and the CRC-32 of\n"
         "// the whole destination that the test model gives. Made by\n"
         "// tests/native/make_selftest_golden.cpp, which a test runs to check that this\n"
         "// file is up to date; remake it with\n"
         "//   build/native/tests/native/make_selftest_golden > "
         "tools/fxhost/selftest_golden.cpp\n"
         "// clang-format off\n"
         "#include \"selftest_jobs.h\"\n"
         "\n"
         "namespace selftest {\n"
         "\n"
         "const StoredJob kStoredJobs[] = {\n"
         "    // frame width, rows, x, y, width, height, progress bits, seed, in place,\n"
         "    // result, CRC-32, what the job is there for\n";
  for (NamedJob& named : MakeJobs()) {
    StoredJob& job = named.job;
    RunModel(job);
    // The values must follow the field order of StoredJob, as the array is filled by position.
    // Labels go between the quotes unescaped, so they must hold no quote or backslash.
    out << "    {" << job.frame_width << ", " << job.frame_rows << ", " << job.x << ", " << job.y
        << ", " << job.width << ", " << job.height << ", " << Hex(job.progress_bits) << ", "
        << job.seed << "u, " << (job.in_place ? "true" : "false") << ", " << job.result << ", "
        << Hex(job.crc) << ", \"" << named.label << "\"},\n";
  }
  out << "};\n"
         "const size_t kStoredJobCount = sizeof kStoredJobs / sizeof kStoredJobs[0];\n"
         "\n"
         "}  // namespace selftest\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = GoldenSource();
  if (argc == 1) {
    std::fputs(source.c_str(), stdout);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--check") {
    // Binary mode keeps line ends as they are, so a file with CRLF line ends counts as different.
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream committed;
    // If the file cannot be opened nothing is copied, and the empty text differs from the source,
    // so the check exits with 1.
    committed << file.rdbuf();
    if (committed.str() == source) return 0;
    std::fprintf(stderr,
                 "%s is not what the test model gives for the stored jobs; remake it with "
                 "make_selftest_golden > %s\n",
                 argv[2], argv[2]);
    return 1;
  }
  std::fprintf(stderr, "usage: make_selftest_golden [--check FILE]\n");
  // Distinct from 1, so a caller can tell a wrong command line from a stale file.
  return 2;
}
