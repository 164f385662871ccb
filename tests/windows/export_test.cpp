// The export through the program's own button under Wine, into folders and
// under names that Windows accepts but that a library opening files by a
// narrow name reads in the system's code page: each file whole, the CSV in
// GBK, the workbook a zip archive (read back with openpyxl on Linux by
// export_readback), and nothing else left beside them.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ctest_environment.h"
#include "headless_harvester.h"
#include "platform/codepage.h"

namespace {

using platform::gbkToUtf8;
using platform::utf8ToGbk;

std::wstring wideOf(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

std::string utf8Of(const std::wstring& wide) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string readAll(const std::string& path) {
  const HANDLE file =
      CreateFileW(wideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wideOf(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(utf8Of(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

TEST(WindowsExport, CsvAndWorkbookUnderChineseFoldersAndNames) {
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>();
  const std::vector<std::vector<std::string>> rows = {
      {"1", "hz001", "杭州华锦贸易有限公司", "张三", "13800000000", "", "", "", "", "浙江省杭州市西湖区"},
      {"2", "sz002", "深圳乙公司", "", "", "0755-2000000", "", "a@b.cn", "10001", "深圳"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const std::string& cell : row) cells.push_back(utf8ToGbk(cell));
    system.main().Companies.appendRows({cells});
  }

  // A folder in the system's code page (936 under a Chinese Wine, as on a
  // Chinese Windows), or one of characters it lacks (Korean), which a narrow
  // name reaches by its short form.
  const std::string root = testing_support::fromCtest("EXPORT_FOLDER");
  const char* const folders[] = {"ascii", "桌面", "바탕화면"};
  const char* const names[] = {"export", "导出测试"};
  const std::pair<const char*, int> kinds[] = {{".csv", 0}, {".xlsx", 1}};
  std::string firstCsv;
  for (const char* folderName : folders) {
    const std::string folder = root + "\\" + folderName;
    ASSERT_TRUE(CreateDirectoryW(wideOf(folder).c_str(), nullptr)) << folder;
    std::set<std::string> written;
    for (const char* name : names) {
      for (const auto& [extension, filter] : kinds) {
        const std::string path = folder + "\\" + name + extension;
        SCOPED_TRACE(path);
        system.driver.messages.clear();
        system.driver.answerNextSave(path, filter);
        system.ui.userClick(system.control("按钮_导出"));
        for (const auto& message : system.driver.messages) ADD_FAILURE() << gbkToUtf8(message.text);
        const std::string bytes = readAll(path);
        if (filter == 1) {
          EXPECT_EQ(bytes.substr(0, 2), "PK") << "a workbook is a zip archive";
        } else {
          EXPECT_EQ(gbkToUtf8(bytes.substr(0, bytes.find("\r\n"))), "序,ID,公司名,联系人,手机,电话,传真,邮箱,QQ,地址");
          EXPECT_NE(bytes.find(utf8ToGbk("杭州华锦贸易有限公司")), std::string::npos) << "the CSV is GBK";
          if (firstCsv.empty()) firstCsv = bytes;
          EXPECT_EQ(bytes, firstCsv) << "the same under every name";
        }
        written.insert(std::string(name) + extension);
      }
    }
    EXPECT_EQ(namesIn(folder), written) << "nothing but the exports";
  }

  // A folder gone by the time the file is written: the message says why, in
  // the user's language.
  for (const auto& [extension, filter] : kinds) {
    const std::string path = root + "\\已删除\\导出测试" + extension;
    system.driver.messages.clear();
    system.driver.answerNextSave(path, filter);
    system.ui.userClick(system.control("按钮_导出"));
    ASSERT_EQ(system.driver.messages.size(), 1U) << extension;
    const std::string text = gbkToUtf8(system.driver.messages[0].text);
    EXPECT_TRUE(text.starts_with("导出失败: " + path + "\r\n")) << text;
    const std::string reason = text.substr(text.find("\r\n") + 2);
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(std::ranges::none_of(reason, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        << reason;
  }
}

}  // namespace
