// SPDX-License-Identifier: MIT
#pragma once

// A set of frames that appears whole or not at all. fxhost writes the frames
// into a folder of its own beside the output folder and renames it into
// place when the set is complete, so the output folder only ever holds one
// whole set: the old one until the new one is done, then the new one. A
// killed render leaves the output folder as it was.
//
// Each render's folders beside NAME carry a name no other render has,
// ".NAME.fxhost-ID.new" (the new set) and ".NAME.fxhost-ID.old" (the old set
// while the new one moves in), and a lock file ".NAME.fxhost-ID.lock" that
// the render holds open, shared with no one, for as long as it runs. Process
// ids are no owner mark: a fresh Wine session hands out the same ones again.
// A later render into NAME takes over the folders whose lock nobody holds:
// it removes a half-written set and puts back an old set that had not yet
// been replaced.
//
// An output folder that is a link to a folder is written through: the set
// replaces the folder the link leads to, and the link stays as it was.
//
// fxhost never deletes a file it did not write, and a name is no proof: a
// folder of frame_NNN.png files may be FFmpeg's. Each set carries a record,
// ".fxhost-set", of the files fxhost wrote into it (name, size, CRC-32), and
// an output folder is replaced only when it is empty or holds exactly a
// recorded set, each file unchanged and none write-protected. Any other
// folder (no record, a file the record does not list, a listed file changed
// or made read-only, a subfolder) is refused before any work, and again when
// the new set is done, and left as it is. A write-protected folder is
// refused too.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dib_frame.h"

namespace fxhost {

// True for the names of the pictures fxhost writes into a set.
bool IsFrameSetFileName(const std::wstring& name);

// One file of a set, as its record lists it.
struct RecordedFile {
  std::wstring name;
  uint64_t size;
  uint32_t crc;
};

class FrameSetWriter {
 public:
  // Checks the output folder before any work is done: it may be new, empty,
  // or hold an earlier fxhost set. Throws HostError naming it otherwise.
  explicit FrameSetWriter(const std::string& folder);
  // Without Commit, removes the temporary folder and what was written to it.
  ~FrameSetWriter();
  FrameSetWriter(const FrameSetWriter&) = delete;
  FrameSetWriter& operator=(const FrameSetWriter&) = delete;

  // Writes one PNG of the set (a name IsFrameSetFileName accepts).
  void Save(const std::string& name, const RgbPicture& picture);
  // Puts the whole set, with its record, in place of the output folder and
  // its old set.
  void Commit();

 private:
  void TakeOverAbandonedFolders() const;
  void ClaimUniqueName();
  void WriteRecord() const;

  std::string shown_;         // the output folder as the user named it
  std::wstring folder_;       // the folder replaced: the same, or where its link leads
  std::wstring parent_;       // its parent, empty or ending in a separator
  std::wstring name_prefix_;  // ".NAME.fxhost-", then the render's own id
  std::wstring staging_;      // where the new set is written
  std::wstring retired_;      // where the old set goes while the new one moves in
  HANDLE lock_ = INVALID_HANDLE_VALUE;
  std::vector<RecordedFile> written_;  // the files of the new set, for its record
  bool staging_made_ = false;
  bool committed_ = false;
};

}  // namespace fxhost
