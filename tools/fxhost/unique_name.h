// SPDX-License-Identifier: MIT
#pragma once

// Names no other fxhost uses at the same time, and locks that say whether the
// fxhost that made a name still runs. A lock is a file held open and shared
// with no one; the system closes it, and so deletes it, when its process ends
// in any way, a kill included.

#include <windows.h>

#include <cstddef>
#include <string>

namespace fxhost {

constexpr size_t kUniqueIdLength = 16;

// kUniqueIdLength lower-case hex digits, from the clock, the process and a
// counter; a caller that needs a name nobody else holds creates it
// exclusively and asks again when it exists.
std::wstring UniqueId();

// True for text UniqueId could have made.
bool IsUniqueId(const std::wstring& text);

// Creates the lock file `path` for this process, or returns
// INVALID_HANDLE_VALUE when it exists.
HANDLE CreateLock(const std::wstring& path);

// Takes over the lock file `path` (creating it when it is gone) unless a
// running process holds it; INVALID_HANDLE_VALUE when one does.
HANDLE TakeOverLock(const std::wstring& path);

// Closes a lock, which deletes its file.
void ReleaseLock(HANDLE lock);

}  // namespace fxhost
