// The main of every test program, which ends at once (endAtOnce).

#include <gtest/gtest.h>

#include "process_end.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  if (int result = 0; testing_support::terminateAsked(argc, argv, result)) return result;
#endif
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // The leak check that exit would have run; leftover threads are stopped
  // meanwhile and what they still use counts as reachable.
  if (__lsan_do_recoverable_leak_check() != 0) result = 1;
#endif
  testing_support::endAtOnce(result);
}
