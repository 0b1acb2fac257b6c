// SPDX-License-Identifier: MIT
// fxhost as a user runs it: a child process with pictures on disk, its exit
// status, its messages and the PNG files it leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "diamond_model.h"
#include "frame_layouts.h"
#include "plugin_loader.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace {

// What one finished run left behind. Exit code 0xFFFFFFFF, which RunFxhost sets, stands for a
// process that never started.
struct ProcessResult {
  DWORD exit_code = 0;
  std::string output;  // stdout and stderr together
};

// Starts fxhost with `arguments`, its output and errors to `output`. Under
// Wine on a busy machine a process start now and then fails for a moment; a
// few tries keep that from reading as fxhost's own failure.
bool StartFxhost(const std::string& arguments, HANDLE output, PROCESS_INFORMATION* process,
                 DWORD flags = 0) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Without this flag Windows ignores the three handles set below. The child receives `output` by
  // inheritance, so a caller must have created it inheritable, as the pipe and the NUL handles in
  // this file are.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  // A named string, because CreateProcessA takes the command line through a pointer to non-const.
  // The program path is quoted here; paths inside `arguments` must arrive already quoted.
  std::string command = "\"" + wintest::ModuleDirectory() + "fxhost.exe\" " + arguments;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Up to five tries with 200 ms between them. A lasting failure therefore returns false after
    // 0.8 seconds of waiting, with the error of the last try left for GetLastError.
    if (attempt > 0) Sleep(200);
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW | flags,
                       nullptr, nullptr, &startup, process)) {
      return true;
    }
  }
  return false;
}

// Runs fxhost with both its output streams on one pipe, reads until the pipe closes and only then
// asks for the exit code. The tests count newlines in the text, so line ends are normalised before
// it is returned.
ProcessResult RunFxhost(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 0);
  // The child should hold the write end alone, so the read end is excluded from inheritance, which
  // was switched on for both ends.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION process{};
  ProcessResult result;
  if (!StartFxhost(arguments, write_end, &process)) {
    result.exit_code = 0xFFFFFFFF;
    result.output = "CreateProcess failed: error " + std::to_string(GetLastError());
    CloseHandle(read_end);
    CloseHandle(write_end);
    return result;
  }
  // The child has its own copy by now. If this one stayed open, ReadFile would never see the end
  // of the pipe and the loop below would not finish.
  CloseHandle(write_end);
  char buffer[4096];
  DWORD got = 0;
  // Reading comes before waiting on purpose: a child with more output than the pipe holds stops
  // until it is read, and a wait placed first would never return.
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  // Text-mode output ends lines with CR LF on Windows.
  for (size_t at; (at = result.output.find("\r\n")) != std::string::npos;)
    result.output.erase(at, 1);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(read_end);
  return result;
}

// Three bytes per pixel in the order R, G, B without row padding, so pixel (x, y) starts at (y *
// width + x) * 3.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top-down
};

Picture RandomPicture(int width, int height, uint32_t seed) {
  // Widening before multiplying keeps the byte count out of int arithmetic.
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  // The standard fixes the output of mt19937 for a given seed, so the noise is the same in each
  // run and a test can name its picture by a seed alone.
  std::mt19937 random(seed);
  for (auto& byte : picture.rgb) byte = static_cast<uint8_t>(random());
  return picture;
}

std::string TempDir() {
  // The folder is made on the first call only; the static string then serves the whole process.
  // The trailing backslash lets callers append a file name directly, while code that needs the
  // folder itself cuts it off.
  static std::string dir = [] {
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    std::string d = std::string(path) + "fxhost-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(d.c_str(), nullptr);
    return d + "\\";
  }();
  return dir;
}

std::string Save(const Picture& picture, const std::string& name) {
  const std::string path = TempDir() + name;
  // The last argument is the distance between rows in bytes: width * 3, as the rows of a Picture
  // are not padded.
  stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                 picture.width * 3);
  return path;
}

bool Load(const std::string& path, Picture* picture) {
  int channels = 0;
  // Three channels are requested whatever the file stores, so files of different formats can be
  // compared byte for byte as RGB.
  stbi_uc* pixels = stbi_load(path.c_str(), &picture->width, &picture->height, &channels, 3);
  if (pixels == nullptr) return false;
  picture->rgb.assign(pixels, pixels + static_cast<size_t>(picture->width) * picture->height * 3);
  stbi_image_free(pixels);
  return true;
}

// True for folders as well as files, which the tests use to check that no output folder was made.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempDir() + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  // A missing file reads as empty. Comparisons with known non-empty bytes therefore fail when the
  // file has gone.
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

// The start of a PE file for another processor: enough for fxhost to say
// what it is.
std::vector<uint8_t> PeHeaderFor(uint16_t machine) {
  std::vector<uint8_t> bytes(512, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The DOS header keeps the offset of the PE signature at 0x3C. It points to 0x80, where the
  // signature's four bytes go, and the 16-bit machine field comes right after at 0x84.
  bytes[0x3C] = 0x80;
  std::memcpy(&bytes[0x80], "PE\0\0", 4);
  std::memcpy(&bytes[0x84], &machine, 2);
  return bytes;
}

// The editor's layout: bottom-up rows of BGR, padded to 4 bytes.
std::vector<uint8_t> BottomUpBgr(const Picture& picture) {
  // The stride is in bytes and includes the padding: a row of 333 pixels has 999 bytes of colour
  // and takes 1000.
  const int stride = model::Stride(picture.width);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * picture.height, 0);
  for (int line = 0; line < picture.height; ++line) {
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Offset 2 - c swaps the outer channels, so red at RGB offset 0 lands at BGR offset 2 and
        // green stays in the middle.
        bits[BottomUpRow(picture.height, line) * stride + 3 * x + c] =
            picture.rgb[(line * picture.width + x) * 3 + (2 - c)];
      }
    }
  }
  return bits;
}

// Undoes BottomUpBgr: rows are mirrored back, the channels are swapped again and the padding is
// dropped. `bits` must hold Stride(width) * height bytes.
Picture TopDownRgb(const std::vector<uint8_t>& bits, int width, int height) {
  const int stride = model::Stride(width);
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int line = 0; line < height; ++line) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        picture.rgb[(line * width + x) * 3 + (2 - c)] =
            bits[BottomUpRow(height, line) * stride + 3 * x + c];
      }
    }
  }
  return picture;
}

const std::string& PluginPath() {
  static const std::string path = "\"" + wintest::ModuleDirectory() + "diamondfade.dll\"";
  return path;
}

// SetUp runs before each test of this fixture, so each one starts with freshly written a.png and
// b.png, whatever an earlier test did. The pictures stay in memory too, as the source for expected
// frames.
class FxhostTest : public testing::Test {
 protected:
  // 333 pixels make 999 bytes, which is no multiple of 4, so the frames of the plug-in have padded
  // rows.
  static constexpr int kWidth = 333, kHeight = 221;
  void SetUp() override {
    // Two different seeds give two unlike pictures, so a frame that mixes up A and B cannot match.
    a_ = RandomPicture(kWidth, kHeight, 1);
    b_ = RandomPicture(kWidth, kHeight, 2);
    a_path_ = Save(a_, "a.png");
    b_path_ = Save(b_, "b.png");
  }
  // Both paths quoted and in the order A, B, ready to follow the plug-in on a command line.
  std::string Pictures() const { return "\"" + a_path_ + "\" \"" + b_path_ + "\""; }

  Picture a_, b_;
  std::string a_path_, b_path_;
};

// Region given in picture coordinates; the model works in memory rows.
Picture ModelFrame(const Picture& a, const Picture& b, float progress, int x, int y, int w, int h) {
  std::vector<uint8_t> bits_a = BottomUpBgr(a), bits_b = BottomUpBgr(b);
  // The region is drawn over a copy of A, which is why expected frames of a partial region show A
  // everywhere else.
  std::vector<uint8_t> dest = bits_a;
  // The model counts rows from the bottom, so the region's lowest picture row gives its first
  // memory row. For height 221, y = 20 and h = 50 that is 221 - 70 = 151.
  model::ApplyEffect(dest.data(), bits_a.data(), bits_b.data(), a.width, progress, x,
                     a.height - (y + h), w, h);
  return TopDownRgb(dest, a.width, a.height);
}

// The comparison is exact: each byte of the PNG has to equal the model's, at three in-between
// points. PNG is lossless, so the file format adds no tolerance.
TEST_F(FxhostTest, RenderedFrameIsThePluginsBytes) {
  for (float progress : {0.3f, 0.5f, 0.77f}) {
    const std::string out = TempDir() + "frame.png";
    const ProcessResult run =
        RunFxhost("render " + PluginPath() + " " + Pictures() + " --progress " +
                  std::to_string(progress) + " -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    Picture got;
    ASSERT_TRUE(Load(out, &got));
    // fxhost sees the progress as text with six decimals, such as "0.770000". Parsing the same
    // text here makes the model start from the number that was sent, not from the loop's float.
    const float sent = static_cast<float>(std::strtod(std::to_string(progress).c_str(), nullptr));
    const Picture expected = ModelFrame(a_, b_, sent, 0, 0, kWidth, kHeight);
    EXPECT_EQ(got.rgb, expected.rgb) << progress;
  }
}

// Checks that the region's y counts from the top of the picture: an unmirrored region would draw
// rows near the other edge. The whole 333x221 frame is compared, so pixels outside the region have
// to be A's.
TEST_F(FxhostTest, RegionIsInPictureCoordinates) {
  const std::string out = TempDir() + "region.png";
  const ProcessResult run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                                      " --progress 0.6 --region 10,20,100,50 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.rgb, ModelFrame(a_, b_, 0.6f, 10, 20, 100, 50).rgb);
}

// Three frames stand for progress 0, 0.5 and 1. The first and last must be the input pictures
// exactly, and the contact sheet only has to be readable.
TEST_F(FxhostTest, EndPointsAreThePictures) {
  const std::string dir = TempDir() + "sequence";
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + dir + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture first, middle, last, sheet;
  ASSERT_TRUE(Load(dir + "\\frame_000.png", &first));
  ASSERT_TRUE(Load(dir + "\\frame_001.png", &middle));
  ASSERT_TRUE(Load(dir + "\\frame_002.png", &last));
  ASSERT_TRUE(Load(dir + "\\contact-sheet.png", &sheet));
  EXPECT_EQ(first.rgb, a_.rgb);
  EXPECT_EQ(middle.rgb, ModelFrame(a_, b_, 0.5f, 0, 0, kWidth, kHeight).rgb);
  EXPECT_EQ(last.rgb, b_.rgb);
}

// A picture of another size is scaled to A's, with a note; --size scales both.
TEST_F(FxhostTest, SizesFollowAOrTheOption) {
  const std::string small = Save(RandomPicture(100, 60, 3), "small.png");
  const std::string out = TempDir() + "scaled.png";
  // Here B is the picture of the wrong size, so the frame keeps A's 333x221 and the message names
  // B's file.
  ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + a_path_ + "\" \"" + small +
                                "\" --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("small.png is 100x60; scaled to"), std::string::npos) << run.output;
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.width, kWidth);
  EXPECT_EQ(got.height, kHeight);

  // The option overrides A's size as well. Writing to the same path again also shows that an
  // existing frame is replaced.
  run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                  " --size 64x40 --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.width, 64);
  EXPECT_EQ(got.height, 40);
}

// Declared ahead because the next test calls it before its definition further down.
std::vector<std::string> SiblingsOf(const std::string& leaf);

TEST_F(FxhostTest, BadInputExitsTwoWithItsMessage) {
  const std::string out = TempDir() + "never.png";
  const std::string not_a_picture = TempDir() + "not-a-picture.png";
  FILE* file = std::fopen(not_a_picture.c_str(), "wb");
  std::fputs("hello", file);
  std::fclose(file);
  const std::string kernel32 = "C:\\windows\\system32\\kernel32.dll";
  // 300 bytes of 'x' have no "MZ" at the start, so Windows refuses the file as a program; the
  // expected message carries its error 193.
  const std::string not_a_dll = WriteFile("not-a-dll.dll", std::vector<uint8_t>(300, 'x'));
  // This one has just enough PE header to tell its machine type, which leads to a different
  // message from the one for a file that is no program.
  const std::string amd64_dll = WriteFile("amd64.dll", PeHeaderFor(0x8664));
  // Without an extension LoadLibrary would look for "no-extension.dll" instead.
  const std::string no_extension = WriteFile("no-extension", std::vector<uint8_t>(300, 'x'));
  struct Case {
    std::string arguments, message;
  };
  // Each case pairs a command line with a part of its message. The size limit is tested one column
  // past its edge: 4097x4096 is 16781312 pixels, 4096 more than the 16777216 allowed. Region
  // 300,0,40,40 would reach column 340 of a 333-pixel frame.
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
  // Every case must exit with 2, say its message on one line and leave nothing behind: no output,
  // no .part file and no temporary sibling of never.png.
  for (const Case& c : cases) {
    const ProcessResult run = RunFxhost(c.arguments);
    EXPECT_EQ(run.exit_code, 2u) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    // fxhost prints its own version line before it looks at the DLL, so the --version cases have
    // two lines instead of one.
    const bool prints_version_first = c.arguments.compare(0, 9, "--version") == 0;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), prints_version_first ? 2 : 1)
        << run.output;
    EXPECT_FALSE(Exists(out)) << c.arguments;
    EXPECT_FALSE(Exists(out + ".part")) << c.arguments;
    EXPECT_TRUE(SiblingsOf("never.png").empty()) << c.arguments;
  }
}

// --- Hostile pictures ------------------------------------------------------

std::vector<uint8_t> EncodePng(const Picture& picture) {
  std::vector<uint8_t> bytes;
  // The PNG is built in memory so that callers can damage its bytes before they write them to
  // disk. The callback gets `&bytes` as its context and appends each piece handed to it.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &bytes, picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3);
  return bytes;
}

// Like EncodePng, but lossy: the last argument is the JPEG quality, 90, where the PNG writer takes
// a row stride.
std::vector<uint8_t> EncodeJpeg(const Picture& picture) {
  std::vector<uint8_t> bytes;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &bytes, picture.width, picture.height, 3, picture.rgb.data(), 90);
  return bytes;
}

void PutBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  // The most significant byte goes first: with size 2, 0x1234 is shifted by 8 and then by 0,
  // giving 0x12, 0x34. Only the low `size` bytes of the value are kept, and the vector must
  // already be long enough.
  for (int i = 0; i < size; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

void PutLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  // The least significant byte goes first, as BMP headers and deflate's stored blocks want it. The
  // bytes are overwritten in place and the vector does not grow.
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A small real PNG whose header claims another size.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = EncodePng(RandomPicture(8, 8, 7));
  // IHDR's data starts after the 8-byte signature and the chunk's length and type, at 16. The
  // chunk's CRC is left as it was, so a fixture that expects "too large" also shows that the size
  // is judged before the checksum is reported.
  PutBigEndian(png, 16, width, 4);  // IHDR's width and height
  PutBigEndian(png, 20, height, 4);
  return png;
}

std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height) {
  std::vector<uint8_t> jpeg = EncodeJpeg(RandomPicture(16, 16, 8));
  // The search starts after the two bytes of the start-of-image marker. The bound leaves room for
  // the last byte written, at i + 8.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      // Counted from the marker: 2 bytes of marker, 2 of length and 1 of precision come first,
      // which puts the height at 5 and the width at 7.
      PutBigEndian(jpeg, i + 5, height, 2);
      PutBigEndian(jpeg, i + 7, width, 2);
      break;
    }
  }
  return jpeg;
}

// A 24-bit BMP header and `data_bytes` bytes of pixel data.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, size_t data_bytes) {
  // 54 is the 14-byte file header plus the 40-byte info header. `data_bytes` need not agree with
  // the size claimed, which is how a BMP that is too short is made. Header fields not written
  // below keep the fill value.
  std::vector<uint8_t> bmp(54 + data_bytes, 0x40);
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutLittleEndian(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  PutLittleEndian(bmp, 6, 0, 4);
  // The offset of the pixel data, right behind the headers. PaletteBmp moves it to make room for a
  // palette.
  PutLittleEndian(bmp, 10, 54, 4);
  PutLittleEndian(bmp, 14, 40, 4);
  PutLittleEndian(bmp, 18, static_cast<uint32_t>(width), 4);
  // The cast keeps the two's-complement bits, so a negative height reaches the file as a negative
  // 32-bit number, which means top-down rows.
  PutLittleEndian(bmp, 22, static_cast<uint32_t>(height), 4);
  PutLittleEndian(bmp, 26, 1, 2);
  // 24 bits per pixel, and below it compression 0, plain pixels. PaletteBmp overwrites the depth
  // with 8.
  PutLittleEndian(bmp, 28, 24, 2);
  PutLittleEndian(bmp, 30, 0, 4);
  PutLittleEndian(bmp, 34, static_cast<uint32_t>(data_bytes), 4);
  return bmp;
}

// The data size an honest header needs, row padding included: 64x48 gives 192 * 48 = 9216 bytes.
size_t BmpDataBytes(int width, int height) {
  return static_cast<size_t>(model::Stride(width)) * height;
}

std::vector<uint8_t> WithByteFlipped(std::vector<uint8_t> bytes, size_t at) {
  // XOR with a non-zero value always changes the byte, whatever it was. The vector is passed by
  // value, so the caller's original stays whole.
  bytes[at] ^= 0x5A;
  return bytes;
}

// Where the data of a PNG's first IDAT chunk begins.
size_t IdatDataOffset(const std::vector<uint8_t>& png) {
  // Walks from chunk to chunk after the 8-byte signature. Each takes 12 bytes besides its data
  // (length, type and CRC), so an IHDR with 13 bytes at offset 8 is followed by the next chunk at
  // 33.
  for (size_t at = 8; at + 8 <= png.size();) {
    const size_t length = (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) |
                          (size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return at + 8;
    at += 12 + length;
  }
  // 0 means that no IDAT was found. It cannot be confused with a real offset, because the
  // signature lies there.
  return 0;
}

std::vector<uint8_t> FirstPart(std::vector<uint8_t> bytes, double fraction) {
  // The size is rounded down to a whole byte: 0.6 of a 9270-byte BMP keeps 5562 bytes, the number
  // its fixture expects in the message.
  bytes.resize(static_cast<size_t>(bytes.size() * fraction));
  return bytes;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // The search pattern needs a folder without a trailing backslash. A folder that cannot be
  // searched gives an empty list, just like one without entries.
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The order in which Windows returns entries depends on the file system, so they are sorted
  // before tests compare them with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// What fxhost leaves beside an output folder NAME: ".NAME.fxhost-*".
std::vector<std::string> SiblingsOf(const std::string& leaf) {
  std::vector<std::string> siblings;
  // TempDir() is passed without its last backslash because FolderEntries adds its own.
  for (const std::string& name : FolderEntries(TempDir().substr(0, TempDir().size() - 1))) {
    // 9 counts the dot before the name and the 8 characters of ".fxhost-". Comparing the whole
    // prefix keeps "linked" from matching the siblings of "linked-real".
    if (name.compare(0, leaf.size() + 9, "." + leaf + ".fxhost-") == 0) siblings.push_back(name);
  }
  return siblings;
}

// The CRC that PNG prescribes, computed bit by bit without a table: it starts from all ones, uses
// the reflected polynomial and is inverted at the end. `from` lets a caller leave out the leading
// bytes.
uint32_t Crc32(const std::vector<uint8_t>& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

void AppendPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  // The first 8 bytes are the length and the type. The length counts the data alone, without type
  // or CRC.
  std::vector<uint8_t> chunk(8);
  PutBigEndian(chunk, 0, static_cast<uint32_t>(data.size()), 4);
  std::memcpy(&chunk[4], type, 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // Starts at 4 because a chunk's CRC covers its type and data but not its length. It must be
  // taken before the vector grows by the four bytes that will hold it.
  const uint32_t crc = Crc32(chunk, 4);
  chunk.resize(chunk.size() + 4);
  PutBigEndian(chunk, chunk.size() - 4, crc, 4);
  png.insert(png.end(), chunk.begin(), chunk.end());
}

// An 8-bit palette PNG whose rows of indices are stored uncompressed, with a
// palette of `palette` RGB triples.
std::vector<uint8_t> PalettePng(int width, int height, const std::vector<uint8_t>& indices,
                                const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // IHDR always has 13 data bytes. The last three, for compression, filter and interlacing, stay
  // 0.
  std::vector<uint8_t> header(13, 0);
  PutBigEndian(header, 0, static_cast<uint32_t>(width), 4);
  PutBigEndian(header, 4, static_cast<uint32_t>(height), 4);
  header[8] = 8;  // bits per index
  header[9] = 3;  // palette indices
  AppendPngChunk(png, "IHDR", header);
  AppendPngChunk(png, "PLTE", palette);
  std::vector<uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    // PNG puts a filter byte before each row, so 16 rows of 16 indices become 16 * 17 = 272 bytes.
    rows.push_back(0);  // no filter
    rows.insert(rows.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
  }
  // zlib: one stored deflate block, then the Adler-32 of the data.
  std::vector<uint8_t> zlib = {0x78, 0x01, 0x01, 0, 0, 0, 0};
  // The length has 16 bits, so the rows may take at most 65535 bytes. For 272 bytes the length is
  // 0x0110 and its complement 0xFEEF.
  PutLittleEndian(zlib, 3, static_cast<uint32_t>(rows.size()), 2);
  PutLittleEndian(zlib, 5, static_cast<uint32_t>(~rows.size()) & 0xFFFF, 2);
  zlib.insert(zlib.end(), rows.begin(), rows.end());
  // Adler-32 keeps two sums modulo 65521: `low` adds the bytes, starting from 1, and `high` adds
  // up the values of `low`. They are stored with `high` in the upper half.
  uint32_t low = 1, high = 0;
  for (uint8_t byte : rows) {
    low = (low + byte) % 65521;
    high = (high + low) % 65521;
  }
  zlib.resize(zlib.size() + 4);
  PutBigEndian(zlib, zlib.size() - 4, (high << 16) | low, 4);
  AppendPngChunk(png, "IDAT", zlib);
  AppendPngChunk(png, "IEND", {});
  return png;
}

// Each one line and exit 2 before anything is decoded or written, as A or
// as B, for one frame and for a set.
TEST_F(FxhostTest, HostilePicturesAreRefusedWithOneLine) {
  const Picture real = RandomPicture(64, 48, 9);
  // Valid encodings of one picture. The fixtures below are damaged copies of them, and the end of
  // the test renders the undamaged ones.
  const std::vector<uint8_t> png = EncodePng(real), jpeg = EncodeJpeg(real);
  std::vector<uint8_t> bmp = Bmp(64, 48, BmpDataBytes(64, 48));
  // Every index is 1 and all 256 palette entries are defined, so an index that has been altered
  // still has a colour and only the checksum can give the damage away.
  const std::vector<uint8_t> stored =
      PalettePng(16, 16, std::vector<uint8_t>(256, 1), std::vector<uint8_t>(256 * 3, 7));
  struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  // Offsets and sizes follow from the formats. Byte 29 of a PNG is the start of IHDR's CRC: 8 of
  // signature, 8 of length and type, 13 of data. In the stored PNG, 7 skips the zlib and block
  // headers and 3 the filter byte and two pixels. The 4000x4000 BMP needs 12000 * 4000 + 54 =
  // 48000054 bytes.
  const Fixture fixtures[] = {
      {"claims-16000.png", PngClaiming(16000, 16000),
       "claims-16000.png: 16000x16000 is too large: fxhost holds frames of at most 16777216 "
       "pixels"},
      {"claims-12000.png", PngClaiming(12000, 12000), "12000x12000 is too large"},
      {"claims-20000.jpg", JpegClaiming(20000, 20000), "20000x20000 is too large"},
      {"over-the-limit.bmp", Bmp(4097, 4096, BmpDataBytes(4097, 4096)),
       "over-the-limit.bmp: 4097x4096 is too large"},
      {"truncated.png", FirstPart(png, 0.6),
       "truncated.png: the picture's data ends early (the file ends before its IEND chunk)"},
      {"no-iend.png", FirstPart(png, (png.size() - 12.0) / png.size()), "ends before its IEND"},
      {"truncated.jpg", FirstPart(jpeg, 0.6),
       "truncated.jpg: the picture's data ends early (the file ends before its end-of-image "
       "marker)"},
      {"truncated-header.jpg", FirstPart(jpeg, 0.05),
       "truncated-header.jpg: the picture's data "
       "ends early"},
      {"truncated.bmp", FirstPart(bmp, 0.6),
       "truncated.bmp: the picture's data ends early (its header needs 9270 bytes, the file has "
       "5562)"},
      {"claims-4000.bmp", Bmp(4000, 4000, 64),
       "claims-4000.bmp: the picture's data ends early (its header needs 48000054 bytes, the "
       "file has 118)"},
      // stb_image's own refusal of so large a PNG reads "unknown image type".
      {"claims-100000.png", PngClaiming(100000, 100000),
       "claims-100000.png: 100000x100000 is too large: fxhost holds frames of at most"},
      {"height-0.png", PngClaiming(64, 0),
       "height-0.png: the picture has no pixels (its header "
       "says 64x0)"},
      // 54 bytes, all header: scaling what stb_image made of it read address 0.
      {"height-0.bmp", Bmp(64, 0, 0),
       "height-0.bmp: the picture has no pixels (its header says "
       "64x0)"},
      {"width-0.bmp", Bmp(0, 48, 0),
       "width-0.bmp: the picture has no pixels (its header says "
       "0x48)"},
      {"bad-crc.png", WithByteFlipped(png, IdatDataOffset(png) + 5),
       "bad-crc.png: the picture is damaged (the CRC of its IDAT chunk at byte"},
      // Stored rows: stb_image decodes the changed pixel without a word.
      {"bad-crc-stored.png", WithByteFlipped(stored, IdatDataOffset(stored) + 7 + 3),
       "bad-crc-stored.png: the picture is damaged (the CRC of its IDAT chunk at byte"},
      {"bad-header-crc.png", WithByteFlipped(png, 29),
       "bad-header-crc.png: the picture is damaged (the CRC of its IHDR chunk at byte 8 does not "
       "match its data)"},
  };
  const std::string out = TempDir() + "hostile.png";
  const std::string folder = TempDir() + "hostile-set";
  for (const Fixture& fixture : fixtures) {
    const std::string path = WriteFile(fixture.name, fixture.bytes);
    // The damaged file stands first as A for a single frame, then as B for a set, then as both.
    const std::string runs[] = {
        "render " + PluginPath() + " \"" + path + "\" \"" + b_path_ + "\" --progress 0.5 -o \"" +
            out + "\"",
        "render " + PluginPath() + " \"" + a_path_ + "\" \"" + path + "\" --frames 3 -o \"" +
            folder + "\"",
        // As both pictures, nothing is scaled: the file must still be the one named.
        "render " + PluginPath() + " \"" + path + "\" \"" + path + "\" --progress 0.5 -o \"" + out +
            "\"",
    };
    for (const std::string& arguments : runs) {
      const ProcessResult run = RunFxhost(arguments);
      EXPECT_EQ(run.exit_code, 2u) << arguments << "\n" << run.output;
      EXPECT_NE(run.output.find(fixture.message), std::string::npos)
          << "wanted: " << fixture.message << "\ngot: " << run.output;
      // One line also for the run that names the file twice: the same fault is not reported once
      // for each picture.
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
      // Nothing may be left under the final names, nor as a .part file or a temporary folder
      // beside the set.
      EXPECT_FALSE(Exists(out)) << arguments;
      EXPECT_FALSE(Exists(out + ".part")) << arguments;
      EXPECT_FALSE(Exists(folder)) << arguments;
      EXPECT_TRUE(SiblingsOf("hostile-set").empty()) << arguments;
    }
  }
  // The untouched originals are read, so the checks refuse only what is short.
  for (const Fixture& whole :
       {Fixture{"whole.png", png, ""}, Fixture{"whole.jpg", jpeg, ""},
        Fixture{"whole.bmp", bmp, ""}, Fixture{"whole-stored.png", stored, ""}}) {
    const std::string path = WriteFile(whole.name, whole.bytes);
    const ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + path + "\" \"" + path +
                                        "\" --progress 0.5 -o \"" + out + "\"");
    EXPECT_EQ(run.exit_code, 0u) << whole.name << "\n" << run.output;
    // Removed after each run so that the next format is rendered to a fresh file.
    DeleteFileA(out.c_str());
  }
}

// An 8-bit BMP, bottom-up, whose palette has `palette` BGRX entries.
std::vector<uint8_t> PaletteBmp(int width, int height, const std::vector<uint8_t>& indices,
                                const std::vector<uint8_t>& palette) {
  // One byte per pixel, rounded up to a multiple of 4: 16 stays 16, while 18 would become 20.
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  // Begins with the bare 54-byte header for a 24-bit picture and then corrects the fields that
  // differ with a palette.
  std::vector<uint8_t> bmp = Bmp(width, height, 0);
  // The palette lies between headers and pixels: with two entries of 4 bytes the pixels start at
  // 62.
  PutLittleEndian(bmp, 10, static_cast<uint32_t>(54 + palette.size()), 4);
  PutLittleEndian(bmp, 28, 8, 2);
  // The number of palette entries. Indices at or above it are undefined in the file, which the
  // palette test relies on.
  PutLittleEndian(bmp, 46, static_cast<uint32_t>(palette.size() / 4), 4);
  bmp.insert(bmp.end(), palette.begin(), palette.end());
  // The height is positive, so the file starts with the picture's last row and the loop runs
  // backwards.
  for (int line = height - 1; line >= 0; --line) {
    std::vector<uint8_t> row(stride, 0);
    std::copy(indices.begin() + line * width, indices.begin() + (line + 1) * width, row.begin());
    bmp.insert(bmp.end(), row.begin(), row.end());
  }
  // The file size is known only after the palette and all rows have been appended, so Bmp's first
  // value is replaced here.
  PutLittleEndian(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  PutLittleEndian(bmp, 34, static_cast<uint32_t>(stride * height), 4);
  return bmp;
}

// A 24-bit BMP of the picture, rows bottom-up (a positive height) or
// top-down (a negative one), each padded to 4 bytes.
std::vector<uint8_t> Bmp24(const Picture& picture, bool top_down) {
  const size_t stride = static_cast<size_t>(model::Stride(picture.width));
  // The data size is passed as 0 because the rows are appended below; both size fields are then
  // set again at the end.
  std::vector<uint8_t> bmp = Bmp(picture.width, top_down ? -picture.height : picture.height, 0);
  for (int row = 0; row < picture.height; ++row) {
    // Only the choice of source row differs between the two forms. The bytes within a row are the
    // same, so both files describe one picture.
    const int line = top_down ? row : picture.height - 1 - row;
    std::vector<uint8_t> bytes(stride, 0);
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // A BMP stores blue first, so c = 0 takes offset 2 of the RGB triple. The padding at the
        // end of `bytes` stays 0.
        bytes[3 * x + c] = picture.rgb[(static_cast<size_t>(line) * picture.width + x) * 3 + 2 - c];
      }
    }
    bmp.insert(bmp.end(), bytes.begin(), bytes.end());
  }
  PutLittleEndian(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  PutLittleEndian(bmp, 34, static_cast<uint32_t>(stride * picture.height), 4);
  return bmp;
}

// A negative height says the rows run top-down; FFmpeg reads such a BMP as
// the same pixels as its bottom-up copy, and so does fxhost: as A (progress
// 0 gives A) and as B (progress 1 gives B), at an odd width with padded rows.
TEST_F(FxhostTest, ATopDownBmpIsThePicture) {
  // 63 pixels take 189 bytes and are padded to 192, so a reader that ignored the padding would
  // shift each row a little more than the one before.
  const Picture picture = RandomPicture(63, 48, 11);
  const std::string top_down = WriteFile("top-down.bmp", Bmp24(picture, true));
  const std::string bottom_up = WriteFile("bottom-up.bmp", Bmp24(picture, false));
  const std::string other = Save(RandomPicture(63, 48, 12), "other.png");
  const std::string out = TempDir() + "top-down-out.png";
  for (const std::string& path : {top_down, bottom_up}) {
    for (const char* progress : {"0", "1"}) {
      // Progress 0 shows A and progress 1 shows B, so the BMP is put on the side that is shown and
      // the other picture must not appear at all.
      const bool as_a = progress[0] == '0';
      const std::string pictures =
          as_a ? "\"" + path + "\" \"" + other + "\"" : "\"" + other + "\" \"" + path + "\"";
      const ProcessResult run = RunFxhost("render " + PluginPath() + " " + pictures +
                                          " --progress " + progress + " -o \"" + out + "\"");
      ASSERT_EQ(run.exit_code, 0u) << path << "\n" << run.output;
      Picture got;
      ASSERT_TRUE(Load(out, &got));
      EXPECT_EQ(got.width, 63);
      EXPECT_EQ(got.height, 48);
      EXPECT_EQ(got.rgb, picture.rgb) << path << " as " << (as_a ? "A" : "B");
      DeleteFileA(out.c_str());
    }
  }
}

// stb_image leaves palette entries the file does not define uninitialised;
// an index beyond the palette is black, as libpng makes it. A PNG and a BMP
// with two entries, and every second pixel's index 200.
TEST_F(FxhostTest, PaletteIndicesBeyondThePaletteAreBlack) {
  constexpr int kSide = 16;
  std::vector<uint8_t> indices(kSide * kSide);
  // Odd positions get 200 and even ones 1. The palettes below have two entries, so 1 is their last
  // valid index and 200 lies far outside.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 2 ? 200 : 1);
  const std::vector<uint8_t> rgb = {10, 20, 30, 250, 40, 5};
  // The same two colours as `rgb`, in BMP's order of blue, green, red and an unused byte. One
  // expected result therefore serves both files.
  const std::vector<uint8_t> bgrx = {30, 20, 10, 0, 5, 40, 250, 0};
  const std::string pictures[] = {
      WriteFile("short-palette.png", PalettePng(kSide, kSide, indices, rgb)),
      WriteFile("short-palette.bmp", PaletteBmp(kSide, kSide, indices, bgrx))};
  const std::string out = TempDir() + "short-palette-out.png";
  for (const std::string& path : pictures) {
    // With the file as both pictures at progress 0 the frame is the decoded picture itself,
    // neither scaled nor blended.
    const ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + path + "\" \"" + path +
                                        "\" --progress 0 -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << path << "\n" << run.output;
    Picture got;
    ASSERT_TRUE(Load(out, &got));
    // Checked first, because the loop below indexes the pixels without further bounds checks.
    ASSERT_EQ(got.rgb.size(), indices.size() * 3);
    for (size_t i = 0; i < indices.size(); ++i) {
      // Position 1 of the palette is 250, 40, 5, and an index of 200 has to come out as black.
      const std::vector<uint8_t> want =
          i % 2 ? std::vector<uint8_t>{0, 0, 0} : std::vector<uint8_t>{250, 40, 5};
      ASSERT_EQ(std::vector<uint8_t>(got.rgb.begin() + 3 * i, got.rgb.begin() + 3 * i + 3), want)
          << path << " pixel " << i;
    }
    DeleteFileA(out.c_str());
  }
}

// A frame of the largest size fxhost takes is held and written.
TEST(FxhostLimits, AFrameAtTheLimitIsRendered) {
  // The fixture's pictures are not needed: without picture paths fxhost draws its built-in ones at
  // the given size.
  const std::string out = TempDir() + "at-the-limit.bmp";
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " --size 4096x4096 --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  ASSERT_TRUE(GetFileAttributesExA(out.c_str(), GetFileExInfoStandard, &attributes));
  // 4096 pixels take 12288 bytes, already a multiple of 4, so there is no padding and the file has
  // 54 + 50331648 = 50331702 bytes.
  EXPECT_EQ(attributes.nFileSizeLow, 54u + 4096u * 4096u * 3u);
  DeleteFileA(out.c_str());
}

// --- Output formats ----------------------------------------------------------

TEST_F(FxhostTest, OutputFormatFollowsTheExtension) {
  const Picture expected = ModelFrame(a_, b_, 0.6f, 0, 0, kWidth, kHeight);
  struct Case {
    std::string name;
    std::vector<uint8_t> magic;
  };
  // The upper-case name checks that the extension is matched without regard to case. The first
  // bytes show the real format, since a decoder would accept any of them under any name.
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
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << c.name;
    Picture got;
    ASSERT_TRUE(Load(out, &got)) << c.name;
    EXPECT_EQ(got.rgb, expected.rgb) << c.name;
    // Windows takes frame.png and frame.PNG for one file, so each case must delete its output for
    // the next one to prove anything.
    DeleteFileA(out.c_str());
  }
  // JPEG: the built-in pictures, which are smooth enough for the loss to be small.
  const std::string reference = TempDir() + "reference.png";
  // A PNG of the same frame serves as the reference, so the JPEG runs are measured against
  // fxhost's own lossless output.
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
    // A JPEG begins with its start-of-image marker, FF D8, and the FF of the next marker.
    EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) << name;
    Picture got;
    ASSERT_TRUE(Load(out, &got)) << name;
    ASSERT_EQ(got.rgb.size(), lossless_frame.rgb.size()) << name;
    // The mean difference per channel value must stay below 4 of 255. The bytes are promoted to
    // int before the subtraction, so a negative difference does not wrap round.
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
  const std::string out = TempDir() + "built_in_b.png";
  // At progress 1 the frame is B alone, which makes the built-in picture visible without any
  // transition over it.
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " --size 200x120 --progress 1 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture b;
  ASSERT_TRUE(Load(out, &b));
  int rows_unlike_the_first = 0;
  for (int y = 1; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const size_t row_start = static_cast<size_t>(y) * b.width * 3;
      // Compares the red byte at column x with the one in row 0. The break counts a row once,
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
  // The NUL handle must be inheritable, or the children could not write to it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  std::vector<PROCESS_INFORMATION> processes;
  // All runs are started before the first wait, so that they overlap. Waiting inside this loop
  // would run them one after another.
  for (const std::string& arguments : runs) {
    PROCESS_INFORMATION process{};
    if (StartFxhost(arguments, nul, &process)) processes.push_back(process);
  }
  CloseHandle(nul);
  // Codes follow the order of the processes that did start. The filler added at the end makes the
  // list as long as `runs`, so comparing it with a list of zeros fails when a start was refused.
  std::vector<DWORD> codes;
  for (PROCESS_INFORMATION& process : processes) {
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 9);
      // TerminateProcess only asks for the end, so the exit code is read after the process has
      // really gone. It is then 9.
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    codes.push_back(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  codes.resize(runs.size(), 0xFFFFFFFF);  // a run that did not start
  return codes;
}

// A single frame is written under a name of its own and renamed over OUT: a
// user's file of any other name is never touched, and renders onto one OUT
// at once each leave a whole frame.
TEST_F(FxhostTest, OneFrameIsWrittenUnderANameOfItsOwn) {
  const std::string out = TempDir() + "together.png";
  const std::vector<uint8_t> users = {'m', 'i', 'n', 'e'};
  // This is the name a simple writer might pick for its temporary file. The user's four bytes must
  // still be there after all the renders.
  WriteFile("together.png.part", users);
  std::vector<std::string> runs;
  for (int run = 0; run < 4; ++run) {
    runs.push_back("render " + PluginPath() + " " + Pictures() + " --progress 0.6 -o \"" + out +
                   "\"");
  }
  // Four renders at once, three times over. From the second round on, they also replace a frame
  // that already exists.
  for (int round = 0; round < 3; ++round) {
    const std::vector<DWORD> codes = RunFxhostsAtOnce(runs);
    EXPECT_EQ(codes, std::vector<DWORD>(runs.size(), 0u)) << "round " << round;
  }
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  // All renders draw the same frame, so whichever was renamed last must have left exactly the
  // model's bytes. A file mixed from two writers would not load or would differ.
  EXPECT_EQ(got.rgb, ModelFrame(a_, b_, 0.6f, 0, 0, kWidth, kHeight).rgb);
  EXPECT_EQ(ReadFile(out + ".part"), users);
  EXPECT_TRUE(SiblingsOf("together.png").empty());
  DeleteFileA(out.c_str());
  DeleteFileA((out + ".part").c_str());
}

// A killed render's temporary frame is removed by the next render onto the
// same OUT; one that a running render holds, and names that only look like
// fxhost's, are left alone.
TEST_F(FxhostTest, AbandonedTemporaryFramesAreRemoved) {
  const std::string out = TempDir() + "solo.png";
  // This name and the next end in 16 hexadecimal digits. ".solo.png.fxhost-mine.tmp" below has the
  // same prefix and ending but other text in that place, and so has to survive.
  const std::string abandoned = ".solo.png.fxhost-0123456789abcdef.tmp";
  const std::string held_name = ".solo.png.fxhost-fedcba9876543210.tmp";
  const std::vector<std::string> users = {".solo.png.fxhost-mine.tmp", "solo.png.part"};
  WriteFile(abandoned, {1});
  for (const std::string& name : users) WriteFile(name, {2});
  // Share mode 0 keeps any other process from opening or deleting the file while the handle is
  // open, as a running render would. CREATE_NEW also fails if the file is already there.
  const HANDLE held = CreateFileA((TempDir() + held_name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --progress 0.3 -o \"" + out + "\"");
  // Closed only after the render has ended: with an earlier close the file would look abandoned
  // and could be removed.
  CloseHandle(held);
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_FALSE(Exists(TempDir() + abandoned));
  EXPECT_TRUE(Exists(TempDir() + held_name));
  for (const std::string& name : users) {
    EXPECT_EQ(ReadFile(TempDir() + name), std::vector<uint8_t>{2}) << name;
    DeleteFileA((TempDir() + name).c_str());
  }
  DeleteFileA((TempDir() + held_name).c_str());
  DeleteFileA(out.c_str());
}

// --- Frame folders -----------------------------------------------------------

// The files of a set fxhost wrote: the frames, the contact sheet and the
// record of them.
std::vector<std::string> FrameSetNames(int frames) {
  // Besides its frames a set has two fixed files, so a folder of n frames has n + 2 entries.
  std::vector<std::string> names = {"contact-sheet.png", ".fxhost-set"};
  for (int k = 0; k < frames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", k);
    names.push_back(name);
  }
  // Sorting gives ".fxhost-set", "contact-sheet.png" and then the frames, the same order as
  // FolderEntries.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FxhostTest, ASmallerSetReplacesTheWholeOldOne) {
  const std::string folder = TempDir() + "replaced";
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 6 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // The exact list matters: together with the check after the second render it shows that frames 3
  // to 5 of the old set have gone.
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(6));

  // This time the folder is given with a trailing backslash. It is doubled on the command line,
  // because a single one before the closing quote would escape the quote.
  run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder +
                  "\\\\\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(3));
  EXPECT_TRUE(SiblingsOf("replaced").empty());
  Picture last;
  ASSERT_TRUE(Load(folder + "\\frame_002.png", &last));
  EXPECT_EQ(last.rgb, b_.rgb);
}

// Starts a program in the test's folder: under Wine, a Unix one by its Z:
// path. Wine neither waits for a Unix program nor hands back its exit
// status, so the caller waits for what the program does (WaitFor). False
// when it could not be started.
bool StartInTempDir(std::string command) {
  // The current folder of the new program, so that commands can name files by leaf alone.
  // `command` is taken by value because CreateProcessA wants a writable buffer.
  const std::string folder = TempDir().substr(0, TempDir().size() - 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.c_str(), &startup, &process)) {
    return false;
  }
  // Covers the case where the handle is that of a real Windows process; one that is still running
  // after 30 seconds is stopped.
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

// Waits up to 20 seconds for `done` to hold; whether it does.
template <typename Condition>
bool WaitFor(Condition done) {
  // 400 tries 50 ms apart make the 20 seconds. The condition is tested before the first sleep, so
  // one that already holds costs no time, and once more after the last.
  for (int wait = 0; wait < 400; ++wait) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // A missing path gives a value with all bits set, which would pass for read-only, so it is ruled
  // out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// chmod MODE LEAF, for a folder's mode, which Wine's SetFileAttributes
// does not change; whether the folder then reads as write-protected or not,
// as wanted.
bool SetUnixMode(const std::string& mode, const std::string& leaf, bool read_only) {
  // The exit status of chmod cannot be relied on, so success is judged by the attribute as Windows
  // programs see it. If the program could not be started, the && skips the wait.
  return StartInTempDir("Z:\\bin\\chmod " + mode + " " + leaf) &&
         WaitFor([&] { return IsReadOnly(TempDir() + leaf) == read_only; });
}

// Removes a folder and all in it, write-protected files and folders too.
void RemoveTree(const std::string& path) {
  // A protected folder would not let its entries be deleted, so this comes before the search. The
  // path is cut down to the part after TempDir(), hence `path` must lie inside that folder.
  if (IsReadOnly(path)) SetUnixMode("u+w", path.substr(TempDir().size()), false);
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string entry = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(entry);
      } else {
        // Windows refuses to delete a read-only file, so the attribute is cleared first.
        SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(entry.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Comes last, after the search handle is closed, since only an empty folder can be removed.
  RemoveDirectoryA(path.c_str());
}

// Removes what an earlier run of these tests left under `leaf` in the
// test's folder: Wine hands out the same process ids, and so the same
// folder, again.
void RemoveLeftOver(const std::string& leaf) {
  const std::string path = TempDir() + leaf;
  // The leftover may be a file or a folder. Both ways of removing are tried, and the one that does
  // not fit fails without effect, as both do when nothing is there.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
  RemoveTree(path);
}

// Every file of a folder, by name, with its bytes and whether it is read-only.
struct FolderFile {
  std::vector<uint8_t> bytes;
  bool read_only;
  // Two snapshots are equal only if names, bytes and the read-only state all agree, so a change of
  // protection alone is noticed too.
  bool operator==(const FolderFile& other) const {
    return bytes == other.bytes && read_only == other.read_only;
  }
};
using FolderContents = std::vector<std::pair<std::string, FolderFile>>;

FolderContents ContentsOf(const std::string& folder) {
  FolderContents contents;
  for (const std::string& name : FolderEntries(folder)) {
    const std::string path = folder + "\\" + name;
    // The names come sorted, so two snapshots of an unchanged folder compare equal. A sub-folder
    // is listed with empty bytes, since it cannot be opened as a file.
    contents.push_back(
        {name,
         {ReadFile(path), (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0}});
  }
  return contents;
}

// A folder is fxhost's to replace only when it holds a set of fxhost's, as
// its record lists it: names like fxhost's prove nothing. Each case starts
// from a set fxhost wrote, changes it as a user might, and must be refused
// with one line before any work, the folder left exactly as it was.
TEST_F(FxhostTest, OnlyASetOfItsOwnIsReplaced) {
  struct Case {
    std::string leaf;
    // A plain function pointer, so the lambdas below cannot capture anything. It is called with
    // the leaf: WriteFile adds TempDir() by itself, while the direct Windows calls have to add it.
    void (*change)(const std::string& folder);
    std::string message;
  };
  const Case cases[] = {
      {"foreign-notes",
       [](const std::string& f) {
         WriteFile(f + "\\notes.txt", {'h', 'i'});
       },
       "holds notes.txt, which fxhost did not write"},
      // A .part name is the user's: fxhost writes none into a set.
      {"foreign-part",
       [](const std::string& f) {
         WriteFile(f + "\\frame_001.png.part", {'h', 'i'});
       },
       "holds frame_001.png.part, which fxhost did not write"},
      // A name of fxhost's pattern that it did not write.
      {"foreign-pattern", [](const std::string& f) { WriteFile(f + "\\frame_1000.png", {1}); },
       "holds frame_1000.png, which fxhost did not write"},
      {"foreign-subfolder",
       [](const std::string& f) { CreateDirectoryA((TempDir() + f + "\\more").c_str(), nullptr); },
       "holds more, which fxhost did not write"},
      {"foreign-changed",
       [](const std::string& f) {
         WriteFile(f + "\\frame_001.png", {'m', 'i', 'n', 'e'});
       },
       "frame_001.png has changed since fxhost wrote it"},
      {"foreign-protected",
       [](const std::string& f) {
         SetFileAttributesA((TempDir() + f + "\\frame_001.png").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       "frame_001.png is write-protected"},
      // Without its record the frames are anybody's.
      {"foreign-no-record",
       [](const std::string& f) { DeleteFileA((TempDir() + f + "\\.fxhost-set").c_str()); },
       "holds contact-sheet.png, which fxhost did not write"},
      {"foreign-bad-record",
       [](const std::string& f) {
         WriteFile(f + "\\.fxhost-set", {'x', '\n'});
       },
       "holds .fxhost-set, which fxhost did not write"},
  };
  for (const Case& c : cases) {
    const std::string folder = TempDir() + c.leaf;
    RemoveLeftOver(c.leaf);
    // Each case begins with a real set of three frames, so its one change is all that can cause
    // the refusal.
    ProcessResult run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                                  " --frames 3 -o \"" + folder + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    c.change(c.leaf);
    // Taken after the change, so that the user's own edit is part of what has to be preserved.
    const FolderContents before = ContentsOf(folder);
    // Two frames instead of three, so a replacement that wrongly went ahead would show in the list
    // of names too.
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 2 -o \"" + folder +
                    "\"");
    EXPECT_EQ(run.exit_code, 2u) << c.leaf << "\n" << run.output;
    EXPECT_NE(run.output.find("-o " + folder + ": " + c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE(ContentsOf(folder) == before) << c.leaf;
    EXPECT_TRUE(SiblingsOf(c.leaf).empty()) << c.leaf;
    for (const auto& [name, file] : before) {
      // The write-protected case leaves a read-only frame. Clearing the attribute on every entry
      // lets a later run remove the folder.
      SetFileAttributesA((folder + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  // A frame the user deleted leaves nothing of theirs to lose: the set is
  // replaced.
  const std::string folder = TempDir() + "own-frame-deleted";
  RemoveLeftOver("own-frame-deleted");
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // A file that is missing differs from one that was changed or added: nothing of the user's would
  // be lost, so the render goes ahead.
  DeleteFileA((folder + "\\frame_001.png").c_str());
  run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 2 -o \"" + folder + "\"");
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(2));
}

// The frames another program wrote under fxhost's names, as FFmpeg's
// frame_%03d.png does, are the user's: refused, all kept.
TEST_F(FxhostTest, AnotherProgramsFramesAreLeftAlone) {
  const std::string leaf = "ffmpeg-frames";
  const std::string folder = TempDir() + leaf;
  RemoveLeftOver(leaf);
  CreateDirectoryA(folder.c_str(), nullptr);
  for (int k = 0; k < 100; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "\\frame_%03d.png", k);
    // The frame number serves as the seed, so each file has its own content and a swap between two
    // of them would be noticed.
    WriteFile(leaf + name, EncodePng(RandomPicture(8, 8, static_cast<uint32_t>(k))));
  }
  const FolderContents before = ContentsOf(folder);
  // Makes sure all 100 files were written before anything is concluded from their being kept.
  ASSERT_EQ(before.size(), 100u);
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"");
  EXPECT_EQ(run.exit_code, 2u) << run.output;
  EXPECT_NE(run.output.find("holds frame_000.png, which fxhost did not write; fxhost replaces "
                            "only a new or empty folder or a frame set of its own"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_TRUE(ContentsOf(folder) == before);
  EXPECT_TRUE(SiblingsOf(leaf).empty());
}

// A write-protected output (mode 0444, a folder 0555) is refused before any
// work, as the shell's > refuses it, and stays as it was: never replaced by
// a writable file.
TEST_F(FxhostTest, AWriteProtectedOutputIsRefused) {
  const std::string out = TempDir() + "protected.png";
  const std::string folder = TempDir() + "protected-set";
  // A protected file left by an earlier run could not be overwritten by the setup below, so both
  // leftovers go first.
  RemoveLeftOver("protected.png");
  RemoveLeftOver("protected-set");
  WriteFile("protected.png", {'m', 'i', 'n', 'e'});
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // Taken before the modes change. The folder's 0555 does not touch the files in it, so their
  // contents and attributes must equal this snapshot at the end.
  const FolderContents set = ContentsOf(folder);
  // Asserted, because without the protection in place the renders would rightly succeed and the
  // test would say nothing.
  ASSERT_TRUE(SetUnixMode("0444", "protected.png", true));
  ASSERT_TRUE(SetUnixMode("0555", "protected-set", true));
  struct Case {
    std::string arguments, message;
  };
  const Case cases[] = {
      {"--progress 0.5 -o \"" + out + "\"",
       "-o " + out + ": is write-protected (read-only); fxhost does not replace it"},
      {"--frames 3 -o \"" + folder + "\"",
       "-o " + folder + ": is write-protected (read-only); fxhost does not replace it"},
  };
  for (const Case& c : cases) {
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " " + c.arguments);
    EXPECT_EQ(run.exit_code, 2u) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  // The frame must have its old bytes and still be read-only: a new file renamed over it could
  // otherwise pass with default permissions.
  EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_TRUE(IsReadOnly(out));
  EXPECT_TRUE(IsReadOnly(folder));
  EXPECT_TRUE(ContentsOf(folder) == set);
  EXPECT_TRUE(SiblingsOf("protected.png").empty());
  EXPECT_TRUE(SiblingsOf("protected-set").empty());
  // Protected things would be in the way of any later cleaning up, so they are removed here rather
  // than left behind.
  RemoveLeftOver("protected.png");
  RemoveLeftOver("protected-set");
}

// Killed half-way, fxhost leaves the old set as it was; the next render
// tidies up what the killed one left beside it.
TEST_F(FxhostTest, AKilledRenderLeavesTheOldSet) {
  const std::string leaf = "interrupted";
  const std::string folder = TempDir() + leaf;
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  std::vector<std::vector<uint8_t>> old_bytes;
  // Stored in the order of FrameSetNames(3), the same list the comparison below goes by.
  for (const std::string& name : FrameSetNames(3))
    old_bytes.push_back(ReadFile(folder + "\\" + name));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(
      StartFxhost("render " + PluginPath() + " --size 640x360 --frames 500 -o \"" + folder + "\"",
                  nul, &process));
  CloseHandle(nul);
  bool started = false;
  // Polls every 50 ms, for up to 60 seconds. Once the third frame is in the temporary folder, the
  // set is certainly begun and, with 500 frames to go, not complete.
  for (int wait = 0; wait < 1200 && !started; ++wait) {
    for (const std::string& sibling : SiblingsOf(leaf)) {
      started = started || Exists(TempDir() + sibling + "\\frame_002.png");
    }
    if (!started) Sleep(50);
  }
  // Ends the process with no chance to clean up. This comes before the assertion on `started`, so
  // the child is stopped in either case.
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  ASSERT_TRUE(started) << "the render never got under way";

  // The old folder must hold its three frames byte for byte, because the new set was being built
  // beside it.
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(3));
  const std::vector<std::string> names = FrameSetNames(3);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(folder + "\\" + names[i]), old_bytes[i]) << names[i];
  }
  // Proves that the killed render did leave something, without which the check for tidying up
  // after the next render would be empty.
  EXPECT_FALSE(SiblingsOf(leaf).empty());

  run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 2 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(2));
  EXPECT_TRUE(SiblingsOf(leaf).empty());
}

// A fresh Wine session hands the first program the same process id again:
// folders named after a process id, as a killed render of another session
// may have left them, are no mark of this render's, and never block it.
TEST_F(FxhostTest, AProcessIdSeenBeforeDoesNotBlockTheFolder) {
  const std::string leaf = "same-pid";
  const std::string folder = TempDir() + leaf;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION process{};
  // Started suspended, so its process id is known before it runs any code and the folders can be
  // planted under exactly that id.
  ASSERT_TRUE(
      StartFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"",
                  nul, &process, CREATE_SUSPENDED));
  CloseHandle(nul);
  // What a render with this process id, killed in another session, left.
  const std::string base = "." + leaf + ".fxhost-" + std::to_string(process.dwProcessId);
  for (const std::string suffix : {".new", ".old"}) {
    CreateDirectoryA((TempDir() + base + suffix).c_str(), nullptr);
    WriteFile(base + suffix + "\\frame_000.png", {1});
  }
  // From here on the render finds both folders already there, with its own process id in their
  // names.
  ResumeThread(process.hThread);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  // Starts at 0, but GetExitCodeProcess overwrites it; a render stopped after the minute gives 9.
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(3));
  // The planted folders are the only siblings left: the render removed its own and did not take
  // these for abandoned work. ".new" sorts before ".old".
  EXPECT_EQ(SiblingsOf(leaf), (std::vector<std::string>{base + ".new", base + ".old"}));
  for (const std::string suffix : {".new", ".old"}) {
    EXPECT_EQ(ReadFile(TempDir() + base + suffix + "\\frame_000.png"), std::vector<uint8_t>{1});
    // Wine hands out the same ids in the next run of these tests too.
    DeleteFileA((TempDir() + base + suffix + "\\frame_000.png").c_str());
    RemoveDirectoryA((TempDir() + base + suffix).c_str());
  }
}

// A render's folders beside the output are its own while it holds their
// lock; once nobody does, the next render removes a half-written set and
// puts back an old set that had not been replaced.
TEST_F(FxhostTest, AbandonedFoldersAreTakenOverUnlessTheirLockIsHeld) {
  const std::string leaf = "abandoned";
  const std::string folder = TempDir() + leaf;
  const std::string base = TempDir() + "." + leaf + ".fxhost-0123456789abcdef";
  const std::string render =
      "render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"";
  // Held by a running process (this one): not touched.
  HANDLE held = CreateFileA((base + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CreateDirectoryA((base + ".new").c_str(), nullptr);
  WriteFile("." + leaf + ".fxhost-0123456789abcdef.new\\frame_000.png", {1});
  ProcessResult run = RunFxhost(render);
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(3));
  const std::string prefix = "." + leaf + ".fxhost-0123456789abcdef";
  // The lock and the half-written folder remain, and the render's own temporary entries are gone.
  EXPECT_EQ(SiblingsOf(leaf), (std::vector<std::string>{prefix + ".lock", prefix + ".new"}));
  std::vector<std::vector<uint8_t>> old_set;
  for (const std::string& name : FrameSetNames(3))
    old_set.push_back(ReadFile(folder + "\\" + name));

  // Its process gone but the lock file left (as when the whole session was
  // killed), with an old set that had been moved aside, and a half-written
  // frame: a render that then fails puts the old set back.
  CloseHandle(held);
  // Recreates the moment between moving the old set aside and putting the new one in place: for
  // now there is no folder under the output's name.
  ASSERT_TRUE(MoveFileA(folder.c_str(), (base + ".old").c_str()));
  WriteFile(prefix + ".new\\.frame_001.png.fxhost-fedcba9876543210.tmp", {2});
  // The 4x4 region is below the plug-in's minimum of 8x8, so this render fails with 2. The old set
  // can therefore only have come back from the abandoned ".old" folder.
  run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                  " --frames 3 --region 0,0,4,4 -o \"" + folder + "\"");
  EXPECT_EQ(run.exit_code, 2u) << run.output;
  EXPECT_NE(run.output.find("refused region 0,0,4,4"), std::string::npos) << run.output;
  EXPECT_TRUE(SiblingsOf(leaf).empty());
  // Asserted, because the loop below reads these files by name and compares them with the saved
  // bytes.
  ASSERT_EQ(FolderEntries(folder), FrameSetNames(3));
  const std::vector<std::string> names = FrameSetNames(3);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(folder + "\\" + names[i]), old_set[i]) << names[i];
  }
}

// Makes `link` a symbolic link to the folder `target` beside it: through
// Windows where it can, else through the Unix `ln` that Wine starts.
bool MakeFolderLink(const std::string& target, const std::string& link) {
  // `target` is a relative name, which is resolved from the folder the link is in. The return
  // value is not used; whether the link exists decides the next step.
  CreateSymbolicLinkA((TempDir() + link).c_str(), target.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (Exists(TempDir() + link)) return true;
  return StartInTempDir("Z:\\bin\\ln -s " + target + " " + link) &&
         WaitFor([&] { return Exists(TempDir() + link); });
}

// -o LINK, a link to a folder of frames: the frames go through the link into
// the folder it leads to, and the link stays.
TEST_F(FxhostTest, ALinkToAFolderIsWrittenThrough) {
  const std::string real = TempDir() + "linked-real";
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 4 -o \"" + real + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // Where neither way makes a link, the test is skipped instead of failing, since that says
  // nothing about fxhost.
  if (!MakeFolderLink("linked-real", "linked")) GTEST_SKIP() << "no symbolic links here";
  const std::string link = TempDir() + "linked";
  // Goes from 4 frames to 2 and then to 3, so the set shrinks and grows, and the second round
  // shows that the link survived the first.
  for (int frames : {2, 3}) {
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames " +
                    std::to_string(frames) + " -o \"" + link + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    // Read under the real name and under the link. If the link had been replaced by a folder, the
    // real one would still hold the earlier set.
    EXPECT_EQ(FolderEntries(real), FrameSetNames(frames));
    EXPECT_EQ(FolderEntries(link), FrameSetNames(frames)) << "the link leads to the new set";
    EXPECT_TRUE(SiblingsOf("linked").empty());
    EXPECT_TRUE(SiblingsOf("linked-real").empty());
    Picture last;
    // A single digit is appended to "frame_00", which holds for sets of up to ten frames.
    ASSERT_TRUE(Load(real + "\\frame_00" + std::to_string(frames - 1) + ".png", &last));
    EXPECT_EQ(last.rgb, b_.rgb);
  }
}

// --- Help and version --------------------------------------------------------

TEST(FxhostHelp, EveryCommandExplainsItsOptions) {
  struct Case {
    std::string arguments;
    std::vector<std::string> mentions;
  };
  // The expected texts are fragments, so the wording around them may change. Those with a newline
  // also fix the line breaks, as in the examples meant to be copied.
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
    for (const std::string& mention : c.mentions) {
      EXPECT_NE(run.output.find(mention), std::string::npos)
          << c.arguments << " should mention " << mention << "\n"
          << run.output;
    }
  }
  // Calling fxhost without a command is an error, unlike asking for help, but it still shows the
  // usage.
  const ProcessResult bare = RunFxhost("");
  EXPECT_EQ(bare.exit_code, 2u);
  EXPECT_NE(bare.output.find("usage:"), std::string::npos);
}

TEST(FxhostHelp, VersionNamesFxhostAndThePlugin) {
  // Both forms must print the plug-in's version, also the one that names no DLL.
  for (const std::string& arguments : {std::string("--version"), "--version " + PluginPath()}) {
    const ProcessResult run = RunFxhost(arguments);
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    // Position 0 means that the output starts with this line. DIAMOND_VERSION is a string literal
    // that the compiler joins with its neighbours.
    EXPECT_EQ(run.output.find("fxhost " DIAMOND_VERSION "\n"), 0u) << run.output;
    EXPECT_NE(run.output.find(": file version 3.0.0.0, product version 3.0\n"), std::string::npos)
        << run.output;
  }
}

// --- selftest ----------------------------------------------------------------

std::string TestPlugin(const std::string& name) {
  // Gives the path of a DLL beside the test program, quoted for a command line like PluginPath()
  // but built anew on each call.
  return "\"" + wintest::ModuleDirectory() + name + "\"";
}

size_t CountLines(const std::string& text, const std::string& start) {
  size_t count = 0;
  // Counts occurrences anywhere in the text, so a caller that means whole lines has to choose a
  // text that appears once in each. `start` must not be empty: the search moves on by its length.
  for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size()) ++count;
  return count;
}

TEST(FxhostSelftest, PassesOnThePlugin) {
  const ProcessResult run = RunFxhost("selftest " + PluginPath());
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  // Checks the fixed parts of the summary and skips the numbers between them, which may depend on
  // the CPU.
  EXPECT_NE(run.output.find("fxhost selftest: all "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("renders match the test model ("), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("this CPU's kernel tiers: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(", C; each chosen"), std::string::npos) << run.output;
  EXPECT_EQ(CountLines(run.output, "FAIL"), 0u) << run.output;
}

TEST(FxhostSelftest, FailsOnAPluginThatIsOffByOne) {
  const ProcessResult run = RunFxhost("selftest " + TestPlugin("wrong_plugin_always.dll"));
  EXPECT_EQ(run.exit_code, 1u) << run.output;
  EXPECT_NE(run.output.find("renders differ from the test model"), std::string::npos) << run.output;
  // A single failure would be too little: the wrong plug-in is off in the in-between frames
  // throughout, so more than 100 jobs must be reported.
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
  // Every failing job has to name tier C. A DLL kept loaded from one tier to the next would show
  // failures under another tier or miss those of this one.
  EXPECT_EQ(CountLines(run.output, ", tier C: "), failures) << run.output;
}

// Run under LC_ALL=zh_TW.Big5 (code page 950) by CTest, and in the C locale.
TEST(FxhostInfo, PrintsTheTextsAsUtf8) {
  const ProcessResult run = RunFxhost("info " + PluginPath());
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("host words:  1 0 0 0 0 0 0 0 40"), std::string::npos) << run.output;
  // The texts are compared as UTF-8 bytes only when the process runs with code page 950. Under any
  // other code page the output must instead mention the locale setting to use.
  if (GetACP() == 950) {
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
    EXPECT_NE(run.output.find("LC_ALL=zh_TW.Big5"), std::string::npos) << run.output;
  }
}

// --- Several frames at once ----------------------------------------------------

// --threads draws frames through the DLL at the same time: every file of the
// set is the one-thread set's, and the model's, at thread counts that split
// the 7 frames evenly, unevenly and into one batch.
TEST_F(FxhostTest, ThreadsRenderTheSameSet) {
  // The set drawn without --threads is the reference for all the others.
  const std::string one = TempDir() + "threads-1";
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 7 -o \"" + one + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  // With 7 frames, 2 and 3 leave a remainder, 7 gives each thread one frame, and 16 is the highest
  // count allowed and more than there are frames.
  for (int threads : {2, 3, 7, 16}) {
    const std::string folder = TempDir() + "threads-" + std::to_string(threads);
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 7 --threads " +
                    std::to_string(threads) + " -o \"" + folder + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_EQ(FolderEntries(folder), FrameSetNames(7)) << threads;
    for (int k = 0; k < 7; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", k);
      Picture got, alone;
      ASSERT_TRUE(Load(folder + "\\" + name, &got)) << name;
      ASSERT_TRUE(Load(one + "\\" + name, &alone)) << name;
      EXPECT_EQ(got.rgb, alone.rgb) << threads << " threads, " << name;
      // Seven frames have six steps, so frame k is at k / 6. The division is done in double and
      // rounded to float once: frame 3 gives exactly 0.5.
      const float progress = static_cast<float>(k / 6.0);
      EXPECT_EQ(got.rgb, ModelFrame(a_, b_, progress, 0, 0, kWidth, kHeight).rgb)
          << threads << " threads, " << name;
    }
    // The contact sheet is put together from all the frames, so a frame in the wrong place would
    // show here as well.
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
  // Holds the quotes already, so the cases append it without adding any.
  const std::string folder = "\"" + TempDir() + "never-threads\"";
  // 0 and 17 lie just outside the allowed range of 1 to 16. A negative number is reported as out
  // of range too, while a word gets a message of its own.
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
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  // Checked once after all the cases, since none of them may create the folder.
  EXPECT_FALSE(Exists(TempDir() + "never-threads"));
}

}  // namespace
