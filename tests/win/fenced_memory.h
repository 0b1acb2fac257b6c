// SPDX-License-Identifier: MIT
#pragma once

// Buffers with an inaccessible page right before their first byte and right
// after their last byte, so that any read or write outside them faults.

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace wintest {

enum class FencePlacement {
  kFlushWithStart,  // the first byte follows the leading fence directly
  kFlushWithEnd,    // the last byte is followed directly by the trailing fence
};

class FencedBuffer {
 public:
  FencedBuffer(size_t size, FencePlacement placement) : size_(size) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t inner_pages = (size + page - 1) / page;
    total_ = (inner_pages + 2) * page;
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_, page, PAGE_NOACCESS, &old);
    VirtualProtect(base_ + total_ - page, page, PAGE_NOACCESS, &old);
    data_ =
        placement == FencePlacement::kFlushWithStart ? base_ + page : base_ + total_ - page - size;
  }
  ~FencedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  FencedBuffer(const FencedBuffer&) = delete;
  FencedBuffer& operator=(const FencedBuffer&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  uint8_t* leading_fence() { return data_ - 1; }
  uint8_t* trailing_fence() { return data_ + size_; }
  bool starts_against_fence() const { return static_cast<size_t>(data_ - base_) == PageSize(); }
  bool ends_against_fence() const {
    return static_cast<size_t>(base_ + total_ - (data_ + size_)) == PageSize();
  }

 private:
  static size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  size_t size_;
  size_t total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace wintest
