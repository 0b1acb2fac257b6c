// fxhost as a user runs it: a child process with pictures on disk, its exit
// status, its messages and the PNG files it leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "diamond_model.h"
#include "plugin_loader.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace {

struct ProcessResult {
  DWORD exit_code = 0;
  std::string output;  // stdout and stderr together
};

ProcessResult RunFxhost(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 0);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + wintest::ModuleDirectory() + "fxhost.exe\" " + arguments;
  ProcessResult result;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    result.exit_code = 0xFFFFFFFF;
    return result;
  }
  CloseHandle(write_end);
  char buffer[4096];
  DWORD got = 0;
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

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top-down
};

Picture RandomPicture(int width, int height, uint32_t seed) {
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  std::mt19937 random(seed);
  for (auto& byte : picture.rgb) byte = static_cast<uint8_t>(random());
  return picture;
}

std::string TempDir() {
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
  stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                 picture.width * 3);
  return path;
}

bool Load(const std::string& path, Picture* picture) {
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &picture->width, &picture->height, &channels, 3);
  if (pixels == nullptr) return false;
  picture->rgb.assign(pixels, pixels + static_cast<size_t>(picture->width) * picture->height * 3);
  stbi_image_free(pixels);
  return true;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The editor's layout: bottom-up rows of BGR, padded to 4 bytes.
std::vector<uint8_t> BottomUpBgr(const Picture& picture) {
  const int stride = model::Stride(picture.width);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * picture.height, 0);
  for (int line = 0; line < picture.height; ++line) {
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        bits[(picture.height - 1 - line) * stride + 3 * x + c] =
            picture.rgb[(line * picture.width + x) * 3 + (2 - c)];
      }
    }
  }
  return bits;
}

Picture TopDownRgb(const std::vector<uint8_t>& bits, int width, int height) {
  const int stride = model::Stride(width);
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int line = 0; line < height; ++line) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        picture.rgb[(line * width + x) * 3 + (2 - c)] =
            bits[(height - 1 - line) * stride + 3 * x + c];
      }
    }
  }
  return picture;
}

const std::string& PluginPath() {
  static const std::string path = "\"" + wintest::ModuleDirectory() + "diamondfade.dll\"";
  return path;
}

class FxhostTest : public testing::Test {
 protected:
  static constexpr int kWidth = 333, kHeight = 221;
  void SetUp() override {
    a_ = RandomPicture(kWidth, kHeight, 1);
    b_ = RandomPicture(kWidth, kHeight, 2);
    a_path_ = Save(a_, "a.png");
    b_path_ = Save(b_, "b.png");
  }
  std::string Pictures() const { return "\"" + a_path_ + "\" \"" + b_path_ + "\""; }

  Picture a_, b_;
  std::string a_path_, b_path_;
};

// Region given in picture coordinates; the model works in memory rows.
Picture ModelFrame(const Picture& a, const Picture& b, float progress, int x, int y, int w, int h) {
  std::vector<uint8_t> bits_a = BottomUpBgr(a), bits_b = BottomUpBgr(b);
  std::vector<uint8_t> dest = bits_a;
  model::ApplyEffect(dest.data(), bits_a.data(), bits_b.data(), a.width, progress, x,
                     a.height - (y + h), w, h);
  return TopDownRgb(dest, a.width, a.height);
}

TEST_F(FxhostTest, RenderedFrameIsThePluginsBytes) {
  for (float progress : {0.3f, 0.5f, 0.77f}) {
    const std::string out = TempDir() + "frame.png";
    const ProcessResult run =
        RunFxhost("render " + PluginPath() + " " + Pictures() + " --progress " +
                  std::to_string(progress) + " -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    Picture got;
    ASSERT_TRUE(Load(out, &got));
    const float sent = static_cast<float>(std::strtod(std::to_string(progress).c_str(), nullptr));
    const Picture expected = ModelFrame(a_, b_, sent, 0, 0, kWidth, kHeight);
    EXPECT_EQ(got.rgb, expected.rgb) << progress;
  }
}

TEST_F(FxhostTest, RegionIsInPictureCoordinates) {
  const std::string out = TempDir() + "region.png";
  const ProcessResult run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                                      " --progress 0.6 --region 10,20,100,50 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.rgb, ModelFrame(a_, b_, 0.6f, 10, 20, 100, 50).rgb);
}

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
  ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + a_path_ + "\" \"" + small +
                                "\" --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("small.png is 100x60; scaled to"), std::string::npos) << run.output;
  Picture got;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.width, kWidth);
  EXPECT_EQ(got.height, kHeight);

  run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                  " --size 64x40 --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  ASSERT_TRUE(Load(out, &got));
  EXPECT_EQ(got.width, 64);
  EXPECT_EQ(got.height, 40);
}

TEST_F(FxhostTest, BadInputExitsTwoWithItsMessage) {
  const std::string out = TempDir() + "never.png";
  const std::string not_a_picture = TempDir() + "not-a-picture.png";
  FILE* file = std::fopen(not_a_picture.c_str(), "wb");
  std::fputs("hello", file);
  std::fclose(file);
  const std::string kernel32 = "C:\\windows\\system32\\kernel32.dll";
  struct Case {
    std::string arguments, message;
  };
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
      {"render " + PluginPath() + " " + Pictures() + " --progress 1.5 -o \"" + out + "\"",
       "--progress: '1.5' is not a number from 0 to 1"},
      {"render " + PluginPath() + " " + Pictures() + " --progress nan -o \"" + out + "\"",
       "--progress: 'nan'"},
      {"render " + PluginPath() + " " + Pictures() + " --frames 4 -o \"" + a_path_ + "\\sub\"",
       "the output folder cannot be created"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunFxhost(c.arguments);
    EXPECT_EQ(run.exit_code, 2u) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_FALSE(Exists(out)) << c.arguments;
    EXPECT_FALSE(Exists(out + ".part")) << c.arguments;
  }
}

// Run under LC_ALL=zh_TW.Big5 (code page 950) by CTest, and in the C locale.
TEST(FxhostInfo, PrintsTheTextsAsUtf8) {
  const ProcessResult run = RunFxhost("info " + PluginPath());
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("host words:  1 0 0 0 0 0 0 0 40"), std::string::npos) << run.output;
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

}  // namespace
