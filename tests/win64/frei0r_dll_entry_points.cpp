// SPDX-License-Identifier: MIT
// The frei0r entry points of the Windows DLL, under the names frei0r.h
// gives them: each call goes to the DLL named by DIAMOND_FREI0R_DLL, loaded
// with LoadLibrary and its f0r_* functions found by name, as Kdenlive's MLT
// for Windows does. The host's tests written against the entry points then
// run against the DLL itself.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <frei0r.h>
}

namespace {

// Wine sees the Linux file system as drive Z:.
std::string NativePath(const char* path) {
  std::string windows = path[0] == '/' ? std::string("Z:") + path : std::string(path);
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

HMODULE Frei0rDll() {
  static const HMODULE dll = [] {
    const char* path = std::getenv("DIAMOND_FREI0R_DLL");
    if (path == nullptr || *path == '\0') {
      std::fprintf(stderr, "DIAMOND_FREI0R_DLL does not name the frei0r DLL\n");
      std::exit(2);
    }
    const HMODULE loaded = LoadLibraryA(NativePath(path).c_str());
    if (loaded == nullptr) {
      std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", path, GetLastError());
      std::exit(2);
    }
    return loaded;
  }();
  return dll;
}

template <typename Function>
Function Entry(Function, const char* name) {
  const FARPROC found = GetProcAddress(Frei0rDll(), name);
  if (found == nullptr) {
    std::fprintf(stderr, "the frei0r DLL does not export %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

// Each entry point found once, on its first call.
#define DIAMOND_DLL_ENTRY(name) static const auto dll_##name = Entry(&name, #name)

extern "C" {

int f0r_init(void) {
  DIAMOND_DLL_ENTRY(f0r_init);
  return dll_f0r_init();
}

void f0r_deinit(void) {
  DIAMOND_DLL_ENTRY(f0r_deinit);
  dll_f0r_deinit();
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  DIAMOND_DLL_ENTRY(f0r_get_plugin_info);
  dll_f0r_get_plugin_info(info);
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  DIAMOND_DLL_ENTRY(f0r_get_param_info);
  dll_f0r_get_param_info(info, param_index);
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  DIAMOND_DLL_ENTRY(f0r_construct);
  return dll_f0r_construct(width, height);
}

void f0r_destruct(f0r_instance_t instance) {
  DIAMOND_DLL_ENTRY(f0r_destruct);
  dll_f0r_destruct(instance);
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  DIAMOND_DLL_ENTRY(f0r_set_param_value);
  dll_f0r_set_param_value(instance, param, param_index);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  DIAMOND_DLL_ENTRY(f0r_get_param_value);
  dll_f0r_get_param_value(instance, param, param_index);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
  DIAMOND_DLL_ENTRY(f0r_update);
  dll_f0r_update(instance, time, inframe, outframe);
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                 const uint32_t* inframe2, const uint32_t* inframe3, uint32_t* outframe) {
  DIAMOND_DLL_ENTRY(f0r_update2);
  dll_f0r_update2(instance, time, inframe1, inframe2, inframe3, outframe);
}

}  // extern "C"
