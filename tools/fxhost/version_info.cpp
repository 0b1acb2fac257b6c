// SPDX-License-Identifier: MIT
// fxhost --version: fxhost's own version and the plug-in's file version, as
// Windows' file Properties dialog shows it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "help.h"
#include "host_error.h"
#include "options.h"
#include "plugin_host.h"

#ifndef DIAMOND_VERSION
#error "DIAMOND_VERSION comes from CMake's project version"
#endif

namespace fxhost {

namespace {

// Prints fxhost's version, then that of a plug-in: the one named on the command line, or
// diamondfade.dll in the program's own directory. The directory keeps its trailing separator, so
// the file name is appended directly. The plug-in's numbers are read from its version resource,
// and a named plug-in that is missing ends in a HostError.
std::wstring ProgramDirectory() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path, length);
  return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

std::string Dotted(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
         std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
}

// "file version 3.0.0.0, product version 3.0", or an empty text when the
// file has no version resource.
std::string VersionText(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  // The pointers VerQueryValueW hands out below point into this block, so it must outlive them.
  std::vector<uint8_t> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
      fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  std::string text = "file version " + Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  struct Translation {
    WORD language, code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  // The product version is optional: when a lookup here fails, the text keeps just the file
  // version.
  if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translations), &translations_size) &&
      translations_size >= sizeof(Translation)) {
    wchar_t key[64];
    // The first translation names the string table, four hex digits each: language 0x0409 and code
    // page 0x04B0 give "040904b0".
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
             translations[0].code_page);
    wchar_t* product = nullptr;
    UINT product_size = 0;
    if (VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&product), &product_size) &&
        product_size > 0) {
      text += ", product version " + Utf8FromWide(product);
    }
  }
  return text;
}

}  // namespace

int RunVersion(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args, "--version", 0);
  if (options.help) return PrintHelp("--version");
  if (options.positional.size() > 1) throw HostError("--version takes at most one plug-in");
  std::printf("fxhost %s\n", DIAMOND_VERSION);
  const bool named = !options.positional.empty();
  const std::wstring path =
      named ? WideFromUtf8(options.positional[0]) : ProgramDirectory() + L"diamondfade.dll";
  const std::string shown = named ? options.positional[0] : "diamondfade.dll beside fxhost.exe";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // A missing file is an error only when the user asked for it; without the default plug-in,
    // fxhost's own version is still a complete answer and the status is 0.
    if (named) throw HostError(shown + ": no such file");
    std::printf("plug-in: no diamondfade.dll beside fxhost.exe (fxhost --version PLUGIN.dll)\n");
    return 0;
  }
  const std::string version = VersionText(path);
  if (version.empty()) throw HostError(shown + ": has no version resource");
  std::printf("%s: %s\n", shown.c_str(), version.c_str());
  return 0;
}

}  // namespace fxhost
