// SPDX-License-Identifier: MIT
// The MSVC-mode check's own fixture: clean as it stands, and with one
// PLANT_... defined, one fault of the kind the check is there to catch.
// tests/msvc_mode/CMakeLists.txt lists the faults and what the check must
// say about each.
#include <cstddef>

#if !defined(_MSC_VER) || !defined(_M_IX86) || defined(__GNUC__)
#error "not parsed as Microsoft's 32-bit x86 compiler"
#endif

#if defined(_MSC_VER)
#include <intrin.h>
#elif defined(__GNUC__)
// Only GCC reads this branch, so the check leaves it alone.
#include <cpuid.h>
__attribute__((unused)) static int gcc_only = 0;
#endif

namespace {

struct Pair {
  int first, second;
};

// offsetof is __builtin_offsetof under clang's headers: theirs, not ours.
constexpr std::size_t kSecondAt = offsetof(Pair, second);

int HighestLeaf() {
  int regs[4];
#if defined(PLANT_MSVC_BRANCH_ERROR)
  __cpuidex(regs, 0);  // one argument short
#else
  __cpuidex(regs, 0, 0);
#endif
  return regs[0] + static_cast<int>(kSecondAt);
}

#if defined(PLANT_ATTRIBUTE)
__attribute__((always_inline)) inline int Twice(int x) {
  return 2 * x;
}
#elif defined(PLANT_ATTRIBUTE_THROUGH_MACRO)
#define PLANTED_INLINE __attribute__((always_inline))
PLANTED_INLINE inline int Twice(int x) {
  return 2 * x;
}
#elif defined(PLANT_GNU_NAMESPACED_ATTRIBUTE)
[[gnu::always_inline]] inline int Twice(int x) {
  return 2 * x;
}
#elif defined(PLANT_BUILTIN_EXPECT)
int Twice(int x) {
  return __builtin_expect(x == 0, 0) ? 0 : 2 * x;
}
#elif defined(PLANT_GNU_ASM)
int Twice(int x) {
  __asm__ volatile("nop");
  return 2 * x;
}
#elif defined(PLANT_STATEMENT_EXPRESSION)
int Twice(int x) {
  return ({
    int y = x;
    2 * y;
  });
}
#elif defined(PLANT_VARIABLE_LENGTH_ARRAY)
int Twice(int x) {
  int scratch[x + 1];
  scratch[0] = 2 * x;
  return scratch[0];
}
#elif defined(PLANT_DESIGNATED_INITIALIZER)
int Twice(int x) {
  Pair pair{.first = x, .second = x};
  return pair.first + pair.second;
}
#else
int Twice(int x) {
  return 2 * x;
}
#endif

}  // namespace

#if defined(PLANT_GCC_PRAGMA)
#pragma GCC diagnostic ignored "-Wunused-function"
#endif

#if defined(PLANT_CPUID_HEADER)
#include <cpuid.h>
#elif defined(PLANT_UNISTD_HEADER)
#include <unistd.h>
#endif

int PlantedEntry(int x) {
  return Twice(x) + HighestLeaf();
}
