// SPDX-License-Identifier: MIT
#pragma once

// The two records the host hands the plug-in, with their fixed byte layouts.
// The plug-in reads and writes them only through the byte offsets below; the
// structs are for hosts and tests that build records, and the static_asserts
// tie them to the offsets.

#include <cstddef>
#include <cstdint>
#include <cstring>

// --- EffParams: one frame job (at least 72 bytes, never written) -----------
constexpr size_t kEffParamsSize = 72;
constexpr size_t kEffParamsDestBits = 4;     // pointer: destination pixel array
constexpr size_t kEffParamsFrameHeader = 8;  // pointer: BITMAPINFOHEADER
constexpr size_t kEffParamsSrcABits = 12;    // pointer: source A pixel array
constexpr size_t kEffParamsSrcBBits = 20;    // pointer: source B pixel array
constexpr size_t kEffParamsProgress = 52;    // float, 0.0 to 1.0
constexpr size_t kEffParamsX = 56;           // int32, region
constexpr size_t kEffParamsY = 60;
constexpr size_t kEffParamsWidth = 64;
constexpr size_t kEffParamsHeight = 68;

constexpr size_t kBitmapHeaderWidth = 4;  // biWidth, int32

// The host's frames are 24-bit DIBs: 3 bytes a pixel, each row rounded up
// to a multiple of 4 bytes. In 64-bit so that no biWidth can wrap it.
constexpr int32_t kDibPixelBytes = 3;
constexpr int64_t DibRowBytes(int64_t frame_width) {
  return (frame_width * kDibPixelBytes + 3) / 4 * 4;
}

// --- EffInfo: the effect's description (at least 268 bytes) ----------------
constexpr size_t kEffInfoSize = 268;
constexpr size_t kEffInfoCategory = 0;
constexpr size_t kEffInfoCategorySize = 25;
constexpr size_t kEffInfoEffectName = 45;
constexpr size_t kEffInfoEffectNameSize = 20;
constexpr size_t kEffInfoDescription = 65;
constexpr size_t kEffInfoDescriptionSize = 129;

struct EffInfoHostWord {
  size_t offset;
  int32_t value;
};
// The host reads these words; their meaning is the host's.
constexpr EffInfoHostWord kEffInfoHostWords[] = {
    {196, 1}, {200, 0}, {204, 0}, {208, 0}, {212, 0}, {216, 0}, {220, 0}, {248, 0}, {264, 40},
};
constexpr size_t kEffInfoHostWordCount = sizeof kEffInfoHostWords / sizeof kEffInfoHostWords[0];

// Addresses in the records are 32-bit: the host is a 32-bit process.
struct EffParams {
  uint32_t reserved0;
  uint32_t lpDestBits;
  uint32_t lpbiFrame;
  uint32_t lpSrcABits;
  uint32_t reserved16;
  uint32_t lpSrcBBits;
  uint8_t reserved24[28];
  float fProgress;
  int32_t nX;
  int32_t nY;
  int32_t nWidth;
  int32_t nHeight;
};
static_assert(sizeof(EffParams) == kEffParamsSize, "EffParams layout");
static_assert(offsetof(EffParams, lpDestBits) == kEffParamsDestBits, "EffParams layout");
static_assert(offsetof(EffParams, lpbiFrame) == kEffParamsFrameHeader, "EffParams layout");
static_assert(offsetof(EffParams, lpSrcABits) == kEffParamsSrcABits, "EffParams layout");
static_assert(offsetof(EffParams, lpSrcBBits) == kEffParamsSrcBBits, "EffParams layout");
static_assert(offsetof(EffParams, fProgress) == kEffParamsProgress, "EffParams layout");
static_assert(offsetof(EffParams, nX) == kEffParamsX, "EffParams layout");
static_assert(offsetof(EffParams, nY) == kEffParamsY, "EffParams layout");
static_assert(offsetof(EffParams, nWidth) == kEffParamsWidth, "EffParams layout");
static_assert(offsetof(EffParams, nHeight) == kEffParamsHeight, "EffParams layout");

struct EffInfo {
  char szCategory[25];
  uint8_t reserved25[20];
  char szEffectName[20];
  char szDescription[129];
  uint8_t reserved194[2];
  int32_t hostWords196[7];
  uint8_t reserved224[24];
  int32_t hostWord248;
  uint8_t reserved252[12];
  int32_t hostWord264;
};
static_assert(sizeof(EffInfo) == kEffInfoSize, "EffInfo layout");
static_assert(offsetof(EffInfo, szEffectName) == kEffInfoEffectName, "EffInfo layout");
static_assert(offsetof(EffInfo, szDescription) == kEffInfoDescription, "EffInfo layout");
static_assert(offsetof(EffInfo, hostWords196) == 196, "EffInfo layout");
static_assert(offsetof(EffInfo, hostWord248) == 248, "EffInfo layout");
static_assert(offsetof(EffInfo, hostWord264) == 264, "EffInfo layout");

// Little-endian 32-bit fields at any alignment.
inline uint32_t ReadRecordWord(const void* record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

inline void WriteRecordWord(void* record, size_t offset, uint32_t value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
