// The main of every test program. Threads nobody joins (a run's workers,
// fetches, status refreshes) may outlive the test that started them, as they
// outlive a run in the program. So a test program ends as the program does:
// at once, without exit handlers or static destructors that would pull
// memory from under those threads.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // The leak check that exit would have run; leftover threads are stopped
  // meanwhile and what they still use counts as reachable.
  if (__lsan_do_recoverable_leak_check() != 0) result = 1;
#endif
  std::fflush(nullptr);
#ifdef _WIN32
  // _Exit still lets every library run its detach code, which may wait for a
  // lock that a thread the end cut off held: now and then the program would
  // never end.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
#endif
  std::_Exit(result);
}
