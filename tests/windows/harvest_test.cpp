// Whole headless harvests under Wine against the stand-in site on Linux,
// through the proxy address: the export equals the site's ground truth
// (directory-site --dump, which scripts/windows writes into DUMP_FOLDER).

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "headless_harvester.h"
#include "platform/codepage.h"
#include "windows_site.h"

namespace {

using platform::utf8ToGbk;
using Records = std::vector<std::vector<std::string>>;
// Cells 1 to 9 of a row (ID to address), keyed by ID.
using ById = std::map<std::string, std::vector<std::string>>;

constexpr auto kFreezeGuard = std::chrono::minutes(5);

// RFC 4180 records: fields apart by commas, quoted where they hold a comma,
// a quote or a line break, records ended by CR LF or LF.
Records readCsv(const std::string& text) {
  Records records(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      records.back().push_back(std::move(field));
      field.clear();
      records.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (records.back().empty()) records.pop_back();
  return records;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

ById byId(const Records& records) {
  ById rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    EXPECT_GE(records[r].size(), 10U) << r;
    if (records[r].size() < 10) continue;
    rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end()));
  }
  return rows;
}

struct Harvest {
  const char* keyword;
  const char* dumpName;  // of its ground truth in DUMP_FOLDER, ASCII like every path a narrow stream opens
  bool hasCategories;    // the site asks for one; "所有" is taken
};

class WindowsHarvest : public ::testing::TestWithParam<Harvest> {};

TEST_P(WindowsHarvest, ExportEqualsTheSitesGroundTruth) {
  const Harvest harvest = GetParam();
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(testing_support::windowsSite());
  platform::window::Ui& ui = system.ui;
  ui.userType(system.control("编辑框_超时"), "60");
  for (const char* box : {"选择框_手机电话识别", "选择框_手机号强过滤"}) {
    if (ui.checked(system.control(box))) ui.userClick(system.control(box));
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  char folder[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, temp, -1, folder, sizeof folder, nullptr, nullptr);
  const std::string path =
      std::string(folder) + "harvest_" + std::to_string(GetCurrentProcessId()) + "_" + harvest.dumpName + ".csv";
  DeleteFileA(path.c_str());
  system.driver.answerNext(platform::window::Answer::Yes);
  system.driver.answerNextSave(path);
  if (harvest.hasCategories) {
    system.driver.onNextModal(
        [&ui](platform::window::Handle picker) { ui.userPress(ui.find(picker, utf8ToGbk("标签1"))); });
  }
  ui.userType(system.control("编辑框_关键词"), utf8ToGbk(harvest.keyword));
  ui.userClick(system.control("按钮_开始公司"));

  const auto exported = [&path] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
  const auto deadline = std::chrono::steady_clock::now() + kFreezeGuard;
  while (!(exported() && system.state().Idle) && std::chrono::steady_clock::now() < deadline) {
    system.driver.advance(100);
    system.driver.runUntil([&] { return exported() && system.state().Idle; }, 5);
  }
  ASSERT_TRUE(exported()) << "no export within the freeze guard";

  const Records rows = readCsv(platform::gbkToUtf8(readFile(path)));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"序", "ID", "公司名", "联系人", "手机", "电话", "传真", "邮箱", "QQ", "地址"}));
  for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r][0], std::to_string(r));
  const std::string dump = readFile(testing_support::fromCtest("DUMP_FOLDER") + "\\" + harvest.dumpName + ".csv");
  ASSERT_FALSE(dump.empty());
  const ById truth = byId(readCsv(dump));
  EXPECT_EQ(byId(rows), truth);
  EXPECT_EQ(rows.size() - 1, truth.size()) << "every company once";
}

INSTANTIATE_TEST_SUITE_P(Keywords, WindowsHarvest,
                         ::testing::Values(Harvest{"五金", "wujin", false}, Harvest{"轴承", "zhoucheng", true}));

}  // namespace
