// The release as a user meets it, in a fresh Chinese Wine prefix: the
// installer run silently, per user; the program it put in place started; and
// the uninstaller, which takes away all it put there and nothing of the user's.

#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "ctest_environment.h"

namespace {

using testing_support::fromCtest;

const std::wstring kProduct = L"瀚岭商谷供应商采集";
const std::wstring kMainWindowTitle = L"瀚岭商谷供应商采集-霁川坛-蓬丘客";
const wchar_t* const kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\supplier-harvester";

// Far beyond what the installer, the uninstaller or the program's start take
// on a loaded machine.
constexpr auto kFreeze = std::chrono::seconds(60);

// Converts UTF-8 to UTF-16 and turns each '/' into '\'. UTF-16 never needs more units than UTF-8
// has bytes, so a buffer of utf8.size() is enough; a failed conversion returns 0 and leaves an
// empty string.
std::wstring wideOf(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::string utf8Of(const std::wstring& wide) {
  // A UTF-16 unit never takes more than three UTF-8 bytes (a surrogate pair of two units takes
  // four), so three bytes per unit always fit; the string is then shrunk to the length actually
  // written.
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, nullptr));
  return utf8;
}

// KF_FLAG_DONT_VERIFY returns the path even when the folder does not exist yet. On failure the
// result is empty, and freeing a null pointer with CoTaskMemFree does nothing.
std::wstring knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string bytesOf(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Polls every 100 ms until done or kFreeze has passed, then asks once more, so the answer is the
// state at the deadline and not a stale check.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kFreeze;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return done();
}

// The command line is taken by value because CreateProcessW may write into its buffer. On failure
// the returned structure stays zeroed, so hProcess is null, which run checks.
PROCESS_INFORMATION start(std::wstring commandLine) {
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    ADD_FAILURE() << "cannot start " << utf8Of(commandLine);
  return process;
}

// The exit code of a command run to its end.
DWORD run(const std::wstring& commandLine) {
  const PROCESS_INFORMATION process = start(commandLine);
  // -1 stands for a command that could not start or did not end within kFreeze; the callers expect
  // 0, so either case fails their assertion.
  if (!process.hProcess) return static_cast<DWORD>(-1);
  DWORD code = static_cast<DWORD>(-1);
  // kFreeze in milliseconds, here 60 s / 1 ms = 60000.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(kFreeze / std::chrono::milliseconds(1))) ==
      WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// Reads a .lnk by loading it through its IPersistFile and asking the link for its path. Any failed
// step gives an empty target. COM must already be initialised on this thread, which the test does
// first.
std::wstring shortcutTarget(const std::wstring& link) {
  IShellLinkW* shortcut = nullptr;
  std::wstring target;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shortcut)))) return {};
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shortcut->QueryInterface(IID_PPV_ARGS(&file)))) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) && SUCCEEDED(shortcut->GetPath(path, MAX_PATH, nullptr, 0)))
      target = path;
    file->Release();
  }
  shortcut->Release();
  return target;
}

bool uninstallKeyExists() {
  HKEY key = nullptr;
  // The key is looked up under the current user only, since the install is per user.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring uninstallValue(const wchar_t* name) {
  wchar_t value[1024] = {};
  // RegGetValueW takes the size in bytes, not characters, and RRF_RT_REG_SZ makes a value of any
  // other type count as missing.
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  return value;
}

struct Found {
  DWORD process;
  HWND window = nullptr;
};

// The process's visible top-level window of the main window's title.
HWND mainWindowOf(DWORD process) {
  Found found{process};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& f = *reinterpret_cast<Found*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        // Returning TRUE moves on to the next window; the first visible window of this process
        // with exactly this title stops the enumeration.
        if (owner != f.process || !IsWindowVisible(window) || title != kMainWindowTitle) return TRUE;
        f.window = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

TEST(Release, InstallsPerUserStartsAndUninstallsLeavingTheUsersData) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const std::wstring installer = wideOf(fromCtest("INSTALLER"));
  const std::wstring zipProgram = wideOf(fromCtest("ZIP_PROGRAM"));
  // Wine 8 knows no folder of the user's programs; the installer then takes
  // its default place, as Windows has it.
  std::wstring programs = knownFolder(FOLDERID_UserProgramFiles);
  if (programs.empty()) programs = knownFolder(FOLDERID_LocalAppData) + L"\\Programs";
  const std::wstring folder = programs + L"\\" + kProduct;
  const std::wstring program = folder + L"\\harvester.exe";
  const std::wstring startMenu = knownFolder(FOLDERID_Programs) + L"\\" + kProduct + L".lnk";
  const std::wstring desktop = knownFolder(FOLDERID_Desktop) + L"\\" + kProduct + L".lnk";
  const std::wstring journal = knownFolder(FOLDERID_LocalAppData) + L"\\harvester";
  // A folder left by an earlier run would let the existence checks below pass without this
  // installer.
  ASSERT_FALSE(exists(folder)) << "the prefix is not fresh";

  // /S runs the installer silently, and it must end with exit code 0 within kFreeze.
  ASSERT_EQ(run(L"\"" + installer + L"\" /S"), 0U);
  ASSERT_TRUE(exists(program)) << utf8Of(program);
  EXPECT_TRUE(exists(folder + L"\\使用说明.txt"));
  EXPECT_EQ(bytesOf(program), bytesOf(zipProgram)) << "the zip's program is the installed one";
  for (const std::wstring& link : {startMenu, desktop}) {
    SCOPED_TRACE(utf8Of(link));
    // Compared without regard to case, since the link may hold the path in other letter case.
    EXPECT_EQ(_wcsicmp(shortcutTarget(link).c_str(), program.c_str()), 0) << utf8Of(shortcutTarget(link));
  }
  EXPECT_EQ(uninstallValue(L"DisplayName"), kProduct);
  EXPECT_EQ(uninstallValue(L"DisplayVersion"), wideOf(fromCtest("HARVESTER_VERSION")));
  EXPECT_FALSE(uninstallValue(L"Publisher").empty());
  // The icon is the program's first icon resource, index 0.
  EXPECT_EQ(uninstallValue(L"DisplayIcon"), program + L",0");
  EXPECT_EQ(uninstallValue(L"UninstallString"), L"\"" + folder + L"\\uninstall.exe\"");

  // The installed program shows its main window and keeps its journal.
  const PROCESS_INFORMATION started = start(L"\"" + program + L"\"");
  ASSERT_NE(started.hProcess, nullptr);
  EXPECT_TRUE(waitFor([&] { return mainWindowOf(started.dwProcessId) != nullptr; })) << "no main window";
  EXPECT_TRUE(waitFor([&] { return exists(journal); })) << utf8Of(journal);
  // The program is ended by force once both checks ran, then awaited so that it no longer holds
  // its files when the uninstaller runs.
  TerminateProcess(started.hProcess, 0);
  WaitForSingleObject(started.hProcess, INFINITE);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  // An export the user made, where the save dialog proposes it.
  const std::wstring exported = knownFolder(FOLDERID_Desktop) + L"\\水泵.csv";
  std::ofstream(exported.c_str()) << "1,a1\n";

  // The uninstaller goes on in a copy of itself, so its end is seen in what it removes.
  ASSERT_EQ(run(L"\"" + folder + L"\\uninstall.exe\" /S"), 0U);
  // run returns when the first uninstaller process ends, not when the copy has finished, so the
  // removal is awaited.
  EXPECT_TRUE(waitFor([&] { return !exists(folder) && !uninstallKeyExists(); }));
  EXPECT_FALSE(exists(folder)) << "a program file stays";
  EXPECT_FALSE(exists(startMenu));
  EXPECT_FALSE(exists(desktop));
  EXPECT_FALSE(uninstallKeyExists());
  // The journal and the export must both survive, since the uninstaller takes only what the
  // installer put there.
  EXPECT_TRUE(exists(journal)) << "the journal's folder is the user's";
  EXPECT_TRUE(exists(exported)) << "the export is the user's";
  CoUninitialize();
}

}  // namespace
