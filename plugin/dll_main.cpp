#include <windows.h>

#include "module_instance.h"

HINSTANCE g_hInst = nullptr;

// Keeps the instance handle for LoadStringA; never refuses to load.
// C linkage: the C runtime's DLL start-up calls it by this name.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) g_hInst = instance;
  return TRUE;
}
