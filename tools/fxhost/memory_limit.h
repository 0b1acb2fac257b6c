// SPDX-License-Identifier: MIT
#pragma once

// How much fxhost can hold, and the one error for anything beyond it.
//
// fxhost is a 32-bit program linked without /LARGEADDRESSAWARE, as a 32-bit
// editor is, so it has 2 GiB of address space on every Windows (only a
// large-address-aware program gets 4 GiB, and only under 64-bit Windows).
// The program, its DLLs, the heaps and the stacks take their share and split
// the rest into ranges: under Wine the largest free range is about 600 MiB,
// and all of them add up to about 2 GiB. That space decides the limit.
//
// Every large buffer fxhost makes is sized by one frame, so the limit is a
// number of pixels a frame. The most memory per pixel goes to the worst
// picture stb_image reads, a 16-bit RGBA PNG of incompressible data: its
// IDAT bytes in one buffer that grows by doubling, the inflated rows and the
// 16-bit image, all at once, beside the picture read before it (rendering
// then needs less: two source DIBs, the destination, the picture to write and
// the encoder's buffers). At 2^24 pixels (4096 x 4096) that picture loads
// and renders, its largest buffers 256 MiB; at 2^25 it runs out of address
// space under Wine although an 8-bit one still fits. So 2^24 is the limit:
// every picture fxhost reads fits, whatever its encoding. It is checked
// against the header before anything is allocated, and an allocation that
// fails all the same is reported as the same error.

#include <cstdint>
#include <string>

namespace fxhost {

constexpr int64_t kMaxFramePixels = int64_t{1} << 24;  // 4096 x 4096

// The limit and what decides it, for messages and help.
std::string MemoryLimitText();

// Throws HostError naming `what` when a width x height frame is over the limit.
void CheckFramePixels(int64_t width, int64_t height, const std::string& what);

// An allocation failed: the same one-line error as a frame over the limit.
[[noreturn]] void ThrowOutOfMemory(const std::string& what);

}  // namespace fxhost
