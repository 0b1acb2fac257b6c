// SPDX-License-Identifier: MIT
#pragma once

// Several frames through the plug-in at the same time (--threads). The
// editor may call the plug-in from several threads, each call on a frame of
// its own, so every frame is the DLL's own picture, byte for byte, at any
// number of threads.

#include <functional>

namespace fxhost {

constexpr int kMaxThreads = 16;

// Runs work(0) to work(count - 1) at the same time, slot 0 on the calling
// thread and each other slot on a thread of its own, and returns when all
// are done, throwing the first exception that any of them threw. A slot
// whose thread the system cannot start runs on the calling thread.
void RunAtOnce(int count, const std::function<void(int)>& work);

}  // namespace fxhost
