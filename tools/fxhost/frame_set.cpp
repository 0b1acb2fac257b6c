// SPDX-License-Identifier: MIT
#include "frame_set.h"

#include <windows.h>

#include <algorithm>

#include "crc32.h"
#include "host_error.h"
#include "pictures.h"
#include "plugin_host.h"
#include "unique_name.h"

namespace fxhost {

namespace {

const wchar_t kStagingSuffix[] = L".new";
const wchar_t kRetiredSuffix[] = L".old";
const wchar_t kLockSuffix[] = L".lock";
// The record of a set: what fxhost wrote into the folder, each file's name,
// size and CRC-32. It is how fxhost proves that a folder's files are its own.
const wchar_t kRecordName[] = L".fxhost-set";
const char kRecordHeading[] = "fxhost frame set 1";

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

// Every entry of a folder but . and .., with whether it is a folder itself
// and whether it is write-protected.
struct Entry {
  std::wstring name;
  bool is_folder;
  bool read_only;
};

std::vector<Entry> ListFolder(const std::wstring& folder) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // In name order, so that a refusal names the same file every time.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool IsRecordName(const std::wstring& name) {
  return name == kRecordName;
}

std::string RecordText(const std::vector<RecordedFile>& files) {
  std::string text = std::string(kRecordHeading) + "\n";
  for (const RecordedFile& file : files) {
    text += std::to_string(file.size) + " " + std::to_string(file.crc) + " " +
            Utf8FromWide(file.name) + "\n";
  }
  return text;
}

// A record's bytes; false when it cannot be read, or is longer than the
// record of any set fxhost writes (1000 frames take about 40 KB).
bool ReadRecordFile(const std::wstring& path, std::string* bytes) {
  constexpr size_t kLongestRecord = size_t{1} << 20;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0;
    if (!ok || got == 0) break;
    bytes->append(buffer, got);
    ok = bytes->size() <= kLongestRecord;
    if (!ok) break;
  }
  CloseHandle(file);
  return ok;
}

// The files a folder's record lists; false when it has none, or one fxhost
// could not have written.
bool ReadRecord(const std::wstring& folder, std::vector<RecordedFile>* files) {
  std::string text;
  if (!ReadRecordFile(folder + L"\\" + kRecordName, &text)) return false;
  const std::string heading = std::string(kRecordHeading) + "\n";
  if (text.compare(0, heading.size(), heading) != 0) return false;
  for (size_t at = heading.size(); at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    const std::string size = line.substr(0, first),
                      crc = line.substr(first + 1, second - first - 1);
    const std::wstring name = WideFromUtf8(line.substr(second + 1));
    if (size.empty() || size.size() > 12 || crc.empty() || crc.size() > 10 ||
        size.find_first_not_of("0123456789") != std::string::npos ||
        crc.find_first_not_of("0123456789") != std::string::npos || !IsFrameSetFileName(name)) {
      return false;
    }
    files->push_back({name, std::stoull(size), static_cast<uint32_t>(std::stoull(crc))});
  }
  return true;
}

// Whether a file's size and the CRC-32 of its bytes are those its record
// keeps: the file is as fxhost wrote it.
bool FileMatches(const std::wstring& path, const RecordedFile& recorded) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> buffer(1 << 16);
  Crc32 crc;
  uint64_t size = 0;
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    ok = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0;
    if (!ok || got == 0) break;
    crc.Add(buffer.data(), got);
    size += got;
  }
  CloseHandle(file);
  return ok && size == recorded.size && crc.Value() == recorded.crc;
}

// Why a folder is not one fxhost may replace, naming the first entry that
// shows it; empty when the folder is empty or holds a set of fxhost's own,
// unchanged, as its record lists it.
std::string UnprovenEntry(const std::wstring& folder) {
  const std::vector<Entry> entries = ListFolder(folder);
  std::vector<RecordedFile> recorded;
  const bool has_record = ReadRecord(folder, &recorded);
  for (const Entry& entry : entries) {
    const std::string name = Utf8FromWide(entry.name);
    if (entry.read_only) return name + " is write-protected";
    if (has_record && !entry.is_folder && IsRecordName(entry.name)) continue;
    const auto listed =
        std::find_if(recorded.begin(), recorded.end(),
                     [&](const RecordedFile& file) { return file.name == entry.name; });
    if (entry.is_folder || listed == recorded.end()) {
      return "holds " + name + ", which fxhost did not write";
    }
    if (!FileMatches(folder + L"\\" + entry.name, *listed)) {
      return name + " has changed since fxhost wrote it";
    }
  }
  return {};
}

// Deletes fxhost's own files and then the folder, if nothing else is left.
void RemoveSetFolder(const std::wstring& folder) {
  for (const Entry& entry : ListFolder(folder)) {
    if (!entry.is_folder && (IsFrameSetFileName(entry.name) || IsRecordName(entry.name))) {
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

bool IsDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// A temporary file SavePicture left in a set folder it was killed in.
bool IsPictureTemporary(const std::wstring& name) {
  return name.size() > 1 && name[0] == L'.' && EndsWith(name, L".tmp") &&
         name.find(L".fxhost-") != std::wstring::npos;
}

// A new set's folder is this render's own, by its unique name: whatever
// fxhost wrote into it goes, its own temporary files included.
void RemoveStagingFolder(const std::wstring& folder) {
  for (const Entry& entry : ListFolder(folder)) {
    if (!entry.is_folder && (IsFrameSetFileName(entry.name) || IsRecordName(entry.name) ||
                             IsPictureTemporary(entry.name))) {
      DeleteFileW((folder + L"\\" + entry.name).c_str());
    }
  }
  RemoveDirectoryW(folder.c_str());
}

// Where a folder really is, when its name is a link: the link's target.
std::wstring FinalPath(const std::wstring& folder) {
  const HANDLE handle =
      CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return folder;
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (length == 0 || length >= path.size()) return folder;
  path.resize(length);
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
  full.resize(written);
  return full;
}

bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void SplitLeaf(const std::wstring& path, std::wstring* parent, std::wstring* leaf) {
  size_t leaf_start = path.size();
  while (leaf_start > 0 && !IsSeparator(path[leaf_start - 1])) --leaf_start;
  *parent = path.substr(0, leaf_start);
  *leaf = path.substr(leaf_start);
}

}  // namespace

bool IsFrameSetFileName(const std::wstring& name) {
  if (name == L"contact-sheet.png") return true;
  const std::wstring prefix = L"frame_", suffix = L".png";
  if (name.size() < prefix.size() + 3 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, suffix)) return false;
  return IsDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

FrameSetWriter::FrameSetWriter(const std::string& folder) : shown_(folder) {
  folder_ = WideFromUtf8(folder);
  while (folder_.size() > 1 && (folder_.back() == L'/' || folder_.back() == L'\\')) {
    folder_.pop_back();
  }
  std::wstring parent, leaf;
  SplitLeaf(folder_, &parent, &leaf);
  if (leaf.empty() || leaf == L"." || leaf == L"..") {
    throw HostError("-o " + shown_ +
                    ": name a folder of its own for the frames (fxhost replaces it as a whole)");
  }
  if (!IsDirectory(parent.empty() ? L"." : parent)) {
    throw HostError(shown_ + ": the output folder cannot be created (no folder " +
                    Utf8FromWide(parent) + ")");
  }
  if (Exists(folder_) && !IsDirectory(folder_)) {
    throw HostError("-o " + shown_ + ": is a file; --frames writes a folder of frames");
  }
  // Renaming a link would move the link, not the frames it leads to: the set
  // replaces the folder at the link's end instead.
  if (IsDirectory(folder_)) {
    const std::wstring target = FinalPath(folder_);
    if (!SamePathIgnoringCase(target, FullPath(folder_))) {
      folder_ = target;
      SplitLeaf(folder_, &parent, &leaf);
    }
  }
  parent_ = parent;
  name_prefix_ = L"." + leaf + L".fxhost-";
  TakeOverAbandonedFolders();
  if (IsDirectory(folder_)) {
    if ((GetFileAttributesW(folder_.c_str()) & FILE_ATTRIBUTE_READONLY) != 0) {
      throw HostError("-o " + shown_ +
                      ": is write-protected (read-only); fxhost does not replace it: make it "
                      "writable or name another folder");
    }
    const std::string unproven = UnprovenEntry(folder_);
    if (!unproven.empty()) {
      throw HostError("-o " + shown_ + ": " + unproven +
                      "; fxhost replaces only a new or empty folder or a frame set of its own, "
                      "unchanged, as its .fxhost-set record lists it");
    }
  }
  ClaimUniqueName();
}

FrameSetWriter::~FrameSetWriter() {
  if (staging_made_ && !committed_) RemoveStagingFolder(staging_);
  ReleaseLock(lock_);
}

// The lock comes first: a folder that carries the name is then never seen
// without its lock held.
void FrameSetWriter::ClaimUniqueName() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring base = parent_ + name_prefix_ + UniqueId();
    lock_ = CreateLock(base + kLockSuffix);
    if (lock_ != INVALID_HANDLE_VALUE) {
      staging_ = base + kStagingSuffix;
      retired_ = base + kRetiredSuffix;
      if (!Exists(staging_) && !Exists(retired_)) return;
      ReleaseLock(lock_);
      lock_ = INVALID_HANDLE_VALUE;
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  throw HostError(shown_ + ": the output folder cannot be created (cannot write in " +
                  Utf8FromWide(parent_.empty() ? L"." : parent_) + ")");
}

// Folders of renders that were killed: a half-written set is removed; an old
// set whose replacement had not yet moved in goes back into place.
void FrameSetWriter::TakeOverAbandonedFolders() const {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((parent_ + name_prefix_ + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> ids;
  do {
    const std::wstring name = found.cFileName;
    const size_t id_end = name_prefix_.size() + kUniqueIdLength;
    if (name.size() <= id_end) continue;
    const std::wstring id = name.substr(name_prefix_.size(), kUniqueIdLength);
    const std::wstring suffix = name.substr(id_end);
    if (IsUniqueId(id) &&
        (suffix == kStagingSuffix || suffix == kRetiredSuffix || suffix == kLockSuffix)) {
      ids.push_back(id);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);

  for (size_t i = 0; i < ids.size(); ++i) {
    if (std::find(ids.begin(), ids.begin() + i, ids[i]) != ids.begin() + i) continue;
    const std::wstring base = parent_ + name_prefix_ + ids[i];
    const HANDLE lock = TakeOverLock(base + kLockSuffix);
    if (lock == INVALID_HANDLE_VALUE) continue;  // its render still runs
    const std::wstring staging = base + kStagingSuffix, retired = base + kRetiredSuffix;
    if (IsDirectory(staging)) RemoveStagingFolder(staging);
    if (IsDirectory(retired) && !(!Exists(folder_) && RenameFolder(retired, folder_))) {
      RemoveSetFolder(retired);
    }
    ReleaseLock(lock);
  }
}

void FrameSetWriter::Save(const std::string& name, const RgbPicture& picture) {
  if (!staging_made_) {
    if (!CreateDirectoryW(staging_.c_str(), nullptr)) {
      throw HostError(shown_ + ": the output folder cannot be created (cannot make " +
                      Utf8FromWide(staging_) + ")");
    }
    staging_made_ = true;
  }
  const SavedFile saved =
      SavePicture(Utf8FromWide(staging_) + "\\" + name, picture, OutputFormat::kPng);
  written_.push_back({WideFromUtf8(name), saved.size, saved.crc});
}

void FrameSetWriter::WriteRecord() const {
  const std::string text = RecordText(written_);
  const std::wstring path = staging_ + L"\\" + kRecordName;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD wrote = 0;
  const bool written =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
      wrote == text.size() && FlushFileBuffers(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!written) throw HostError(Utf8FromWide(path) + ": cannot be written");
}

void FrameSetWriter::Commit() {
  WriteRecord();
  const bool replacing = IsDirectory(folder_);
  if (replacing) {
    const std::string unproven = UnprovenEntry(folder_);
    if (!unproven.empty()) {
      throw HostError("-o " + shown_ + ": " + unproven +
                      " (seen when the new set was done); the new frames are not put in place");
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
