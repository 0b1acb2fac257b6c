// SPDX-License-Identifier: MIT
#pragma once

// The plug-in's exports, as a host declares them: cdecl, undecorated names,
// ordinals 1 and 2 (see exports.def).

#include <cstdint>

#if defined(_WIN32)
#define DIAMOND_CDECL __cdecl
#else
#define DIAMOND_CDECL
#endif

extern "C" {
// Renders one frame of the transition. Returns 1, or -100 for a refused job.
int32_t DIAMOND_CDECL vxDLLApplyEffect(uint32_t dwApply, void* lpParams);
// Fills the host's 268-byte EffInfo record. Returns 1.
int32_t DIAMOND_CDECL vxDLLGetEffInfo(void* lpInfo);
}

using ApplyEffectFunction = int32_t(DIAMOND_CDECL*)(uint32_t, void*);
using GetEffInfoFunction = int32_t(DIAMOND_CDECL*)(void*);
