// SPDX-License-Identifier: MIT
// DllMain itself, linked into the test program and called with every reason.
#include <gtest/gtest.h>

#include <cstring>

#include "diamond/kernels.h"
#include "module_instance.h"

using diamond::ChosenRowKernel;
using diamond::DetectCpuFeatures;
using diamond::kCpuSse2;
using diamond::RowKernel;
using diamond::UsableRowKernels;

namespace {

TEST(DllMain, KeepsTheInstanceOnProcessAttachOnly) {
  HINSTANCE attached = reinterpret_cast<HINSTANCE>(0x10000000);
  HINSTANCE other = reinterpret_cast<HINSTANCE>(0x20000000);
  EXPECT_EQ(DllMain(attached, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(g_hInst, attached);
  for (DWORD reason :
       {DWORD{DLL_PROCESS_DETACH}, DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}}) {
    EXPECT_EQ(DllMain(other, reason, nullptr), TRUE) << reason;
    EXPECT_EQ(g_hInst, attached) << reason;
  }
}

// A host may set the mask just before it loads the plug-in: the C runtime's
// copy of the environment would not see it, so the module reads Win32's.
TEST(DllMain, ChoosesTheRowKernelWithoutTheDisabledInstructionSets) {
  ASSERT_TRUE(SetEnvironmentVariableA("DIAMONDFADE_DISABLE", "all"));
  DllMain(g_hInst, DLL_PROCESS_ATTACH, nullptr);
  EXPECT_STREQ(ChosenRowKernel().name, "C");
  ASSERT_TRUE(SetEnvironmentVariableA("DIAMONDFADE_DISABLE", "avx2, ssse3"));
  DllMain(g_hInst, DLL_PROCESS_ATTACH, nullptr);
  const bool has_sse2 = (DetectCpuFeatures() & kCpuSse2) != 0;
  EXPECT_STREQ(ChosenRowKernel().name, has_sse2 ? "SSE2" : "C");
  ASSERT_TRUE(SetEnvironmentVariableA("DIAMONDFADE_DISABLE", nullptr));
  DllMain(g_hInst, DLL_PROCESS_ATTACH, nullptr);
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  EXPECT_STREQ(ChosenRowKernel().name, kernels[count - 1].name);
}

}  // namespace
