#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

// What a replaced file keeps; read-only is left out: such a file is not
// replaced at all.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::wstring wideOf(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
  return wide;
}

// The system's reason, in UTF-8 like the paths.
std::string reasonOf(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    reason.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), size, nullptr, nullptr);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
      reason.pop_back();
    }
  }
  LocalFree(text);
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

// A new, empty file in the target's folder (name in UTF-8, and wide),
// written through to the disk; INVALID_HANDLE_VALUE when none can be made.
// Its own name is ASCII, so that a writer that opens it by a narrow name
// (narrowPath) needs only the folder in the system's code page.
HANDLE createTemporary(const std::string& path, std::string& name, std::wstring& temporary) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + ".~harvester-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    temporary = wideOf(name);
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// wide in the system's code page, when that holds every character of it.
std::optional<std::string> inSystemCodePage(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  // UTF-8 as the system's code page (a choice of Windows 10) holds every character.
  if (GetACP() == CP_UTF8) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, narrow.data(), size, nullptr, nullptr);
    return narrow;
  }
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &lost);
  if (size == 0 || lost) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, narrow.data(), size, nullptr, &lost);
  if (lost) return std::nullopt;
  return narrow;
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 24));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::string discard(const std::wstring& temporary, DWORD error) {
  DeleteFileW(temporary.c_str());
  return reasonOf(error);
}

// Puts the flushed temporary file in the target's place with one rename,
// which is atomic on the same volume. A replaced file keeps its attributes
// (hidden, not indexed, ...), as a replaced file keeps its permissions on
// Linux. ReplaceFileW would also keep them, but Wine's leaves backup files
// behind where it fails. A reader that has the target open without sharing
// its deletion (a virus scanner, an indexer) blocks the rename for a moment:
// it is tried again for about two seconds before it counts as failed.
std::string moveOver(const std::wstring& temporary, const std::string& path) {
  const std::wstring target = wideOf(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
    SetFileAttributesW(temporary.c_str(), attributes & kKeptAttributes);
  }
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) Sleep(50);
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) break;
  }
  return discard(temporary, error);
}

std::string flushAndMove(HANDLE file, const std::wstring& temporary, const std::string& path) {
  if (!FlushFileBuffers(file)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return discard(temporary, error);
  }
  CloseHandle(file);
  return moveOver(temporary, path);
}

}  // namespace

std::string replaceFile(const std::string& path, std::string_view bytes) {
  std::string name;
  std::wstring temporary;
  const HANDLE file = createTemporary(path, name, temporary);
  if (file == INVALID_HANDLE_VALUE) return reasonOf(GetLastError());
  if (!writeAll(file, bytes)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return discard(temporary, error);
  }
  return flushAndMove(file, temporary, path);
}

std::string replaceFileBy(const std::string& path, const std::function<std::string(const std::string&)>& write) {
  std::string name;
  std::wstring temporary;
  HANDLE file = createTemporary(path, name, temporary);
  if (file == INVALID_HANDLE_VALUE) return reasonOf(GetLastError());
  // The writer opens the file by its name, which an open handle without
  // sharing would refuse; it is opened again afterwards to flush it.
  CloseHandle(file);
  const std::string failure = write(name);
  if (!failure.empty()) {
    DeleteFileW(temporary.c_str());
    return failure;
  }
  file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return discard(temporary, GetLastError());
  return flushAndMove(file, temporary, path);
}

bool pathExists(const std::string& path) { return GetFileAttributesW(wideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string narrowPath(const std::string& path) {
  const std::wstring wide = wideOf(path);
  if (std::optional<std::string> narrow = inSystemCodePage(wide)) return *narrow;
  const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring shortName(size, L'\0');
  shortName.resize(GetShortPathNameW(wide.c_str(), shortName.data(), size));
  return inSystemCodePage(shortName).value_or(std::string());
}

std::string userDataFolder() {
  const wchar_t* data = _wgetenv(L"LOCALAPPDATA");
  if (!data || !data[0]) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, data, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, data, -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

}  // namespace platform
