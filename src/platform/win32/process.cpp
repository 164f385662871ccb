#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

namespace {

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Has a copy of this program end it; returns only if that failed.
void endByCopy() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return;
  std::wstring command = L"\"";
  command.append(self, length);
  command += L"\" --terminate ";
  command += std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{.cb = sizeof startup};
  PROCESS_INFORMATION copy{};
  if (CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &copy)) {
    WaitForSingleObject(copy.hProcess, INFINITE);
  }
}

// The full name of the program a process runs; empty when it cannot be read.
std::wstring programOf(HANDLE process) {
  wchar_t name[MAX_PATH];
  DWORD length = MAX_PATH;
  return QueryFullProcessImageNameW(process, 0, name, &length) ? std::wstring(name, length) : std::wstring();
}

}  // namespace

void endProcess(int code) {
  std::fflush(nullptr);
  if (code == 0 && underWine()) endByCopy();
  // The system ends every thread; no library of the system hears of it.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}

std::optional<int> endAsked(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--terminate") return std::nullopt;
  // Only a process of this very program: no command line ends another one.
  const HANDLE process =
      OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, std::strtoul(argv[2], nullptr, 10));
  if (!process) return 1;
  const std::wstring self = programOf(GetCurrentProcess());
  const bool ended =
      !self.empty() && _wcsicmp(programOf(process).c_str(), self.c_str()) == 0 && TerminateProcess(process, 0);
  CloseHandle(process);
  return ended ? 0 : 1;
}

}  // namespace platform
