#pragma once
// The end of a test or benchmark program. Threads nobody joins (a run's
// workers, fetches, status refreshes) may still run, as they outlive a run in
// the program. So it ends as the program does: at once, without exit handlers
// or static destructors that would pull memory from under those threads.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testing_support {

#ifdef _WIN32
// Whether the arguments ask this program to end another: a copy of itself,
// asked by endAtOnce as "--terminate ID CODE". Sets result to the copy's own
// exit code.
inline bool terminateAsked(int argc, char** argv, int& result) {
  if (argc != 4 || std::string_view(argv[1]) != "--terminate") return false;
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, std::strtoul(argv[2], nullptr, 10));
  result = process && TerminateProcess(process, std::strtoul(argv[3], nullptr, 10)) ? 0 : 1;
  return true;
}
#endif

[[noreturn]] inline void endAtOnce(int result) {
  std::fflush(nullptr);
#ifdef _WIN32
  // Under Wine a process that ends itself while threads of its own still run
  // now and then waits forever for a lock in Wine that a thread cut off held;
  // ended by another process, it ends, though Wine then reports 0 whatever
  // the code. So only a success ends so; a failure ends itself (a hang fails
  // it all the same).
  if (result == 0) {
    char self[MAX_PATH];
    std::string command = "\"";
    command.append(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    command += "\" --terminate ";
    command += std::to_string(GetCurrentProcessId());
    command += " 0";
    STARTUPINFOA startup{.cb = sizeof startup};
    PROCESS_INFORMATION child{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
      Sleep(INFINITE);
    }
  }
#endif
  std::_Exit(result);
}

}  // namespace testing_support
