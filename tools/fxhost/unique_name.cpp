// SPDX-License-Identifier: MIT
#include "unique_name.h"

#include <cstdint>

namespace fxhost {

namespace {

// Makes 64-bit ids as text and opens lock files whose unshared handle is the lock. Both ways to
// take a lock use the same open and differ in the disposition: CREATE_NEW refuses a file that
// exists, while OPEN_ALWAYS also accepts one, so there the zero share mode is what turns a second
// holder away.
HANDLE OpenLock(const std::wstring& path, DWORD disposition) {
  // No sharing at all: while one process holds it, every other open fails
  // with a sharing violation.
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

uint64_t Mix(uint64_t value) {  // splitmix64's finaliser: every input bit moves every output bit
  value ^= value >> 30;
  value *= 0xBF58476D1CE4E5B9ull;
  value ^= value >> 27;
  value *= 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

}  // namespace

std::wstring UniqueId() {
  static uint64_t counter = 0;
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The counter gives two calls different input even when both clocks read the same.
  uint64_t value = Mix(static_cast<uint64_t>(ticks.QuadPart) ^ Mix(++counter));
  value = Mix(value ^ (uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime));
  value = Mix(value ^ GetCurrentProcessId());
  wchar_t text[kUniqueIdLength + 1];
  // Filled from the last digit back, four bits a step: a value ending in 0xA3 gives text ending in
  // "a3".
  for (int i = kUniqueIdLength - 1; i >= 0; --i, value >>= 4)
    text[i] = L"0123456789abcdef"[value & 15];
  text[kUniqueIdLength] = L'\0';
  return text;
}

bool IsUniqueId(const std::wstring& text) {
  if (text.size() != kUniqueIdLength) return false;
  for (wchar_t c : text) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

HANDLE CreateLock(const std::wstring& path) {
  return OpenLock(path, CREATE_NEW);
}

HANDLE TakeOverLock(const std::wstring& path) {
  return OpenLock(path, OPEN_ALWAYS);
}

void ReleaseLock(HANDLE lock) {
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
}

}  // namespace fxhost
