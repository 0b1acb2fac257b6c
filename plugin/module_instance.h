// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

// Set once on process attach, before either export can run; read-only after.
extern HINSTANCE g_hInst;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
