// SPDX-License-Identifier: MIT
// The few C++ runtime entries the renderer's containers call, defined here
// so that the static C++ runtime's own (and the exception machinery, the
// unwinder and the newer C library functions they reach) stay out of the
// binary: hosts run on older systems than the build's (host_suites.h). Out
// of memory, or a container asked to grow past its limit, ends the process,
// as a throw through the plug-in's C interface would.
#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t bytes) {
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) std::abort();
  return memory;
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

#if defined(__GLIBCXX__)
// libstdc++'s out-of-line throws of its containers.
namespace std {
void __throw_length_error(const char*) {
  std::abort();
}
void __throw_bad_alloc() {
  std::abort();
}
void __throw_bad_array_new_length() {
  std::abort();
}
}  // namespace std
#endif
