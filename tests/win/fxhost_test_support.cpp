// SPDX-License-Identifier: MIT
#include "fxhost_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "diamond_model.h"
#include "frame_layouts.h"
#include "stb_image.h"
#include "stb_image_write.h"

using diamond::BottomUpRow;

namespace fxhost_test {

// Starts fxhost with `arguments`, its output and errors to `output`. Under
// Wine on a busy machine a process start now and then fails for a moment; a
// few tries keep that from reading as fxhost's own failure.
bool StartFxhost(const std::string& arguments, HANDLE output, PROCESS_INFORMATION* process,
                 DWORD flags) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // This flag makes the three handles below count. Output and errors share one handle, so the
  // caller gets both in a single stream.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  // The program's path is quoted because CreateProcessA gets no separate application name and
  // takes it from the first token; a directory with spaces would otherwise split it.
  std::string command = "\"" + wintest::ModuleDirectory() + "fxhost.exe\" " + arguments;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // There is no wait before the first try, so five failures cost four pauses, 800 ms in all.
    if (attempt > 0) Sleep(200);
    // Handle inheritance has to be TRUE here, or the child could not use the output handle it is
    // given.
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW | flags,
                       nullptr, nullptr, &startup, process)) {
      return true;
    }
  }
  return false;
}

// Runs fxhost to its end and returns its exit code with everything it printed, line ends reduced
// to LF so that tests can count lines. It blocks for as long as the child runs.
ProcessResult RunFxhost(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 0);
  // Both ends of the pipe were created inheritable; the child needs only the write end, so the
  // read end is taken out of inheritance.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION process{};
  ProcessResult result;
  if (!StartFxhost(arguments, write_end, &process)) {
    // A failed start is reported through the result itself, so a test that expects a certain exit
    // code fails with the reason in its output.
    result.exit_code = 0xFFFFFFFF;
    result.output = "CreateProcess failed: error " + std::to_string(GetLastError());
    CloseHandle(read_end);
    CloseHandle(write_end);
    return result;
  }
  // Our copy of the write end must be closed before reading: while it is open the pipe never
  // reports its end, and the loop below would hang.
  CloseHandle(write_end);
  char buffer[4096];
  DWORD got = 0;
  // The pipe is drained before the wait for the process, since a child that fills the pipe blocks
  // until someone reads. The leading :: picks the Win32 call over this namespace's own ReadFile.
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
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

Picture RandomPicture(int width, int height, uint32_t seed) {
  Picture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  // The standard fixes the sequence of mt19937, so a seed gives the same picture on every run.
  std::mt19937 random(seed);
  for (auto& byte : picture.rgb) byte = static_cast<uint8_t>(random());
  return picture;
}

std::string TempDir() {
  // The lambda runs once, on the first call. The process id in the name keeps test processes
  // running at the same time apart, and the trailing backslash lets callers append a file name
  // directly.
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
  // Asking for 3 channels gives RGB whatever the file holds, which is what the size computed below
  // relies on.
  stbi_uc* pixels = stbi_load(path.c_str(), &picture->width, &picture->height, &channels, 3);
  if (pixels == nullptr) return false;
  picture->rgb.assign(pixels, pixels + static_cast<size_t>(picture->width) * picture->height * 3);
  stbi_image_free(pixels);
  return true;
}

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
  // A file that can't be opened reads as empty, so callers can't tell it from one of zero bytes.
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
  // The offset of the PE signature is a 32-bit little-endian field at 0x3C; 0x80 fits its lowest
  // byte and the rest are already zero.
  bytes[0x3C] = 0x80;
  std::memcpy(&bytes[0x80], "PE\0\0", 4);
  std::memcpy(&bytes[0x84], &machine, 2);
  return bytes;
}

// The editor's layout: bottom-up rows of BGR, padded to 4 bytes.
std::vector<uint8_t> BottomUpBgr(const Picture& picture) {
  const int stride = model::Stride(picture.width);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * picture.height, 0);
  for (int line = 0; line < picture.height; ++line) {
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Index 2 - c swaps red and blue: c = 0 stores blue, taken from the third byte of the RGB
        // pixel. The padding keeps the zeros it was filled with.
        bits[BottomUpRow(picture.height, line) * stride + 3 * x + c] =
            picture.rgb[(line * picture.width + x) * 3 + (2 - c)];
      }
    }
  }
  return bits;
}

// The inverse of BottomUpBgr: rows are flipped back, red and blue swapped again and the padding
// dropped.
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
  // The quotes are part of the string, so it goes into a command line as it is but can't be used
  // to open the file.
  static const std::string path = "\"" + wintest::ModuleDirectory() + "diamondfade.dll\"";
  return path;
}

// Region given in picture coordinates; the model works in memory rows.
Picture ModelFrame(const Picture& a, const Picture& b, float progress, int x, int y, int w, int h) {
  std::vector<uint8_t> bits_a = BottomUpBgr(a), bits_b = BottomUpBgr(b);
  std::vector<uint8_t> dest = bits_a;
  // The region's last picture row is its first in memory: with height 48, y = 10 and h = 8 it
  // starts at memory row 30. Only A's width is passed, so both pictures must have the same size.
  model::ApplyEffect(dest.data(), bits_a.data(), bits_b.data(), a.width, progress, x,
                     a.height - (y + h), w, h);
  return TopDownRgb(dest, a.width, a.height);
}

std::vector<uint8_t> EncodePng(const Picture& picture) {
  std::vector<uint8_t> bytes;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // The encoder may deliver its output in several pieces, so each is appended.
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &bytes, picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3);
  return bytes;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  // A folder that doesn't exist gives an empty list, just like an empty one.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// What fxhost leaves beside an output folder NAME: ".NAME.fxhost-*".
std::vector<std::string> SiblingsOf(const std::string& leaf) {
  std::vector<std::string> siblings;
  // The trailing backslash is cut off because FolderEntries adds its own.
  for (const std::string& name : FolderEntries(TempDir().substr(0, TempDir().size() - 1))) {
    // The 9 counts the leading dot and the eight characters of ".fxhost-". A name shorter than the
    // prefix simply compares unequal.
    if (name.compare(0, leaf.size() + 9, "." + leaf + ".fxhost-") == 0) siblings.push_back(name);
  }
  return siblings;
}

// The files of a set fxhost wrote: the frames, the contact sheet and the
// record of them.
std::vector<std::string> FrameSetNames(int frames) {
  std::vector<std::string> names = {"contact-sheet.png", ".fxhost-set"};
  for (int k = 0; k < frames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", k);
    names.push_back(name);
  }
  // Sorted the same way as FolderEntries, so the two lists can be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fxhost_test
