// SPDX-License-Identifier: MIT
// fxhost's other commands and options: help, version, selftest, info, and
// several frames at once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "diamond_model.h"
#include "fxhost_test_support.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace {

using namespace fxhost_test;

// --- Help and version --------------------------------------------------------

TEST(FxhostHelp, EveryCommandExplainsItsOptions) {
  struct Case {
    std::string arguments;
    std::vector<std::string> mentions;
  };
  // Each row pairs a command line with texts its help must contain. Where a mention starts with
  // "\nexample: ", the newline makes the example begin a line of its own instead of trailing other
  // text.
  const Case cases[] = {
      {"--help",
       {"info", "render", "pipe", "selftest", "--progress", "--frames", "-o, --output", "--region",
        "--size", "--version", "--help",
        "example: 25 frames and a contact sheet of the transition from a.png to b.png\n"
        "  fxhost render diamondfade.dll a.png b.png --frames 25 -o out\n"}},
      {"render --help",
       {"usage: fxhost render", "--progress", "--frames", "-o, --output", "--region", "--size",
        ".png", ".jpg", ".bmp", "not a crop", "16777216 pixels", "exit status 2", "write-protected",
        ".fxhost-set",
        "\nexample: 25 frames and a contact sheet of the transition from a.png to b.png\n"
        "  fxhost render diamondfade.dll a.png b.png --frames 25 -o out\n"}},
      {"pipe --help",
       {"usage: fxhost pipe", "--size", "--frames", "--region", "16777216 pixels",
        "Input left after the N\npairs",
        "\nexample: ", "  fxhost pipe diamondfade.dll --size 640x360 --frames 25 |\n"}},
      {"info --help", {"usage: fxhost info", "takes no options", "\nexample: fxhost info "}},
      {"selftest --help",
       {"usage: fxhost selftest", "DIAMONDFADE_DISABLE", "exits 0", "\nexample: fxhost selftest "}},
      {"--version --help",
       {"usage: fxhost --version", "file version", "\nexample: fxhost --version "}},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunFxhost(c.arguments);
    EXPECT_EQ(run.exit_code, 0u) << c.arguments << "\n" << run.output;
    // Each mention is searched for on its own from the start of the output, so the help may be
    // reordered freely as long as every text survives word for word, line breaks included.
    for (const std::string& mention : c.mentions) {
      EXPECT_NE(run.output.find(mention), std::string::npos)
          << c.arguments << " should mention " << mention << "\n"
          << run.output;
    }
  }
  // Without arguments the usage text still appears, but the status is 2, so a script that forgot
  // its command does not take this for the successful --help, which exits 0.
  const ProcessResult bare = RunFxhost("");
  EXPECT_EQ(bare.exit_code, 2u);
  EXPECT_NE(bare.output.find("usage:"), std::string::npos);
}

TEST(FxhostHelp, VersionNamesFxhostAndThePlugin) {
  // The first element is spelled out as a std::string because the loop deduces its list type, and
  // a bare literal beside a std::string would not compile.
  for (const std::string& arguments : {std::string("--version"), "--version " + PluginPath()}) {
    const ProcessResult run = RunFxhost(arguments);
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    // Position 0 means the output has to begin with this line. DIAMOND_VERSION is joined to its
    // neighbours as a string literal, so it must stay a quoted macro.
    EXPECT_EQ(run.output.find("fxhost " DIAMOND_VERSION "\n"), 0u) << run.output;
    // Checked on both passes: the plugin's line is expected even when no plugin path is given.
    EXPECT_NE(run.output.find(": file version 3.0.0.0, product version 3.0\n"), std::string::npos)
        << run.output;
  }
}

// --- selftest ----------------------------------------------------------------

std::string TestPlugin(const std::string& name) {
  // The quotes keep a path with spaces as one argument. No separator is added here, so the module
  // directory must already end in one.
  return "\"" + wintest::ModuleDirectory() + name + "\"";
}

// Counts the places where `start` occurs, wherever they fall in a line. `start` must not be empty,
// because the search moves on by its length.
size_t CountLines(const std::string& text, const std::string& start) {
  size_t count = 0;
  // With "FAIL job 1\nFAIL job 2" and "FAIL job ", the matches are at 0 and 11: the search resumes
  // at 9, then at 20, finds nothing more and returns 2.
  for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size()) ++count;
  return count;
}

TEST(FxhostSelftest, PassesOnThePlugin) {
  const ProcessResult run = RunFxhost("selftest " + PluginPath());
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("fxhost selftest: all "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("renders match the test model ("), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("this CPU's kernel tiers: "), std::string::npos) << run.output;
  // The comma requires at least one other tier before C, and the semicolon makes C the last one
  // listed.
  EXPECT_NE(run.output.find(", C; each chosen"), std::string::npos) << run.output;
  EXPECT_EQ(CountLines(run.output, "FAIL"), 0u) << run.output;
}

TEST(FxhostSelftest, FailsOnAPluginThatIsOffByOne) {
  const ProcessResult run = RunFxhost("selftest " + TestPlugin("wrong_plugin_always.dll"));
  // Status 1 reports a selftest that ran and found differences, as opposed to the 2 that bad
  // arguments give.
  EXPECT_EQ(run.exit_code, 1u) << run.output;
  EXPECT_NE(run.output.find("renders differ from the test model"), std::string::npos) << run.output;
  EXPECT_GT(CountLines(run.output, "FAIL job "), 100u) << run.output;
  // Only the in-between frames are wrong: end points and refusals still match.
  EXPECT_EQ(run.output.find("(edge +0,"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("(edge 1,"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("(refused"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("in every floating-point state"), std::string::npos) << run.output;
}

TEST(FxhostSelftest, LoadsThePluginAfreshForEachTier) {
  const ProcessResult run = RunFxhost("selftest " + TestPlugin("wrong_plugin_c_tier.dll"));
  EXPECT_EQ(run.exit_code, 1u) << run.output;
  const size_t failures = CountLines(run.output, "FAIL job ");
  EXPECT_GT(failures, 100u) << run.output;
  // Equal counts mean that the failures all belong to tier C. The plugin chooses its row kernel on
  // process attach, so a copy kept loaded from an earlier tier would not choose again.
  EXPECT_EQ(CountLines(run.output, ", tier C: "), failures) << run.output;
}

// Run under LC_ALL=zh_TW.Big5 (code page 950) by CTest, and in the C locale.
TEST(FxhostInfo, PrintsTheTextsAsUtf8) {
  const ProcessResult run = RunFxhost("info " + PluginPath());
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("host words:  1 0 0 0 0 0 0 0 40"), std::string::npos) << run.output;
  // This process's own code page decides what to expect, which relies on fxhost being started with
  // the same locale.
  if (GetACP() == 950) {
    // The category's two characters, U+7BE9 and U+9078, take three bytes each in UTF-8. Escapes
    // keep the expected bytes independent of the compiler's character sets.
    EXPECT_NE(run.output.find("category:    \xE7\xAF\xA9\xE9\x81\xB8\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("name:        \xE9\x91\xBD\xE7\x9F\xB3 A-\xE7\xAF\xA9\xE9\x81\xB8\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("description: Vb \xE4\xBB\xA5\xE5\x90\x8C\xE5\xBF\x83\xE9\x91\xBD"
                              "\xE7\x9F\xB3\xE6\xB7\xA1\xE5\x85\xA5\xE7\x95\xAB\xE6\xA0\xBC"
                              "\xE4\xB8\xAD\xE3\x80\x82\n"),
              std::string::npos)
        << run.output;
  } else {
    // Under another code page the texts themselves are not checked, only that the output names the
    // locale setting to use.
    EXPECT_NE(run.output.find("LC_ALL=zh_TW.Big5"), std::string::npos) << run.output;
  }
}

// --- Several frames at once ----------------------------------------------------

// --threads draws frames through the DLL at the same time: every file of the
// set is the one-thread set's, and the model's, at thread counts that split
// the 7 frames evenly, unevenly and into one batch.
TEST_F(FxhostTest, ThreadsRenderTheSameSet) {
  // This set, rendered without --threads, is the reference for each threaded set below.
  const std::string one = TempDir() + "threads-1";
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 7 -o \"" + one + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // 16 is both more than the 7 frames and the highest count the option accepts.
  for (int threads : {2, 3, 7, 16}) {
    const std::string folder = TempDir() + "threads-" + std::to_string(threads);
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 7 --threads " +
                    std::to_string(threads) + " -o \"" + folder + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    // The whole listing is compared, so a missing file fails as well as a stray one.
    EXPECT_EQ(FolderEntries(folder), FrameSetNames(7)) << threads;
    for (int k = 0; k < 7; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", k);
      Picture got, alone;
      ASSERT_TRUE(Load(folder + "\\" + name, &got)) << name;
      ASSERT_TRUE(Load(one + "\\" + name, &alone)) << name;
      // Pixels are compared, not the bytes of the PNG files.
      EXPECT_EQ(got.rgb, alone.rgb) << threads << " threads, " << name;
      // Seven frames make six steps: k = 0 gives 0, k = 3 gives 0.5 and k = 6 gives exactly 1. The
      // 6.0 matters, as integer division would give 0 for each k below 6.
      const float progress = static_cast<float>(k / 6.0);
      // The model catches a mistake that the reference set and the threaded set have in common.
      EXPECT_EQ(got.rgb, ModelFrame(a_, b_, progress, 0, 0, kWidth, kHeight).rgb)
          << threads << " threads, " << name;
    }
    // The contact sheet has only the reference set to be compared with, not the model.
    Picture sheet, alone_sheet;
    ASSERT_TRUE(Load(folder + "\\contact-sheet.png", &sheet));
    ASSERT_TRUE(Load(one + "\\contact-sheet.png", &alone_sheet));
    EXPECT_EQ(sheet.rgb, alone_sheet.rgb) << threads << " threads";
  }
}

TEST_F(FxhostTest, ThreadsOutOfRangeExitTwoWithOneLine) {
  struct Case {
    std::string arguments, message;
  };
  const std::string folder = "\"" + TempDir() + "never-threads\"";
  // 0 and 17 lie just outside the range. -2 parses as a whole number and fails on range, while
  // "two" fails on parsing. In the repeated option both values are valid, so only the repetition
  // can be refused.
  const Case cases[] = {
      {"render " + PluginPath() + " --frames 3 --threads 0 -o " + folder,
       "--threads: from 1 to 16 frames at once"},
      {"render " + PluginPath() + " --frames 3 --threads 17 -o " + folder,
       "--threads: from 1 to 16 frames at once"},
      {"pipe " + PluginPath() + " --size 64x40 --frames 3 --threads -2",
       "--threads: from 1 to 16 frames at once"},
      {"pipe " + PluginPath() + " --size 64x40 --frames 3 --threads two",
       "--threads: 'two' is not a whole number"},
      {"render " + PluginPath() + " --frames 3 --threads 2 --threads 3 -o " + folder,
       "--threads: given twice"},
      {"info " + PluginPath() + " --threads 2", "--threads: does not apply here (info takes"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunFxhost(c.arguments);
    EXPECT_EQ(run.exit_code, 2u) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    // Exactly one newline means that no usage text or second complaint follows the message.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  // The refusal has to come before the output folder is created.
  EXPECT_FALSE(Exists(TempDir() + "never-threads"));
}

}  // namespace
