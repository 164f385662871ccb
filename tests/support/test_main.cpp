// The main of every test program. Threads nobody joins (a run's workers,
// fetches, status refreshes) may outlive the test that started them, as they
// outlive a run in the program. So a test program ends as the program does:
// at once, without exit handlers or static destructors that would pull
// memory from under those threads.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
// Ends the process whose id and exit code follow: a test program's end, asked
// of a copy of itself (see main).
int terminate(const char* id, const char* code) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, std::strtoul(id, nullptr, 10));
  return process && TerminateProcess(process, std::strtoul(code, nullptr, 10)) ? 0 : 1;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc == 4 && std::string_view(argv[1]) == "--terminate") return terminate(argv[2], argv[3]);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // The leak check that exit would have run; leftover threads are stopped
  // meanwhile and what they still use counts as reachable.
  if (__lsan_do_recoverable_leak_check() != 0) result = 1;
#endif
  std::fflush(nullptr);
#ifdef _WIN32
  // Under Wine a process that ends itself while threads of its own still run
  // now and then waits forever for a lock in Wine that a thread cut off held;
  // ended by another process, it ends, though Wine then reports 0 whatever
  // the code. So only a pass ends so; a failure ends itself (a hang fails it
  // all the same).
  if (result != 0) std::_Exit(result);
  char self[MAX_PATH];
  std::string command = "\"" + std::string(self, GetModuleFileNameA(nullptr, self, MAX_PATH)) + "\" --terminate " +
                        std::to_string(GetCurrentProcessId()) + " " + std::to_string(result);
  STARTUPINFOA startup{.cb = sizeof startup};
  PROCESS_INFORMATION child{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    Sleep(INFINITE);
  }
#endif
  std::_Exit(result);
}
