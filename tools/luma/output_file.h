// SPDX-License-Identifier: MIT
#pragma once

// The file diamondfade-luma writes, which appears whole or not at all: the
// bytes go to a temporary file beside it, which is renamed over it once
// complete. Nothing of the user's is lost on the way:
// - an existing file that is write-protected (no write permission, as the
//   shell's > would find; or, run as root, no write bit at all; on Windows
//   the read-only attribute) is refused, never replaced by a writable one;
// - an existing file that is replaced keeps its permission bits;
// - a name that is a link is written through: the file the link leads to is
//   replaced, or made if it is not there yet, and the link stays;
// - a name that is a pipe (FIFO), a socket or a device is refused: a map
//   renamed over a pipe would leave its reader waiting for ever.
// The temporary name is ".diamondfade-luma-XXXXXX" (six letters or digits
// of mkstemp's, or of a counter on Windows): its length does not depend on
// the output's, so it fits wherever the output's name fits; it never
// replaces a file that exists; and, in the same folder, it can be renamed
// over the output in one step. A run stopped by SIGINT, SIGTERM or SIGHUP
// removes it on the way out (on Linux); only a SIGKILL, which no program can
// see, leaves it behind.

#include <cstddef>
#include <cstdint>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless Commit succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks `path` and creates the temporary file. Empty on success; else why
  // not, in words fit for one line ("is write-protected ...", or the
  // system's reason, such as "No such file or directory").
  std::string Open(const std::string& path);
  // False on failure; error() says why.
  bool Write(const uint8_t* data, size_t size);
  // Puts the complete file in place. Empty on success; else why not.
  std::string Commit();

  const std::string& error() const { return error_; }

 private:
  std::string path_;       // the file replaced (where a link leads)
  std::string temporary_;  // empty once renamed or removed
  std::string error_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  unsigned mode_ = 0;  // the permission bits the file gets
#endif
};
