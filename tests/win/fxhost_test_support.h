// SPDX-License-Identifier: MIT
#pragma once
// What the fxhost tests share: fxhost started as a child process, pictures
// on disk and the plug-in's frame as the model draws it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace fxhost_test {

struct ProcessResult {
  DWORD exit_code = 0;
  std::string output;  // stdout and stderr together
};

// Starts fxhost with `arguments`, its output and errors to `output`, retrying
// a start that Wine refuses for a moment.
bool StartFxhost(const std::string& arguments, HANDLE output, PROCESS_INFORMATION* process,
                 DWORD flags = 0);
// Runs fxhost to its end and gives its output, CR LF made LF.
ProcessResult RunFxhost(const std::string& arguments);

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top-down
};

Picture RandomPicture(int width, int height, uint32_t seed);
// This test process's own folder for files, ending in a backslash.
std::string TempDir();
// Files in TempDir() (PNG for a picture), and any file's bytes.
std::string Save(const Picture& picture, const std::string& name);
bool Load(const std::string& path, Picture* picture);
bool Exists(const std::string& path);
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
std::vector<uint8_t> EncodePng(const Picture& picture);
// The start of a PE file for another processor.
std::vector<uint8_t> PeHeaderFor(uint16_t machine);
// The editor's layout (bottom-up BGR rows padded to 4 bytes), and back.
std::vector<uint8_t> BottomUpBgr(const Picture& picture);
Picture TopDownRgb(const std::vector<uint8_t>& bits, int width, int height);
// The plug-in beside the test, quoted for a command line.
const std::string& PluginPath();
// The frame of a region (in picture coordinates) as the model draws it.
Picture ModelFrame(const Picture& a, const Picture& b, float progress, int x, int y, int w, int h);
// A folder's entries but . and .., sorted.
std::vector<std::string> FolderEntries(const std::string& folder);
// What fxhost leaves beside an output folder NAME in TempDir().
std::vector<std::string> SiblingsOf(const std::string& leaf);
// The files of a set of `frames` frames fxhost wrote, sorted.
std::vector<std::string> FrameSetNames(int frames);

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

}  // namespace fxhost_test
