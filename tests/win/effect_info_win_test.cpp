// SPDX-License-Identifier: MIT
// vxDLLGetEffInfo and the resources, through the real DLL: the record the
// host passes, the texts in the process's ANSI code page, and the string and
// version resources as Windows itself reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fenced_memory.h"
#include "host_records.h"
#include "plugin_loader.h"

namespace {

constexpr uint8_t kUnwritten = 0xCC;

// The UTF-16 texts of the string table.
const wchar_t kEffectName[] = L"\u947D\u77F3 A-\u7BE9\u9078";
const wchar_t kCategory[] = L"\u7BE9\u9078";
const wchar_t kDescription[] =
    L"Vb \u4EE5\u540C\u5FC3\u947D\u77F3\u6DE1\u5165\u756B\u683C\u4E2D\u3002";
const wchar_t kFileDescription[] = L"\u6548\u679C\u5916\u639B\u5F0F DLL";

std::string ToAnsi(const wchar_t* text) {
  char buffer[512] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

// A 268-byte record whose last byte sits against an inaccessible page, so a
// write past byte 267 faults.
class FencedRecord {
 public:
  FencedRecord() : buffer_(kEffInfoSize, wintest::FencePlacement::kFlushWithEnd) {
    std::memset(buffer_.data(), kUnwritten, kEffInfoSize);
  }
  uint8_t* get() { return buffer_.data(); }

 private:
  wintest::FencedBuffer buffer_;
};

int32_t WordAt(const uint8_t* record, size_t offset) {
  int32_t value;
  std::memcpy(&value, record + offset, 4);
  return value;
}

// The field holds the text, a NUL, and the host's bytes after it.
void ExpectTextField(const uint8_t* record, size_t offset, size_t size, const std::string& text,
                     const char* field) {
  ASSERT_LT(text.size(), size) << field;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + offset)), text) << field;
  for (size_t i = offset + text.size() + 1; i < offset + size; ++i) {
    EXPECT_EQ(record[i], kUnwritten) << field << ": byte " << i << " written past the NUL";
  }
}

TEST(EffectInfo, FillsTheRecordAndNothingElse) {
  FencedRecord fenced;
  uint8_t* record = fenced.get();
  ASSERT_EQ(wintest::GetEffInfo()(record), 1);

  const size_t untouched[][2] = {{25, 45}, {194, 196}, {224, 248}, {252, 264}};
  for (const auto& range : untouched) {
    for (size_t i = range[0]; i < range[1]; ++i) EXPECT_EQ(record[i], kUnwritten) << "byte " << i;
  }
  for (const EffInfoHostWord& word : kEffInfoHostWords) {
    EXPECT_EQ(WordAt(record, word.offset), word.value) << "host word at " << word.offset;
  }
  ExpectTextField(record, kEffInfoCategory, kEffInfoCategorySize, ToAnsi(kCategory), "szCategory");
  ExpectTextField(record, kEffInfoEffectName, kEffInfoEffectNameSize, ToAnsi(kEffectName),
                  "szEffectName");
  ExpectTextField(record, kEffInfoDescription, kEffInfoDescriptionSize, ToAnsi(kDescription),
                  "szDescription");
}

// The test runs once in the default locale and once as a Big5 process; the
// texts must be what the platform's own conversion gives in either.
TEST(EffectInfo, TextsInTheAnsiCodePage) {
  const char* expected_acp = std::getenv("DIAMOND_EXPECT_ACP");
  if (expected_acp != nullptr) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected_acp)));
  }
  FencedRecord fenced;
  ASSERT_EQ(wintest::GetEffInfo()(fenced.get()), 1);
  const char* record = reinterpret_cast<const char*>(fenced.get());
  const std::string name = record + kEffInfoEffectName;
  const std::string category = record + kEffInfoCategory;
  const std::string description = record + kEffInfoDescription;
  EXPECT_EQ(name, ToAnsi(kEffectName));
  EXPECT_EQ(category, ToAnsi(kCategory));
  EXPECT_EQ(description, ToAnsi(kDescription));
  if (GetACP() == 950) {
    EXPECT_EQ(name.size(), 11u);
    EXPECT_EQ(category.size(), 4u);
    EXPECT_EQ(description.size(), 25u);
  }
  if (GetACP() == 1252) {  // one "?" per character the code page lacks
    EXPECT_EQ(name.size(), 7u);
    EXPECT_EQ(category.size(), 2u);
    EXPECT_EQ(description.size(), 14u);
  }
}

TEST(EffectInfo, NullRecordAndRepeatedCalls) {
  EXPECT_EQ(wintest::GetEffInfo()(nullptr), 1);
  FencedRecord first, second;
  ASSERT_EQ(wintest::GetEffInfo()(first.get()), 1);
  ASSERT_EQ(wintest::GetEffInfo()(second.get()), 1);
  ASSERT_EQ(wintest::GetEffInfo()(second.get()), 1);
  EXPECT_EQ(std::memcmp(first.get(), second.get(), kEffInfoSize), 0);
}

// Thread attach and detach reach DllMain through the real entry; the instance
// handle must survive them, or the texts would no longer load.
TEST(EffectInfo, ThreadAttachAndDetachKeepTheInstance) {
  ASSERT_NE(wintest::Plugin(), nullptr);
  std::thread([] {}).join();
  std::thread([] {}).join();
  FencedRecord fenced;
  ASSERT_EQ(wintest::GetEffInfo()(fenced.get()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fenced.get()) + kEffInfoCategory),
            ToAnsi(kCategory));
}

TEST(Resources, StringTableInTraditionalChinese) {
  HMODULE module = wintest::Plugin();
  const WORD chinese_taiwan = 0x0404;
  // Strings 96..111 share block 7.
  EXPECT_NE(
      FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(101 / 16 + 1), chinese_taiwan),
      nullptr);
  EXPECT_NE(FindResourceExW(module, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), chinese_taiwan),
            nullptr);
  struct Case {
    UINT id;
    const wchar_t* text;
  };
  for (const Case& c : {Case{101, kEffectName}, Case{102, kCategory}, Case{103, kDescription}}) {
    wchar_t buffer[256] = {};
    ASSERT_GT(LoadStringW(module, c.id, buffer, 256), 0) << c.id;
    EXPECT_EQ(std::wstring(buffer), std::wstring(c.text)) << c.id;
  }
}

std::wstring VersionString(const std::vector<uint8_t>& block, const wchar_t* name) {
  std::wstring path = std::wstring(L"\\StringFileInfo\\080404E4\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr) return L"";
  return static_cast<const wchar_t*>(value);
}

// The numbers are fixed, not the release version: a release 3.1.2 still
// carries 3.0.0.0 and "3.0".
TEST(Resources, VersionResource) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(wintest::Plugin(), path, MAX_PATH);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x10001u);
  EXPECT_EQ(fixed->dwFileType, 2u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 0x04E4);

  EXPECT_EQ(VersionString(block, L"FileDescription"), kFileDescription);
  EXPECT_EQ(VersionString(block, L"FileVersion"), L"3.0");
  EXPECT_EQ(VersionString(block, L"ProductVersion"), L"3.0");
  for (const wchar_t* name :
       {L"CompanyName", L"InternalName", L"OriginalFilename", L"ProductName"}) {
    EXPECT_FALSE(VersionString(block, name).empty()) << "missing";
  }
  EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"diamondfade.dll");
}

}  // namespace
