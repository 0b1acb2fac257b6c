// SPDX-License-Identifier: MIT
#include <windows.h>

#include "kernel_mask.h"
#include "module_instance.h"

HINSTANCE g_hInst = nullptr;

// Keeps the instance handle for LoadStringA and chooses the row kernel before
// either export can run; never refuses to load.
// C linkage: the C runtime's DLL start-up calls it by this name.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hInst = instance;
    ChooseRowKernelFromEnvironment();
  }
  return TRUE;
}
