/*
 * Checks platform::replaceFile and platform::replaceFileBy on Windows, each test in a fresh temp
 * folder whose name lies outside the system code page, so a call that narrowed the path would miss
 * it. The helpers use only the wide API: wideOf turns UTF-8 into UTF-16, readFile reads while
 * sharing everything, and entries lists a folder. One test races a reader thread against forty
 * replacements. The others check that a failed replace or a writer's reported failure leaves the
 * target as it was, with no temporary file left behind.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::wstring wideOf(const std::string& utf8) {
  // Sized at one UTF-16 unit per UTF-8 byte, which always suffices (a 4-byte character takes 2
  // units), then cut to the count written: "导出" is 6 bytes and ends as 2 units; a failed
  // conversion returns 0 and leaves an empty string.
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), int(wide.size()))));
  return wide;
}

// A fresh folder whose name is not in the system's code page, so that a path
// that went through it would not be found.
std::string freshFolder(const std::string& name) {
  // The counter and the process id together keep names apart across calls in this process and
  // across test processes run side by side.
  static std::atomic<int> next{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // Three bytes per UTF-16 unit cover any character, and passing -1 as the length copies the
  // terminator, so utf8 ends in one.
  char utf8[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, temp, -1, utf8, sizeof utf8, nullptr, nullptr);
  const std::string folder =
      std::string(utf8) + "采集_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(next++) + "_" + name;
  EXPECT_TRUE(CreateDirectoryW(wideOf(folder).c_str(), nullptr)) << folder;
  return folder;
}

// Reads as a reader that lets others replace the file meanwhile.
std::string readFile(const std::string& path) {
  const HANDLE file =
      CreateFileW(wideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string all;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) all.append(buffer, read);
  CloseHandle(file);
  return all;
}

std::vector<std::wstring> entries(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wideOf(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.cFileName[0] != L'.') names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

TEST(AtomicReplace, ReadersSeeTheOldOrTheNewContentNeverAMix) {
  const std::string folder = freshFolder("replace");
  const std::string path = folder + "\\导出.csv";
  // The contents differ in length, so a read that is cut short or mixed with the other content
  // counts as mixed.
  const std::string contents[] = {std::string(300'000, 'a'), std::string(200'000, 'b')};
  ASSERT_EQ(platform::replaceFile(path, contents[0]), "");
  // Hidden before any replace, so the check below shows whether the replacements keep it.
  ASSERT_TRUE(SetFileAttributesW(wideOf(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::atomic<bool> writing{true};
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = readFile(path);
      if (seen != contents[0] && seen != contents[1]) ++mixed;
      ++reads;
    }
  });
  // Odd i writes the 'b' content and even i the 'a' one, so the last write, i = 40, leaves
  // contents[0], as checked below.
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(platform::replaceFile(path, contents[i % 2]), "") << i;
  writing = false;
  reader.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(readFile(path), contents[0]);
  EXPECT_TRUE(GetFileAttributesW(wideOf(path).c_str()) & FILE_ATTRIBUTE_HIDDEN)
      << "a replaced file keeps its attributes";
  EXPECT_EQ(entries(folder), std::vector<std::wstring>{L"导出.csv"}) << "no temporary file is left";
}

TEST(AtomicReplace, FailureGivesTheReasonAndLeavesTheTargetAsItWas) {
  EXPECT_NE(platform::replaceFile(freshFolder("missing") + "\\no-such-folder\\x.csv", "x"), "");

  // A reader that shares nothing holds the target for longer than the
  // replace waits for it.
  const std::string folder = freshFolder("held");
  const std::string path = folder + "\\out.csv";
  ASSERT_EQ(platform::replaceFile(path, "old"), "");
  // Share mode 0 means no other handle, and so no replace, can get at the file until it is closed.
  const HANDLE held =
      CreateFileW(wideOf(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_NE(platform::replaceFile(path, "new"), "");
  CloseHandle(held);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entries(folder), std::vector<std::wstring>{L"out.csv"}) << "no temporary file is left";
}

TEST(AtomicReplaceBy, TheWritersFileReplacesTheTargetOnlyWhenWhole) {
  const std::string folder = freshFolder("replace_by");
  const std::string path = folder + "\\工作簿.xlsx";
  ASSERT_EQ(platform::replaceFile(path, "old"), "");
  const auto writeWith = [](const char* text, const char* failure) {
    // The temporary file is opened with OPEN_EXISTING, so the success case relies on replaceFileBy
    // having created it before calling the writer; the writer's return value is its failure
    // reason, empty for success.
    return [text, failure](const std::string& temporary) {
      // Opened by its UTF-8 name, as the workbook writer opens it.
      const HANDLE file = CreateFileW(wideOf(temporary).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return std::string("cannot open ") + temporary;
      DWORD written = 0;
      WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
      CloseHandle(file);
      return std::string(failure);
    };
  };
  // The writer's reason comes back unchanged, and its half-written file must not replace the
  // target.
  EXPECT_EQ(platform::replaceFileBy(path, writeWith("half", "no room")), "no room");
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entries(folder), std::vector<std::wstring>{L"工作簿.xlsx"}) << "no temporary file is left";

  EXPECT_EQ(platform::replaceFileBy(path, writeWith("new", "")), "");
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(entries(folder), std::vector<std::wstring>{L"工作簿.xlsx"});
}

}  // namespace
