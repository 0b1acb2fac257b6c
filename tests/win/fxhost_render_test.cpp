// SPDX-License-Identifier: MIT
// fxhost renders the plug-in's frames: the bytes, the region, the end points,
// the sizes, bad input, and the formats and names of what it writes.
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

// Each pass goes through the whole program: the frame is rendered to a PNG, read back and compared
// byte for byte with the one ModelFrame computes from the same two pictures. PNG is lossless, so
// one differing byte means the rendering differs.
TEST_F(FxhostTest, RenderedFrameIsThePluginsBytes) {
  for (float progress : {0.3f, 0.5f, 0.77f}) {
    const std::string out = TempDir() + "frame.png";
    const ProcessResult run =
        RunFxhost("render " + PluginPath() + " " + Pictures() + " --progress " +
                  std::to_string(progress) + " -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    Picture got;
    ASSERT_TRUE(Load(out, &got));
    // The command line carries the six decimals of std::to_string and not the float itself, so the
    // model must get the value that text parses to. 0.77f is about 0.76999998 but is sent as
    // "0.770000"; narrowing the parsed double to float keeps both sides on the same progress.
    const float sent = static_cast<float>(std::strtod(std::to_string(progress).c_str(), nullptr));
    const Picture expected = ModelFrame(a_, b_, sent, 0, 0, kWidth, kHeight);
    EXPECT_EQ(got.rgb, expected.rgb) << progress;
  }
}

// The four numbers of --region are x, y, width and height, and go to ModelFrame in that order. The
// saved picture holds the region alone, so its first pixel is the frame's pixel (10, 20).
TEST_F(FxhostTest, RegionIsInPictureCoordinates) {
  const std::string out = TempDir() + "region.png";
  const ProcessResult run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                                      " --progress 0.6 --region 10,20,100,50 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.rgb, ModelFrame(a_, b_, 0.6f, 10, 20, 100, 50).rgb);
}

// Three frames put progress at 0, 0.5 and 1. The outer two must equal the source pictures exactly,
// with no rounding left over from the blend, and the middle one must match the model.
TEST_F(FxhostTest, EndPointsAreThePictures) {
  const std::string dir = TempDir() + "sequence";
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + dir + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture first, middle, last, sheet;
  ASSERT_TRUE(Load(dir + "\\frame_000.png", &first));
  ASSERT_TRUE(Load(dir + "\\frame_001.png", &middle));
  ASSERT_TRUE(Load(dir + "\\frame_002.png", &last));
  // The contact sheet only has to exist and decode; its pixels are not compared.
  ASSERT_TRUE(Load(dir + "\\contact-sheet.png", &sheet));
  EXPECT_EQ(first.rgb, a_.rgb);
  EXPECT_EQ(middle.rgb, ModelFrame(a_, b_, 0.5f, 0, 0, kWidth, kHeight).rgb);
  EXPECT_EQ(last.rgb, b_.rgb);
}

// A picture of another size is scaled to A's, with a note; --size scales both.
TEST_F(FxhostTest, SizesFollowAOrTheOption) {
  // The smaller picture is passed as B, so the output has to keep A's kWidth by kHeight.
  const std::string small = Save(RandomPicture(100, 60, 3), "small.png");
  const std::string out = TempDir() + "scaled.png";
  ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + a_path_ + "\" \"" + small +
                                "\" --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // Scaling is reported but is not an error: the note appears together with exit code 0.
  EXPECT_NE(run.output.find("small.png is 100x60; scaled to"), std::string::npos) << run.output;
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.width, kWidth);
  EXPECT_EQ(got.height, kHeight);

  // This writes to the same file as the run before, so the 64x40 checks below also show that the
  // earlier frame was replaced.
  run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                  " --size 64x40 --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.width, 64);
  EXPECT_EQ(got.height, 40);
}

// Runs a table of bad command lines. Each must end with exit code 2, print its message, and leave
// neither an output file nor a temporary one behind.
TEST_F(FxhostTest, BadInputExitsTwoWithItsMessage) {
  const std::string out = TempDir() + "never.png";
  const std::string not_a_picture = TempDir() + "not-a-picture.png";
  // The file has to exist and open, so that the refusal is about its contents; the missing.png
  // case covers a file that cannot be opened.
  FILE* file = std::fopen(not_a_picture.c_str(), "wb");
  std::fputs("hello", file);
  std::fclose(file);
  // A genuine DLL that loads but is no plug-in, which gets past the checks that stop the fake DLLs
  // below.
  const std::string kernel32 = "C:\\windows\\system32\\kernel32.dll";
  // 300 bytes of 'x' have no MZ signature, so Windows refuses to load the file with error 193. The
  // --version case uses it too, where the complaint is about the version resource instead.
  const std::string not_a_dll = WriteFile("not-a-dll.dll", std::vector<uint8_t>(300, 'x'));
  // 0x8664 is the PE machine value for x64, which a 32-bit process cannot load.
  const std::string amd64_dll = WriteFile("amd64.dll", PeHeaderFor(0x8664));
  // Without an extension LoadLibrary would look for "no-extension.dll" instead.
  const std::string no_extension = WriteFile("no-extension", std::vector<uint8_t>(300, 'x'));
  // `arguments` is the command line after the program's name; `message` is a fragment that must
  // appear somewhere in the output.
  struct Case {
    std::string arguments, message;
  };
  // Several cases sit just past a limit. Region 300,0,40,40 ends at x = 340 in a frame 333 wide,
  // 0,0,7,40 is one pixel too narrow, 1001 frames is one too many, and 4097x4096 is 16781312
  // pixels, 4096 over the maximum. The output folder under a_path_ cannot be created because its
  // parent is a file. A change to a limit or to the wording of a message must be made here too.
  const Case cases[] = {
      {"render " + PluginPath() + " \"" + TempDir() + "missing.png\" \"" + b_path_ +
           "\" --progress 0.5 -o \"" + out + "\"",
       "missing.png: cannot open"},
      {"render " + PluginPath() + " \"" + not_a_picture + "\" \"" + b_path_ +
           "\" --progress 0.5 -o \"" + out + "\"",
       "not-a-picture.png: not a picture"},
      {"render " + kernel32 + " " + Pictures() + " --progress 0.5 -o \"" + out + "\"",
       "not a transition plug-in"},
      {"render \"" + TempDir() + "nothing.dll\" " + Pictures() + " --progress 0.5 -o \"" + out +
           "\"",
       "nothing.dll: no such file"},
      {"render " + PluginPath() + " " + Pictures() + " --progress 0.5 --region 0,0,4,4 -o \"" +
           out + "\"",
       "refused region 0,0,4,4"},
      {"render " + PluginPath() + " " + Pictures() + " --progress 0.5 --region 300,0,40,40 -o \"" +
           out + "\"",
       "--region 300,0,40,40: lies outside the 333x221 frame"},
      {"render " + PluginPath() + " " + Pictures() + " --progress 0.5 --region 0,0,0,0 -o \"" +
           out + "\"",
       "--region 0,0,0,0: is empty; the plug-in draws regions of at least 8x8 pixels"},
      {"render " + PluginPath() + " " + Pictures() + " --frames 3 --region 10,10,0,-5 -o \"" +
           TempDir() + "empty-region\"",
       "--region 10,10,0,-5: is empty"},
      {"render " + PluginPath() + " " + Pictures() + " --progress 1.5 -o \"" + out + "\"",
       "--progress: '1.5' is not a number from 0 to 1"},
      {"render " + PluginPath() + " " + Pictures() + " --progress nan -o \"" + out + "\"",
       "--progress: 'nan'"},
      {"render " + PluginPath() + " " + Pictures() + " --frames 4 -o \"" + a_path_ + "\\sub\"",
       "the output folder cannot be created"},
      {"render " + PluginPath() + " " + Pictures() + " --progress 0.5 --region 0,0,7,40 -o \"" +
           out + "\"",
       "it draws only regions of at least 8x8 pixels"},
      {"render \"" + not_a_dll + "\" " + Pictures() + " --progress 0.5 -o \"" + out + "\"",
       "not-a-dll.dll: not a DLL: not a Windows program file at all (error 193)"},
      {"info \"" + amd64_dll + "\"",
       "amd64.dll: a 64-bit DLL; fxhost, like the editor, is a 32-bit"},
      {"info \"" + no_extension + "\"", "no-extension: not a DLL"},
      {"pipe " + PluginPath() + " --size 64x40 --frames 3 --progress 0.5",
       "--progress: does not apply here (pipe takes --frames, --region, --size"},
      {"pipe " + PluginPath() + " --size 64x40 --frames 3 -o \"" + out + "\"",
       "-o: does not apply here (pipe takes"},
      {"info " + PluginPath() + " --frames 3",
       "--frames: does not apply here (info takes no options"},
      {"render " + PluginPath() + " --progress 0.5 --progress 0.6 -o \"" + out + "\"",
       "--progress: given twice"},
      {"render " + PluginPath() + " --frames 1001 -o \"" + TempDir() + "many\"",
       "--frames: at most 1000 frames"},
      {"render " + PluginPath() + " --size 16384x16384 --progress 0.5 -o \"" + out + "\"",
       "--size: 16384x16384 is too large: fxhost holds frames of at most 16777216 pixels"},
      {"pipe " + PluginPath() + " --size 4097x4096 --frames 3",
       "--size: 4097x4096 is too large: fxhost holds frames of at most 16777216 pixels, such as "
       "4096x4096 (a 32-bit program, it has 2 GiB of address space)"},
      {"render " + PluginPath() + " --progress 0.5 -o \"" + TempDir() + "never.gif\"",
       "-o " + TempDir() +
           "never.gif: '.gif' is not a picture type fxhost writes; name a .png, "
           ".jpg, .jpeg or .bmp file"},
      {"render " + PluginPath() + " --progress 0.5 -o \"" + TempDir() + "never\"",
       "never: no extension"},
      {"--version \"" + TempDir() + "nothing.dll\"", "nothing.dll: no such file"},
      {"--version \"" + not_a_dll + "\"", "not-a-dll.dll: has no version resource"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunFxhost(c.arguments);
    EXPECT_EQ(run.exit_code, 2u) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    // --version prints fxhost's own version line before it looks at the DLL, so those cases give
    // two lines where the others give one.
    const bool prints_version_first = c.arguments.compare(0, 9, "--version") == 0;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), prints_version_first ? 2 : 1)
        << run.output;
    // Nearly all cases that render share this one path, so a file left by one case would make the
    // later ones fail as well; look at the first failure.
    EXPECT_FALSE(Exists(out)) << c.arguments;
    EXPECT_FALSE(Exists(out + ".part")) << c.arguments;
    EXPECT_TRUE(SiblingsOf("never.png").empty()) << c.arguments;
  }
}

// --- Output formats ----------------------------------------------------------

TEST_F(FxhostTest, OutputFormatFollowsTheExtension) {
  // Used for the lossless formats only, which must give back exactly these pixels.
  const Picture expected = ModelFrame(a_, b_, 0.6f, 0, 0, kWidth, kHeight);
  struct Case {
    std::string name;
    std::vector<uint8_t> magic;
  };
  // The upper-case name checks that the extension is matched without regard to case.
  const Case lossless[] = {
      {"frame.png", {0x89, 'P', 'N', 'G'}},
      {"frame.PNG", {0x89, 'P', 'N', 'G'}},
      {"frame.bmp", {'B', 'M'}},
  };
  for (const Case& c : lossless) {
    const std::string out = TempDir() + c.name;
    const ProcessResult run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                                        " --progress 0.6 -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << c.name << "\n" << run.output;
    const std::vector<uint8_t> bytes = ReadFile(out);
    // std::equal reads as many bytes as the magic has, so a shorter file must stop the test here.
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << c.name;
    Picture got;
    ASSERT_TRUE(Load(out, &got)) << c.name;
    EXPECT_EQ(got.rgb, expected.rgb) << c.name;
    // Windows treats frame.png and frame.PNG as the same file, so without this the second case
    // could pass on the first one's output.
    DeleteFileA(out.c_str());
  }
  // JPEG: the built-in pictures, which are smooth enough for the loss to be small.
  const std::string reference = TempDir() + "reference.png";
  // With no pictures named, fxhost draws its built-in pair. This PNG is the exact frame that the
  // JPEGs are measured against.
  ProcessResult run = RunFxhost("render " + PluginPath() + " --size 160x96 --progress 0.6 -o \"" +
                                reference + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture lossless_frame;
  ASSERT_TRUE(Load(reference, &lossless_frame));
  for (const char* name : {"frame.jpg", "frame.jpeg", "frame.JPG"}) {
    const std::string out = TempDir() + name;
    run = RunFxhost("render " + PluginPath() + " --size 160x96 --progress 0.6 -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << name << "\n" << run.output;
    const std::vector<uint8_t> bytes = ReadFile(out);
    ASSERT_GE(bytes.size(), 3u);
    // A JPEG opens with its start-of-image marker, FF D8, and the FF that begins the next marker.
    EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) << name;
    Picture got;
    ASSERT_TRUE(Load(out, &got)) << name;
    ASSERT_EQ(got.rgb.size(), lossless_frame.rgb.size()) << name;
    // The mean absolute difference per colour sample. A 160x96 frame has 46080 samples, so the
    // limit of 4.0 allows a total error just under 184320.
    double error = 0;
    for (size_t i = 0; i < got.rgb.size(); ++i)
      error += std::abs(got.rgb[i] - lossless_frame.rgb[i]);
    EXPECT_LT(error / got.rgb.size(), 4.0) << name;
    DeleteFileA(out.c_str());
  }
}

// The built-in B has no pattern of its own across its rows: its red channel
// is a ramp along the row, the same on every row, so nothing in an
// in-between frame that looks like a grid comes from B.
TEST_F(FxhostTest, BuiltInBHasNoGridOfItsOwn) {
  // Progress 1 gives B itself, so the saved frame is the built-in picture with nothing of A in it.
  const std::string out = TempDir() + "built_in_b.png";
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " --size 200x120 --progress 1 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture b;
  ASSERT_TRUE(Load(out, &b));
  int rows_unlike_the_first = 0;
  for (int y = 1; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const size_t row_start = static_cast<size_t>(y) * b.width * 3;
      // Compares red only, with the pixel in the same column of row 0. For x = 5 in row 2 of this
      // 200-pixel-wide frame, that is byte 1215 against byte 15. The break makes a row count once
      // however many of its pixels differ.
      if (b.rgb[row_start + x * 3] != b.rgb[x * 3]) {
        ++rows_unlike_the_first;
        break;
      }
    }
  }
  EXPECT_EQ(rows_unlike_the_first, 0);
  DeleteFileA(out.c_str());
}

// Starts fxhost runs side by side, their output to NUL, and waits for all of
// them (a run still going after a minute is stopped); their exit codes.
std::vector<DWORD> RunFxhostsAtOnce(const std::vector<std::string>& runs) {
  // TRUE makes the handle inheritable; without it the child processes could not write to NUL
  // through it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  std::vector<PROCESS_INFORMATION> processes;
  // All runs are started before any is waited for, which is what makes them overlap.
  for (const std::string& arguments : runs) {
    PROCESS_INFORMATION process{};
    if (StartFxhost(arguments, nul, &process)) processes.push_back(process);
  }
  CloseHandle(nul);
  std::vector<DWORD> codes;
  for (PROCESS_INFORMATION& process : processes) {
    // The waits follow one another, so the minute is counted from the start of this wait and not
    // from the start of the process.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 9);
      // TerminateProcess returns before the process has ended. Waiting here makes the code read
      // below the final 9 and not STILL_ACTIVE.
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    codes.push_back(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Runs that did not start are skipped above, so their codes are added at the end: a position
  // matches its run only when every run started. The filler is not 0, so a comparison with all
  // zeros fails.
  codes.resize(runs.size(), 0xFFFFFFFF);  // a run that did not start
  return codes;
}

// A single frame is written under a name of its own and renamed over OUT: a
// user's file of any other name is never touched, and renders onto one OUT
// at once each leave a whole frame.
TEST_F(FxhostTest, OneFrameIsWrittenUnderANameOfItsOwn) {
  const std::string out = TempDir() + "together.png";
  const std::vector<uint8_t> users = {'m', 'i', 'n', 'e'};
  // A user's file under the obvious temporary name, OUT plus ".part". Its bytes are checked at the
  // end.
  WriteFile("together.png.part", users);
  std::vector<std::string> runs;
  // The four command lines are identical, so whichever rename comes last, the finished file must
  // hold the same frame.
  for (int run = 0; run < 4; ++run) {
    runs.push_back("render " + PluginPath() + " " + Pictures() + " --progress 0.6 -o \"" + out +
                   "\"");
  }
  // From the second round on, OUT already exists, so the renames must also replace a finished
  // file.
  for (int round = 0; round < 3; ++round) {
    const std::vector<DWORD> codes = RunFxhostsAtOnce(runs);
    EXPECT_EQ(codes, std::vector<DWORD>(runs.size(), 0u)) << "round " << round;
  }
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.rgb, ModelFrame(a_, b_, 0.6f, 0, 0, kWidth, kHeight).rgb);
  EXPECT_EQ(ReadFile(out + ".part"), users);
  // No temporary file may remain after twelve renders. The user's together.png.part is still there
  // and must not be counted.
  EXPECT_TRUE(SiblingsOf("together.png").empty());
  DeleteFileA(out.c_str());
  DeleteFileA((out + ".part").c_str());
}

// A killed render's temporary frame is removed by the next render onto the
// same OUT; one that a running render holds, and names that only look like
// fxhost's, are left alone.
TEST_F(FxhostTest, AbandonedTemporaryFramesAreRemoved) {
  const std::string out = TempDir() + "solo.png";
  // The form that cleanup recognises: a dot, OUT's file name, ".fxhost-", sixteen hexadecimal
  // digits and ".tmp". This file is written and closed, so nothing holds it.
  const std::string abandoned = ".solo.png.fxhost-0123456789abcdef.tmp";
  const std::string held_name = ".solo.png.fxhost-fedcba9876543210.tmp";
  // The first has "mine" where the sixteen digits would be, and the second lacks the prefix
  // altogether.
  const std::vector<std::string> users = {".solo.png.fxhost-mine.tmp", "solo.png.part"};
  WriteFile(abandoned, {1});
  for (const std::string& name : users) WriteFile(name, {2});
  // Stands in for a render that is still running. Share mode 0 makes Windows refuse to let another
  // process open or delete the file while this handle is open, and CREATE_NEW fails if the name is
  // already taken.
  const HANDLE held = CreateFileA((TempDir() + held_name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --progress 0.3 -o \"" + out + "\"");
  // The handle has to stay open for the whole run, and is closed before the assertion so that a
  // failed render does not leak it.
  CloseHandle(held);
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_FALSE(Exists(TempDir() + abandoned));
  EXPECT_TRUE(Exists(TempDir() + held_name));
  for (const std::string& name : users) {
    // Comparing the contents also catches a file that was overwritten, which a check that it
    // exists would miss.
    EXPECT_EQ(ReadFile(TempDir() + name), std::vector<uint8_t>{2}) << name;
    DeleteFileA((TempDir() + name).c_str());
  }
  DeleteFileA((TempDir() + held_name).c_str());
  DeleteFileA(out.c_str());
}

}  // namespace
