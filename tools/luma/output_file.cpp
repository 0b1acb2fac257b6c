// SPDX-License-Identifier: MIT
#include "output_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

#include <cstdio>
#include <vector>

namespace {

const char kTemporaryLeaf[] = ".diamondfade-luma-";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

// The system's words for the last error, on one line.
std::string LastErrorText() {
  const DWORD code = GetLastError();
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.')) {
    line.pop_back();
  }
  return line.empty() ? "error " + std::to_string(code) : line;
}

}  // namespace

OutputFile::~OutputFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
  if (!temporary_.empty()) DeleteFileW(Wide(temporary_).c_str());
}

std::string OutputFile::Open(const std::string& path) {
  path_ = path;
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "is a folder";
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return "is write-protected (read-only); diamondfade-luma does not replace it: make it "
             "writable or name another file";
    }
  }
  const std::string base = FolderOf(path) + "\\" + kTemporaryLeaf;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char id[16];
    std::snprintf(
        id, sizeof id, "%06lx",
        (GetTickCount() ^ (GetCurrentProcessId() << 8) ^ (attempt * 2654435761u)) & 0xFFFFFFul);
    const std::string name = base + id;
    const HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = file;
      temporary_ = name;
      return {};
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return LastErrorText();
}

bool OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size < (1u << 24) ? size : (1u << 24));
    DWORD wrote = 0;
    if (!WriteFile(handle_, data, chunk, &wrote, nullptr) || wrote != chunk) {
      error_ = LastErrorText();
      return false;
    }
    data += chunk;
    size -= chunk;
  }
  return true;
}

std::string OutputFile::Commit() {
  const bool flushed = FlushFileBuffers(handle_) != 0;
  const std::string flush_error = flushed ? "" : LastErrorText();
  CloseHandle(handle_);
  handle_ = nullptr;
  if (!flushed) return flush_error;
  if (!MoveFileExW(Wide(temporary_).c_str(), Wide(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastErrorText();
  }
  temporary_.clear();
  return {};
}

#else

namespace {

std::string ErrnoText() {
  return std::strerror(errno);
}

// As many links in a row as the kernel follows (its ELOOP limit).
constexpr int kMostLinksInARow = 40;

// Where a link leads, so that the file there is replaced and the link kept.
// The links are followed one by one, as open() follows them, so that a link
// to a file not made yet leads to the name the file is made at (realpath
// fails there). Empty, with errno set, for a loop of links.
std::string ThroughLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMostLinksInARow; ++hop) {
    struct stat link;
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    std::vector<char> target(4096 + 1);
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return current;
    const std::string leads_to(target.data(), static_cast<size_t>(length));
    // A relative target is read from the link's own folder.
    current = leads_to[0] == '/' ? leads_to : FolderOf(current) + "/" + leads_to;
  }
  errno = ELOOP;
  return {};
}

// What a file that is neither a regular file nor a folder is, in words.
const char* SpecialFileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

unsigned NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

// The temporary file of the one output being written, for the signal
// handler: a run stopped by Ctrl-C, a hang-up or a kill's SIGTERM removes it
// before it ends as the signal would end it. Only unlink, signal and raise
// are called there, all safe in a handler.
char g_temporary_to_remove[8192];
volatile sig_atomic_t g_temporary_set = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryAndStop(int number) {
  if (g_temporary_set) unlink(g_temporary_to_remove);
  signal(number, SIG_DFL);
  raise(number);
}

void RemoveTemporaryOnStop(const std::string& name) {
  if (name.size() >= sizeof g_temporary_to_remove) return;  // the folder cannot hold it anyway
  std::memcpy(g_temporary_to_remove, name.c_str(), name.size() + 1);
  g_temporary_set = 1;
  for (int number : kStopSignals) {
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
    if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

void KeepTemporaryOnStop() {
  g_temporary_set = 0;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  KeepTemporaryOnStop();
}

std::string OutputFile::Open(const std::string& path) {
  path_ = ThroughLinks(path);
  if (path_.empty()) return ErrnoText();
  struct stat existing;
  if (stat(path_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return "is a folder";
    // A pipe's reader would wait for ever for a map renamed over the pipe;
    // a device is no file to keep a map in.
    if (!S_ISREG(existing.st_mode)) {
      return std::string("is ") + SpecialFileKind(existing.st_mode) +
             ", not a file; diamondfade-luma writes a map only into a file: name one";
    }
    // Root may write anything; a file with no write bit at all is still
    // meant to be kept.
    if (access(path_.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(existing.st_mode & 07777));
      return std::string("is write-protected (mode ") + mode +
             "); diamondfade-luma does not replace it: make it writable or name another file";
    }
    mode_ = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return ErrnoText();
  } else {
    mode_ = NewFileMode();
  }
  // A name the folder cannot hold has been refused by stat above
  // (ENAMETOOLONG), before any work.
  const std::string folder = FolderOf(path_);
  std::string name = folder + "/" + kTemporaryLeaf + "XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  fd_ = mkstemp(buffer.data());
  if (fd_ < 0) return ErrnoText();
  temporary_ = buffer.data();
  RemoveTemporaryOnStop(temporary_);
  return {};
}

bool OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd_, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? ErrnoText() : "nothing was written";
      return false;
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

std::string OutputFile::Commit() {
  if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0 || fsync(fd_) != 0) {
    const std::string why = ErrnoText();
    return why;
  }
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return ErrnoText();
  // A stop between the rename and the next line finds no file by the
  // temporary name any more: the output is whole and stays.
  if (rename(temporary_.c_str(), path_.c_str()) != 0) return ErrnoText();
  KeepTemporaryOnStop();
  temporary_.clear();
  return {};
}

#endif
