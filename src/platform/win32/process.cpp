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
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, std::strtoul(argv[2], nullptr, 10));
  return process && TerminateProcess(process, 0) ? 0 : 1;
}

}  // namespace platform
