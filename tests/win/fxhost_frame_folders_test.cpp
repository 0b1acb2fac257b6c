// SPDX-License-Identifier: MIT
// fxhost writes a set of frames into a folder: only a set of its own is
// replaced, and a killed or concurrent run leaves the folder whole.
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

// --- Frame folders -----------------------------------------------------------

TEST_F(FxhostTest, ASmallerSetReplacesTheWholeOldOne) {
  const std::string folder = TempDir() + "replaced";
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 6 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(6));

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
  const std::string folder = TempDir().substr(0, TempDir().size() - 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.c_str(), &startup, &process)) {
    return false;
  }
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
  for (int wait = 0; wait < 400; ++wait) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// chmod MODE LEAF, for a folder's mode, which Wine's SetFileAttributes
// does not change; whether the folder then reads as write-protected or not,
// as wanted.
bool SetUnixMode(const std::string& mode, const std::string& leaf, bool read_only) {
  return StartInTempDir("Z:\\bin\\chmod " + mode + " " + leaf) &&
         WaitFor([&] { return IsReadOnly(TempDir() + leaf) == read_only; });
}

// Removes a folder and all in it, write-protected files and folders too.
void RemoveTree(const std::string& path) {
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
        SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(entry.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

// Removes what an earlier run of these tests left under `leaf` in the
// test's folder: Wine hands out the same process ids, and so the same
// folder, again.
void RemoveLeftOver(const std::string& leaf) {
  const std::string path = TempDir() + leaf;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
  RemoveTree(path);
}

// Every file of a folder, by name, with its bytes and whether it is read-only.
struct FolderFile {
  std::vector<uint8_t> bytes;
  bool read_only;
  bool operator==(const FolderFile& other) const {
    return bytes == other.bytes && read_only == other.read_only;
  }
};
using FolderContents = std::vector<std::pair<std::string, FolderFile>>;

FolderContents ContentsOf(const std::string& folder) {
  FolderContents contents;
  for (const std::string& name : FolderEntries(folder)) {
    const std::string path = folder + "\\" + name;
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
    ProcessResult run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                                  " --frames 3 -o \"" + folder + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    c.change(c.leaf);
    const FolderContents before = ContentsOf(folder);
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 2 -o \"" + folder +
                    "\"");
    EXPECT_EQ(run.exit_code, 2u) << c.leaf << "\n" << run.output;
    EXPECT_NE(run.output.find("-o " + folder + ": " + c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_TRUE(ContentsOf(folder) == before) << c.leaf;
    EXPECT_TRUE(SiblingsOf(c.leaf).empty()) << c.leaf;
    for (const auto& [name, file] : before) {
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
    WriteFile(leaf + name, EncodePng(RandomPicture(8, 8, static_cast<uint32_t>(k))));
  }
  const FolderContents before = ContentsOf(folder);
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
  RemoveLeftOver("protected.png");
  RemoveLeftOver("protected-set");
  WriteFile("protected.png", {'m', 'i', 'n', 'e'});
  ProcessResult run =
      RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames 3 -o \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  const FolderContents set = ContentsOf(folder);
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
  EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_TRUE(IsReadOnly(out));
  EXPECT_TRUE(IsReadOnly(folder));
  EXPECT_TRUE(ContentsOf(folder) == set);
  EXPECT_TRUE(SiblingsOf("protected.png").empty());
  EXPECT_TRUE(SiblingsOf("protected-set").empty());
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
  for (int wait = 0; wait < 1200 && !started; ++wait) {
    for (const std::string& sibling : SiblingsOf(leaf)) {
      started = started || Exists(TempDir() + sibling + "\\frame_002.png");
    }
    if (!started) Sleep(50);
  }
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  ASSERT_TRUE(started) << "the render never got under way";

  EXPECT_EQ(FolderEntries(folder), FrameSetNames(3));
  const std::vector<std::string> names = FrameSetNames(3);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(folder + "\\" + names[i]), old_bytes[i]) << names[i];
  }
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
  ResumeThread(process.hThread);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FolderEntries(folder), FrameSetNames(3));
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
  EXPECT_EQ(SiblingsOf(leaf), (std::vector<std::string>{prefix + ".lock", prefix + ".new"}));
  std::vector<std::vector<uint8_t>> old_set;
  for (const std::string& name : FrameSetNames(3))
    old_set.push_back(ReadFile(folder + "\\" + name));

  // Its process gone but the lock file left (as when the whole session was
  // killed), with an old set that had been moved aside, and a half-written
  // frame: a render that then fails puts the old set back.
  CloseHandle(held);
  ASSERT_TRUE(MoveFileA(folder.c_str(), (base + ".old").c_str()));
  WriteFile(prefix + ".new\\.frame_001.png.fxhost-fedcba9876543210.tmp", {2});
  run = RunFxhost("render " + PluginPath() + " " + Pictures() +
                  " --frames 3 --region 0,0,4,4 -o \"" + folder + "\"");
  EXPECT_EQ(run.exit_code, 2u) << run.output;
  EXPECT_NE(run.output.find("refused region 0,0,4,4"), std::string::npos) << run.output;
  EXPECT_TRUE(SiblingsOf(leaf).empty());
  ASSERT_EQ(FolderEntries(folder), FrameSetNames(3));
  const std::vector<std::string> names = FrameSetNames(3);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(folder + "\\" + names[i]), old_set[i]) << names[i];
  }
}

// Makes `link` a symbolic link to the folder `target` beside it: through
// Windows where it can, else through the Unix `ln` that Wine starts.
bool MakeFolderLink(const std::string& target, const std::string& link) {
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
  if (!MakeFolderLink("linked-real", "linked")) GTEST_SKIP() << "no symbolic links here";
  const std::string link = TempDir() + "linked";
  for (int frames : {2, 3}) {
    run = RunFxhost("render " + PluginPath() + " " + Pictures() + " --frames " +
                    std::to_string(frames) + " -o \"" + link + "\"");
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_EQ(FolderEntries(real), FrameSetNames(frames));
    EXPECT_EQ(FolderEntries(link), FrameSetNames(frames)) << "the link leads to the new set";
    EXPECT_TRUE(SiblingsOf("linked").empty());
    EXPECT_TRUE(SiblingsOf("linked-real").empty());
    Picture last;
    ASSERT_TRUE(Load(real + "\\frame_00" + std::to_string(frames - 1) + ".png", &last));
    EXPECT_EQ(last.rgb, b_.rgb);
  }
}

}  // namespace
