// SPDX-License-Identifier: MIT
#include "pictures.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "crc32.h"
#include "host_error.h"
#include "memory_limit.h"
#include "picture_checks.h"
#include "plugin_host.h"
#include "stb_image.h"
#include "stb_image_resize.h"
#include "stb_image_write.h"
#include "unique_name.h"

namespace fxhost {

namespace {

constexpr int kJpegQuality = 95;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenFile(const std::string& path, const wchar_t* mode) {
  return File(_wfopen(WideFromUtf8(path).c_str(), mode));
}

void AppendToBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  const auto* begin = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

uint8_t Clamp(double value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<uint8_t> Encode(const std::string& path, const RgbPicture& picture,
                            OutputFormat format) {
  std::vector<uint8_t> bytes;
  int ok = 0;
  switch (format) {
    case OutputFormat::kPng:
      ok = stbi_write_png_to_func(AppendToBytes, &bytes, picture.width, picture.height, 3,
                                  picture.pixels.data(), picture.width * 3);
      break;
    case OutputFormat::kJpeg:
      ok = stbi_write_jpg_to_func(AppendToBytes, &bytes, picture.width, picture.height, 3,
                                  picture.pixels.data(), kJpegQuality);
      break;
    case OutputFormat::kBmp:
      ok = stbi_write_bmp_to_func(AppendToBytes, &bytes, picture.width, picture.height, 3,
                                  picture.pixels.data());
      break;
  }
  // The encoders fail only when their own buffers cannot be allocated.
  if (!ok) ThrowOutOfMemory(path);
  return bytes;
}

// Each render writes under a name of its own beside OUT, ".OUT.fxhost-ID.tmp",
// and renames it over OUT when it is whole, so renders onto one OUT at once
// each leave a whole file, and a user's file of any name (frame.png.part) is
// never touched. The temporary file is held open, shared with no one, until
// it has become OUT: one that can be opened was left by a killed render.
const wchar_t kTemporarySuffix[] = L".tmp";

std::wstring TemporaryPrefix(const std::wstring& path) {
  size_t leaf_start = path.size();
  while (leaf_start > 0 && path[leaf_start - 1] != L'/' && path[leaf_start - 1] != L'\\' &&
         path[leaf_start - 1] != L':') {
    --leaf_start;
  }
  return path.substr(0, leaf_start) + L"." + path.substr(leaf_start) + L".fxhost-";
}

// Deletes the temporary files of killed renders onto the same OUT.
void RemoveAbandonedTemporaries(const std::wstring& path) {
  const std::wstring prefix = TemporaryPrefix(path);
  const size_t folder_end = prefix.find_last_of(L"/\\:") + 1;
  const std::wstring leaf_prefix = prefix.substr(folder_end);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((prefix + L"*" + kTemporarySuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> abandoned;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        name.size() == leaf_prefix.size() + kUniqueIdLength + std::wcslen(kTemporarySuffix) &&
        IsUniqueId(name.substr(leaf_prefix.size(), kUniqueIdLength))) {
      abandoned.push_back(prefix.substr(0, folder_end) + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& name : abandoned) {
    // Fails with a sharing violation while its render still holds it.
    const HANDLE file = CreateFileW(name.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
}

HANDLE CreateTemporaryBeside(const std::wstring& path, std::wstring* temporary) {
  const std::wstring base = TemporaryPrefix(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = base + UniqueId() + kTemporarySuffix;
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *temporary = name;
      return file;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, &full[0], nullptr));
  return full;
}

// Renames the open file over `to`, so that it is never seen unheld under its
// temporary name.
bool RenameOpenFile(HANDLE file, const std::wstring& to) {
  const std::wstring target = FullPath(to);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (SetFileInformationByHandle(file, FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size()))) {
      return true;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(25);
  }
  return false;
}

// Another render's rename onto the same OUT, or a virus scanner, may hold it
// for a moment.
bool ReplaceWith(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(25);
  }
  return false;
}

}  // namespace

OutputFormat OutputFormatOf(const std::string& path, const std::string& option) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("/\\");
  const std::string extension =
      dot == std::string::npos || (separator != std::string::npos && dot < separator)
          ? std::string()
          : LowerCase(path.substr(dot));
  if (extension == ".png") return OutputFormat::kPng;
  if (extension == ".jpg" || extension == ".jpeg") return OutputFormat::kJpeg;
  if (extension == ".bmp") return OutputFormat::kBmp;
  throw HostError(option + " " + path + ": " +
                  (extension.empty() ? std::string("no extension")
                                     : "'" + extension + "' is not a picture type fxhost writes") +
                  "; name a .png, .jpg, .jpeg or .bmp file");
}

RgbPicture LoadPicture(const std::string& path) {
  File file = OpenFile(path, L"rb");
  if (!file) throw HostError(path + ": cannot open the picture");
  const PictureType type = SniffPictureType(file.get());
  if (type == PictureType::kOther) {
    throw HostError(path + ": not a picture that can be read (not a PNG, JPEG or BMP file)");
  }
  // Both before anything is decoded: stb_image would fill in what is missing,
  // and allocate whatever size the header claims.
  CheckClaimedSize(file.get(), type, path);
  CheckPictureComplete(file.get(), type, path);
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_file(file.get(), &width, &height, &channels)) {
    throw HostError(path + ": not a picture that can be read (" + stbi_failure_reason() + ")");
  }
  // A BMP whose rows run top-down says so with a negative height; stb_image
  // reads its pixels in the right order but reports the height as stored.
  if (type == PictureType::kBmp && height < 0 && height != INT_MIN) height = -height;
  if (width < 1 || height < 1) {
    throw HostError(path + ": the picture has no pixels (" + std::to_string(width) + "x" +
                    std::to_string(height) + ")");
  }
  CheckFramePixels(width, height, path);
  const std::vector<uint8_t> full_palette =
      type == PictureType::kPng   ? PngWithFullPalette(file.get())
      : type == PictureType::kBmp ? BmpWithFullPalette(file.get())
                                  : std::vector<uint8_t>();
  stbi_uc* pixels =
      full_palette.empty()
          ? stbi_load_from_file(file.get(), &width, &height, &channels, 3)
          : stbi_load_from_memory(full_palette.data(), static_cast<int>(full_palette.size()),
                                  &width, &height, &channels, 3);
  if (pixels == nullptr) {
    const std::string reason = stbi_failure_reason();
    if (reason == "outofmem") ThrowOutOfMemory(path);
    throw HostError(path + ": not a picture that can be read (" + reason + ")");
  }
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  try {
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  stbi_image_free(pixels);
  return picture;
}

void RefuseProtectedFile(const std::string& path, const std::string& option) {
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw HostError(option + " " + path +
                    ": is write-protected (read-only); fxhost does not replace it: make it "
                    "writable or name another file");
  }
}

SavedFile SavePicture(const std::string& path, const RgbPicture& picture, OutputFormat format) {
  const std::vector<uint8_t> bytes = Encode(path, picture, format);
  // Checked again here, when the file is replaced: the rename would replace a
  // file made read-only while the frame was drawn.
  RefuseProtectedFile(path, "-o");
  const std::wstring wide = WideFromUtf8(path);
  RemoveAbandonedTemporaries(wide);
  std::wstring temporary;
  const HANDLE file = CreateTemporaryBeside(wide, &temporary);
  if (file == INVALID_HANDLE_VALUE) throw HostError(path + ": cannot be written");
  bool written = true;
  for (size_t at = 0; written && at < bytes.size();) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1 << 24));
    written = WriteFile(file, bytes.data() + at, chunk, &wrote, nullptr) && wrote == chunk;
    at += wrote;
  }
  written = written && FlushFileBuffers(file);
  const bool renamed = written && RenameOpenFile(file, wide);
  CloseHandle(file);
  // Where renaming an open file is not supported, by name after closing it.
  if (!renamed && (!written || !ReplaceWith(temporary, wide))) {
    DeleteFileW(temporary.c_str());
    throw HostError(path + ": cannot be written");
  }
  Crc32 crc;
  crc.Add(bytes.data(), bytes.size());
  return SavedFile{bytes.size(), crc.Value()};
}

RgbPicture ResizePicture(const RgbPicture& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return picture;
  RgbPicture resized;
  resized.width = width;
  resized.height = height;
  resized.pixels.resize(static_cast<size_t>(width) * height * 3);
  if (!stbir_resize_uint8(picture.pixels.data(), picture.width, picture.height, 0,
                          resized.pixels.data(), width, height, 0, 3)) {
    ThrowOutOfMemory("scaling a picture");
  }
  return resized;
}

RgbPicture BuiltinPictureA(int width, int height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width * 0.35, dy = y - height * 0.45;
      const double rings = 0.5 + 0.5 * std::cos(std::sqrt(dx * dx + dy * dy) / 9.0);
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = Clamp(150 + 100 * rings);
      p[1] = Clamp(60 + 120.0 * y / height + 40 * rings);
      p[2] = Clamp(30 + 40 * rings);
    }
  }
  return picture;
}

RgbPicture BuiltinPictureB(int width, int height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Stripes over a ramp and nothing else: a pattern of B's own (a grid,
      // say) would read as an artefact of the transition's diamonds.
      const bool stripe = ((x + 2 * y) / 24) % 2 == 0;
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = Clamp(30 + 60.0 * x / width);
      p[1] = Clamp(stripe ? 170 : 110);
      p[2] = Clamp(stripe ? 235 : 180);
    }
  }
  return picture;
}

}  // namespace fxhost
