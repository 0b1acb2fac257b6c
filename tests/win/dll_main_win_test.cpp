// DllMain itself, linked into the test program and called with every reason.
#include <gtest/gtest.h>

#include "module_instance.h"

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

}  // namespace
