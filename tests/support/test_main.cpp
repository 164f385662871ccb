// The main of every test program. Threads nobody joins may outlive the test
// that started them, as they outlive a run in the program: so a test program
// ends as the program does, at once (platform::endProcess).

#include <gtest/gtest.h>

#include "platform/process.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  if (const std::optional<int> ended = platform::endAsked(argc, argv)) return *ended;
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // The leak check that exit would have run; leftover threads are stopped
  // meanwhile and what they still use counts as reachable.
  if (__lsan_do_recoverable_leak_check() != 0) result = 1;
#endif
  platform::endProcess(result);
}
