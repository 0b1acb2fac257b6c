// SPDX-License-Identifier: MIT
// The built DLL as Windows sees it: its export table and the DLLs it imports,
// read from the PE headers of the loaded image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace {

// An HMODULE is the address the image is mapped at, so the DOS header sits at offset zero and its
// e_lfanew leads to the PE headers.
const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// An RVA counts from the load base, so this holds for the mapped image, not for the raw file. An
// RVA of 0 yields the DOS header, not null.
template <typename T>
const T* AtRva(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(module) + rva);
}

std::string Lower(std::string text) {
  // Taking unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(PluginModule, ExportsExactlyTheHostFunctionsByOrdinal) {
  HMODULE module = wintest::Plugin();
  ASSERT_NE(module, nullptr);
  const IMAGE_DATA_DIRECTORY& directory =
      NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = AtRva<IMAGE_EXPORT_DIRECTORY>(module, directory.VirtualAddress);
  EXPECT_EQ(exports->Base, 1u);

  const DWORD* names = AtRva<DWORD>(module, exports->AddressOfNames);
  const WORD* ordinals = AtRva<WORD>(module, exports->AddressOfNameOrdinals);
  std::vector<std::pair<std::string, DWORD>> found;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    // The ordinal table holds indexes without the base: index 0 with Base 1 is ordinal 1.
    found.emplace_back(AtRva<char>(module, names[i]), ordinals[i] + exports->Base);
  }
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"vxDLLApplyEffect", 1},
      {"vxDLLGetEffInfo", 2},
  };
  // Order counts here; the name table is sorted, so ApplyEffect precedes GetEffInfo.
  EXPECT_EQ(found, expected);
  // This also counts exports without a name and gaps between ordinals, which the loop over names
  // misses.
  EXPECT_EQ(exports->NumberOfFunctions, expected.size());
}

// A clean Windows has none of MinGW's runtime DLLs.
TEST(PluginModule, ImportsOnlySystemDlls) {
  HMODULE module = wintest::Plugin();
  ASSERT_NE(module, nullptr);
  const IMAGE_DATA_DIRECTORY& directory =
      NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(directory.VirtualAddress, 0u);
  const std::set<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
  int count = 0;
  // A zeroed descriptor ends the array, which has no count.
  for (const auto* entry = AtRva<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
       entry->Name != 0; ++entry, ++count) {
    const std::string name = Lower(AtRva<char>(module, entry->Name));
    // Searching back from position 0 can match only a prefix.
    const bool universal_crt = name.rfind("api-ms-win-crt-", 0) == 0;
    EXPECT_TRUE(system.count(name) == 1 || universal_crt) << "imports " << name;
  }
  // An empty table would otherwise pass unchecked.
  EXPECT_GT(count, 0);
}

}  // namespace
