// SPDX-License-Identifier: MIT
#include "frame_set.h"

#include <windows.h>

#include "host_error.h"
#include "pictures.h"
#include "plugin_host.h"

namespace fxhost {

namespace {

const wchar_t kStagingSuffix[] = L".new";
const wchar_t kRetiredSuffix[] = L".old";

bool IsSeparator(wchar_t c) {
  return c == L'/' || c == L'\\' || c == L':';
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every entry of a folder but . and .., with whether it is a folder itself.
struct Entry {
  std::wstring name;
  bool is_folder;
};

std::vector<Entry> ListFolder(const std::wstring& folder) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// The first entry fxhost did not write, or an empty name.
std::wstring FirstForeignEntry(const std::wstring& folder) {
  for (const Entry& entry : ListFolder(folder)) {
    if (entry.is_folder || !IsFrameSetFileName(entry.name)) return entry.name;
  }
  return {};
}

// Deletes fxhost's own files and then the folder, if nothing else is left.
void RemoveSetFolder(const std::wstring& folder) {
  for (const Entry& entry : ListFolder(folder)) {
    if (!entry.is_folder && IsFrameSetFileName(entry.name)) {
      DeleteFileW((folder + L"\\" + entry.name).c_str());
    }
  }
  RemoveDirectoryW(folder.c_str());
}

// A folder that was just listed or written may still be held open for a
// moment by a virus scanner or an indexer; renaming it then fails at once.
bool RenameFolder(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (MoveFileW(from.c_str(), to.c_str())) return true;
    if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(50);
  }
  return false;
}

bool ProcessIsRunning(DWORD id) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

bool IsDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

}  // namespace

bool IsFrameSetFileName(const std::wstring& name) {
  std::wstring base = name;
  if (EndsWith(base, L".part")) base.resize(base.size() - 5);
  if (base == L"contact-sheet.png") return true;
  const std::wstring prefix = L"frame_", suffix = L".png";
  if (base.size() < prefix.size() + 3 + suffix.size()) return false;
  if (base.compare(0, prefix.size(), prefix) != 0 || !EndsWith(base, suffix)) return false;
  return IsDigits(base.substr(prefix.size(), base.size() - prefix.size() - suffix.size()));
}

FrameSetWriter::FrameSetWriter(const std::string& folder) : shown_(folder) {
  folder_ = WideFromUtf8(folder);
  while (folder_.size() > 1 && (folder_.back() == L'/' || folder_.back() == L'\\')) {
    folder_.pop_back();
  }
  size_t leaf_start = folder_.size();
  while (leaf_start > 0 && !IsSeparator(folder_[leaf_start - 1])) --leaf_start;
  const std::wstring parent = folder_.substr(0, leaf_start);
  const std::wstring leaf = folder_.substr(leaf_start);
  if (leaf.empty() || leaf == L"." || leaf == L"..") {
    throw HostError("-o " + shown_ +
                    ": name a folder of its own for the frames (fxhost replaces it as a whole)");
  }
  parent_ = parent;
  name_prefix_ = L"." + leaf + L".fxhost-";
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  staging_ = parent_ + name_prefix_ + id + kStagingSuffix;
  retired_ = parent_ + name_prefix_ + id + kRetiredSuffix;

  if (!IsDirectory(parent.empty() ? L"." : parent)) {
    throw HostError(shown_ + ": the output folder cannot be created (no folder " +
                    Utf8FromWide(parent) + ")");
  }
  if (Exists(folder_) && !IsDirectory(folder_)) {
    throw HostError("-o " + shown_ + ": is a file; --frames writes a folder of frames");
  }
  RemoveStaleFolders();
  const std::wstring foreign = IsDirectory(folder_) ? FirstForeignEntry(folder_) : L"";
  if (!foreign.empty()) {
    throw HostError("-o " + shown_ + ": holds " + Utf8FromWide(foreign) +
                    ", which fxhost did not write; it replaces only a new or empty folder or "
                    "one of its own frame sets");
  }
}

FrameSetWriter::~FrameSetWriter() {
  if (staging_made_ && !committed_) RemoveSetFolder(staging_);
}

// Folders of fxhost runs that were killed: a half-written set is removed; an
// old set whose replacement had not yet moved in goes back into place.
void FrameSetWriter::RemoveStaleFolders() const {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((parent_ + name_prefix_ + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);

  for (const std::wstring& name : names) {
    const bool staging = EndsWith(name, kStagingSuffix), retired = EndsWith(name, kRetiredSuffix);
    if ((!staging && !retired) || name.size() < name_prefix_.size() + 4) continue;
    const std::wstring id = name.substr(name_prefix_.size(), name.size() - name_prefix_.size() - 4);
    if (!IsDigits(id)) continue;
    const DWORD process = static_cast<DWORD>(std::stoul(id));
    if (process == GetCurrentProcessId() || ProcessIsRunning(process)) continue;
    const std::wstring path = parent_ + name;
    if (retired && !Exists(folder_) && RenameFolder(path, folder_)) continue;
    RemoveSetFolder(path);
  }
}

void FrameSetWriter::Save(const std::string& name, const RgbPicture& picture) {
  if (!staging_made_) {
    if (!CreateDirectoryW(staging_.c_str(), nullptr)) {
      throw HostError(shown_ + ": the output folder cannot be created (no room for " +
                      Utf8FromWide(staging_) + ")");
    }
    staging_made_ = true;
  }
  SavePicture(Utf8FromWide(staging_) + "\\" + name, picture, OutputFormat::kPng);
}

void FrameSetWriter::Commit() {
  const bool replacing = IsDirectory(folder_);
  if (replacing) {
    const std::wstring foreign = FirstForeignEntry(folder_);
    if (!foreign.empty()) {
      throw HostError("-o " + shown_ + ": " + Utf8FromWide(foreign) +
                      " appeared in it while rendering; the new frames are not put in place");
    }
    if (!RenameFolder(folder_, retired_)) {
      throw HostError(shown_ + ": cannot be replaced (is it open in another program?)");
    }
  }
  if (!RenameFolder(staging_, folder_)) {
    if (replacing) RenameFolder(retired_, folder_);
    throw HostError(shown_ + ": the output folder cannot be created");
  }
  committed_ = true;
  if (replacing) RemoveSetFolder(retired_);
}

}  // namespace fxhost
