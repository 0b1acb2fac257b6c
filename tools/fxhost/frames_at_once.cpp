// SPDX-License-Identifier: MIT
#include "frames_at_once.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace fxhost {

// Each slot stores its exception in its own element of failures, so none escapes a thread, which
// would end the process, and no lock is needed.
void RunAtOnce(int count, const std::function<void(int)>& work) {
  std::vector<std::exception_ptr> failures(count > 0 ? count : 0);
  auto run = [&](int slot) {
    try {
      work(slot);
    } catch (...) {
      failures[slot] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<int> left_over;
  for (int slot = 1; slot < count; ++slot) {
    try {
      threads.emplace_back(run, slot);
    } catch (const std::system_error&) {
      left_over.push_back(slot);
    }
  }
  if (count > 0) run(0);
  for (int slot : left_over) run(slot);
  for (std::thread& thread : threads) thread.join();
  // The order is by slot, not time: if slots 2 and 5 throw, slot 2's is rethrown.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace fxhost
