// SPDX-License-Identifier: MIT
#pragma once

// Calls a two-argument cdecl export with the stack misaligned by 0, 4, 8 or
// 12 bytes, as a host built with Microsoft's compiler may leave it, and
// records how far the callee moved the stack pointer (0 for cdecl).

#include <cstdint>

extern "C" {
extern int32_t g_thunk_stack_delta;
int32_t CallWithStackOffset(void* function, uint32_t first, void* second, uint32_t misalign);
}

#if defined(__GNUC__) && defined(__i386__)
#define DIAMOND_HAS_STACK_THUNK 1
#endif
