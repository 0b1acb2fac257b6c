// SPDX-License-Identifier: MIT
#pragma once

// Loads the plug-in the way a host does: LoadLibrary on the DLL beside the
// test program, then GetProcAddress by name and by ordinal.

#include <windows.h>

#include <string>

#include "plugin_exports.h"

namespace wintest {

inline std::string ModuleDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path);
  return directory.substr(0, directory.find_last_of("\\/") + 1);
}

inline HMODULE Plugin() {
  static HMODULE module = LoadLibraryA((ModuleDirectory() + "diamondfade.dll").c_str());
  return module;
}

inline ApplyEffectFunction ApplyEffect() {
  return reinterpret_cast<ApplyEffectFunction>(
      reinterpret_cast<void*>(GetProcAddress(Plugin(), "vxDLLApplyEffect")));
}

inline GetEffInfoFunction GetEffInfo() {
  return reinterpret_cast<GetEffInfoFunction>(
      reinterpret_cast<void*>(GetProcAddress(Plugin(), "vxDLLGetEffInfo")));
}

}  // namespace wintest
