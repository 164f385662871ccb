// A copy's errand (--terminate) ends a process of this same program and no
// other: under Wine every test program and the program itself end so.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/process.h"

namespace {

PROCESS_INFORMATION started(std::wstring command) {
  STARTUPINFOW startup{.cb = sizeof startup};
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process));
  return process;
}

std::optional<int> askedToEnd(DWORD id) {
  std::string pid = std::to_string(id);
  char name[] = "program", flag[] = "--terminate";
  char* argv[] = {name, flag, pid.data()};
  return platform::endAsked(3, argv);
}

// What the copy of this program below waits in, until it is ended.
TEST(EndAsked, DISABLED_WaitsToBeEnded) { Sleep(60'000); }

TEST(EndAsked, EndsAProcessOfThisProgramAndNoOther) {
  wchar_t self[MAX_PATH];
  const std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const PROCESS_INFORMATION copy =
      started(L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=EndAsked.DISABLED_WaitsToBeEnded");
  wchar_t system[MAX_PATH];
  const std::wstring folder(system, GetSystemDirectoryW(system, MAX_PATH));
  const PROCESS_INFORMATION other = started(L"\"" + folder + L"\\ping.exe\" -n 60 127.0.0.1");

  EXPECT_EQ(askedToEnd(other.dwProcessId), 1);
  EXPECT_EQ(WaitForSingleObject(other.hProcess, 1'000), static_cast<DWORD>(WAIT_TIMEOUT)) << "another program ended";
  EXPECT_EQ(askedToEnd(copy.dwProcessId), 0);
  EXPECT_EQ(WaitForSingleObject(copy.hProcess, 30'000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the copy still runs";

  char none[] = "program";
  char* argv[] = {none};
  EXPECT_EQ(platform::endAsked(1, argv), std::nullopt);

  TerminateProcess(other.hProcess, 0);
  for (const PROCESS_INFORMATION& p : {copy, other}) {
    CloseHandle(p.hThread);
    CloseHandle(p.hProcess);
  }
}

}  // namespace
