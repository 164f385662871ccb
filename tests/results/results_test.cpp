// The buttons of the company grid and the export, through the main window.

#include "results/results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "csv_reader.h"
#include "ctest_environment.h"
#include "headless_harvester.h"
#include "results/csv.h"
#include "results/workbook.h"
#include "temp_paths.h"

namespace {

using platform::gbkToUtf8;
using platform::utf8ToGbk;
using testing_support::HeadlessHarvester;
using testing_support::readFile;
namespace window = platform::window;

// Writes in binary mode so the bytes land unchanged, and goes through utf8Path so non-ASCII names
// reach the filesystem as typed. The temporary stream flushes and closes at the end of the
// statement.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(testing_support::utf8Path(path), std::ios::binary) << bytes;
}

// Lists only the folder's direct entries, as UTF-8 bytes copied from the u8string so they compare
// with ordinary string literals such as "😀𠮷.csv". The set makes the comparisons independent of
// directory order.
std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testing_support::utf8Path(folder))) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

// What openpyxl reads from a workbook (read_workbook.py says how).
testing_support::Records readWorkbook(const std::string& path) {
  // The command comes from the CTest environment entry READ_WORKBOOK, and the path is passed to it
  // as one single-quoted argument.
  return testing_support::readRecords(testing_support::fromCtest("READ_WORKBOOK") + " '" + path + "'");
}

// The header row expected in both the CSV and the workbook, in UTF-8: ten columns, with the serial
// first.
const std::vector<std::string> kTitles = {"序", "ID", "公司名", "联系人", "手机", "电话", "传真", "邮箱", "QQ", "地址"};

class ResultsTest : public ::testing::Test {
 protected:
  ResultsTest() {
    // The harvester is a lasting object shared by every test, so the grid and the driver's
    // recorded messages and dialogs are reset here rather than rebuilt.
    companies().clearRows();
    system.driver.messages.clear();
    system.driver.saveDialogs.clear();
    folder = testing_support::freshTempPath("results");
    std::filesystem::create_directory(folder);
    // The export dialog proposes the desktop, so pointing it at the fresh folder keeps each test's
    // files apart and lets the dialog's folder be checked.
    system.driver.desktop = folder;
  }
  app::CompanyTable& companies() { return system.main().Companies; }
  // Rows of (ID, name, person, address) in UTF-8.
  void fill(const std::vector<std::vector<std::string>>& rows) {
    for (const auto& r : rows) {
      std::vector<std::string> cells(9);
      // The nine cells follow the serial column. The address at index 3 moves to the last cell,
      // while ID, name and person keep indices 0 to 2, so the person sits under 联系人.
      for (std::size_t c = 0; c < r.size(); ++c) cells[c == 3 ? 8 : c] = utf8ToGbk(r[c]);
      companies().appendNumberedRow(cells);
    }
  }
  std::vector<std::vector<std::string>> shownRows() {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : companies().rows()) {
      std::vector<std::string> utf8;
      // Every cell goes from GBK to UTF-8 so the rows compare with readable literals and with what
      // the CSV reader returns.
      for (const std::string& cell : row) utf8.push_back(gbkToUtf8(cell));
      rows.push_back(utf8);
    }
    return rows;
  }
  // Part 9 of 状态条1 carries the de-duplication count and part 7 the valid-row count, as the
  // assertions below read them.
  std::string status(int part) { return gbkToUtf8(system.ui.partText(system.control("状态条1"), part)); }
  void click(window::Handle button) { system.ui.userClick(button); }

  HeadlessHarvester& system = testing_support::lasting<HeadlessHarvester>();
  std::string folder;
};

TEST_F(ResultsTest, DedupeButtonShowsTheCountsAndClearingKeepsThem) {
  // Ten rows with IDs id0 to id6 and then id0, id1, id2 again: seven are distinct, so three are
  // removed, giving 去重复:3 and 有效7条. Every name holds a space, which de-duplication strips.
  for (const int id : {0, 1, 2, 3, 4, 5, 6, 0, 1, 2}) fill({{"id" + std::to_string(id), "公司 " + std::to_string(id)}});
  std::set<std::string> distinct;
  for (const auto& row : companies().rows()) distinct.insert(row[1]);
  ASSERT_EQ(distinct.size(), 7U);
  click(system.control("按钮_去除重复"));
  EXPECT_EQ(status(9), "去重复:3");
  EXPECT_EQ(status(7), "有效7条");
  // The duplicate counter is reset once it has been shown, yet the status text keeps the last
  // count.
  EXPECT_EQ(system.state().DuplicateCount, 0) << "back to 0 once shown";
  ASSERT_EQ(companies().rowCount(), 7);
  // The survivors are renumbered 1 to 7 in order.
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(companies().cellText(r, 0), std::to_string(r + 1));
    EXPECT_EQ(gbkToUtf8(companies().cellText(r, 2)).find(' '), std::string::npos);
  }

  fill({{"x", "名", "张三", "地址"}});
  // The new row has not been exported, so the clearing button asks first; answering No clears
  // without writing a file.
  system.driver.answerNext(window::Answer::No);  // not exported: asked first
  click(system.control("按钮_清空信息"));
  const auto cleared = shownRows().back();
  EXPECT_EQ(cleared[1], "x");
  EXPECT_EQ(cleared[2], "名");
  // 清空信息 keeps ID and name and empties the remaining seven cells of the ten-column row.
  EXPECT_EQ(std::vector<std::string>(cleared.begin() + 3, cleared.end()), std::vector<std::string>(7));

  system.driver.answerNext(window::Answer::No);
  click(system.control("按钮_清空公司"));
  EXPECT_EQ(companies().rowCount(), 0);
  // Removing every row leaves the status counters untouched.
  EXPECT_EQ(status(7), "有效7条") << "the counters keep their values";
}

// One click never loses rows not yet exported: each clearing button asks
// once; 是 exports first and clears only once the file is written, 否 clears,
// 取消 keeps. Rows exported as they stand are cleared without a word.
TEST_F(ResultsTest, ClearingRowsNotYetExportedAsksFirst) {
  using window::Answer;
  // exported means the rows were written before the click. An empty answer means no question is
  // expected. saveCancelled cancels the save dialog that follows Yes, and cleared is the expected
  // outcome. For example, Yes with a cancelled save writes nothing and keeps the row.
  struct Case {
    const char* button;
    bool exported;
    std::optional<Answer> answer;
    bool saveCancelled, cleared;
  };
  const Case cases[] = {
      {"按钮_清空公司", false, Answer::Cancel, false, false}, {"按钮_清空公司", false, Answer::No, false, true},
      {"按钮_清空公司", false, Answer::Yes, false, true},     {"按钮_清空公司", false, Answer::Yes, true, false},
      {"按钮_清空信息", false, Answer::Cancel, false, false}, {"按钮_清空信息", false, Answer::Yes, false, true},
      {"按钮_清空公司", true, std::nullopt, false, true},     {"按钮_清空信息", true, std::nullopt, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " case " + std::to_string(n));
    companies().clearRows();
    fill({{"x", "名", "张三", "地址"}});
    if (c.exported) {
      system.driver.answerNextSave(folder + "/before.csv");
      // A successful export marks the rows as exported, so the later click must clear them without
      // asking.
      ASSERT_TRUE(system.harvester.Results.exportCsv());
    }
    // Cleared here so that only the click's own question is counted.
    system.driver.messages.clear();
    // Each case gets its own file name, so a file written by an earlier case cannot pass for this
    // one's.
    const std::string saved = folder + "/saved" + std::to_string(n++) + ".csv";
    if (c.answer) system.driver.answerNext(*c.answer);
    // A save answer is queued only after Yes; nullopt stands for the user cancelling that dialog.
    if (c.answer == Answer::Yes) system.driver.answerNextSave(c.saveCancelled ? std::nullopt : std::optional(saved));
    click(system.control(c.button));
    ASSERT_EQ(system.driver.messages.size(), c.answer ? 1U : 0U);
    if (c.answer) {
      EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), "采集结果尚未导出，是否导出？");
    }
    EXPECT_EQ(!readFile(saved).empty(), c.answer == Answer::Yes && !c.saveCancelled);
    // Cleared means either no rows left (清空公司) or an emptied person cell (清空信息 keeps ID and name).
    const bool cleared = companies().rowCount() == 0 || companies().cellText(0, app::CompanyTable::Person).empty();
    EXPECT_EQ(cleared, c.cleared);
  }
}

TEST_F(ResultsTest, DefaultNameFromTheDateAndToken) {
  // tm_year counts from 1900 and tm_mon from 0, so 115 and 2 give March 2015. Month and day are
  // zero-padded, and an empty token still leaves the dash.
  std::tm march{};
  march.tm_year = 115;
  march.tm_mon = 2;
  march.tm_mday = 9;
  EXPECT_EQ(gbkToUtf8(results::defaultExportName(march, "abc")), "2015年03月09日-abc.csv");
  std::tm christmas = march;
  christmas.tm_mon = 11;
  christmas.tm_mday = 25;
  EXPECT_EQ(gbkToUtf8(results::defaultExportName(christmas, "abc")), "2015年12月25日-abc.csv");
  EXPECT_EQ(gbkToUtf8(results::defaultExportName(christmas, "")), "2015年12月25日-.csv");
}

TEST_F(ResultsTest, ExportOffersTheDialogAndWritesWhatACsvReaderReadsBack) {
  click(system.control("按钮_导出"));
  // With no rows the button opens no save dialog at all.
  EXPECT_TRUE(system.driver.saveDialogs.empty()) << "an empty grid offers nothing";

  // The comma, quotes and CRLF force quoting. With the all-empty row added by appendRow there are
  // four data rows, plus the titles, which makes the five records checked below.
  fill({{"a1", "华锦,贸易", "张\"三\"", "深圳\r\n南山"}, {"b2", "", "", ""}, {"c3", "乙公司", "李四", "北京"}});
  companies().appendRow();  // an all-empty row
  // A fixed date makes the proposed file name predictable.
  system.harvester.Results.today = [] {
    std::tm date{};
    date.tm_year = 115;
    date.tm_mon = 2;
    date.tm_mday = 9;
    return date;
  };
  system.state().CurrentTask.set(app::Task{.criteria = {.KeywordSlug = "abc"}});
  const std::string path = folder + "/导出.csv";
  system.driver.answerNextSave(std::nullopt);
  click(system.control("按钮_导出"));
  ASSERT_EQ(system.driver.saveDialogs.size(), 1U);
  // defaultExtension stays empty so the dialog adds no ending of its own; the export decides the
  // ending (see the typed-ending test).
  const window::SaveDialog expected{.title = utf8ToGbk("保存采集"),
                                    .filter = utf8ToGbk("文本文件（*.csv）|*.csv|Excel 工作簿（*.xlsx）|*.xlsx|"),
                                    .fileName = utf8ToGbk("2015年03月09日-abc.csv"),
                                    .folder = folder,
                                    .defaultExtension = "",
                                    .confirmOverwrite = true,
                                    .folderMustExist = true};
  EXPECT_EQ(system.driver.saveDialogs[0], expected);
  EXPECT_FALSE(std::filesystem::exists(testing_support::utf8Path(path))) << "cancel writes nothing";

  system.driver.answerNextSave(path);
  click(system.control("按钮_导出"));
  EXPECT_TRUE(system.driver.messages.empty()) << "a sound export is silent";
  const std::string bytes = readFile(path);
  // The file holds exactly the text buildCsvText makes: GBK with CRLF line ends and no UTF-8
  // byte-order mark.
  EXPECT_EQ(bytes, results::buildCsvText(companies()));
  EXPECT_TRUE(bytes.ends_with("\r\n"));
  EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
  const auto records = testing_support::readCsvFile(path);
  ASSERT_EQ(records.size(), 5U);
  EXPECT_EQ(records[0], kTitles);
  const auto rows = shownRows();
  // The reader's records must match the grid as shown, quoted commas, quotes and line breaks
  // included.
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(records[r + 1], rows[r]) << "row " << r;
}

TEST_F(ResultsTest, WorkbookHoldsEveryCellAsTheGridsText) {
  // What Excel spoils in a CSV: digits read as a number (an 18-digit ID, an
  // 11-digit mobile, a landline's leading 0), "+", "-", "=" read as formulas;
  // and in a workbook: "_x0041_" read as "A".
  const std::vector<std::vector<std::string>> shown = {
      {"1", "913301007324567890", "华锦,贸易\"有限\"公司", "张三", "13812345678", "05718765432", "+86 571 8765 4321",
       "=1+1", "012345", "浙江省杭州市西湖区\r\n文三路 90号"},
      {"", "", "", "", "", "", "", "", "", ""},
      {"3", "007", "-5", "1.5E+3", "TRUE", "0755-2000000", "2024-01-02", "_x0041_x0042_", "", "杭州"},
  };
  // appendRows takes whole rows, serials included, so the empty row and the serial 3 stand exactly
  // as written.
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : shown) {
    std::vector<std::string>& cells = rows.emplace_back();
    for (const std::string& cell : row) cells.push_back(utf8ToGbk(cell));
  }
  companies().appendRows(rows);
  system.state().CurrentTask.set(app::Task{.criteria = {.KeywordSlug = utf8ToGbk("阀门/管件")}});

  // The dialog's second type, or a typed ending.
  const std::pair<std::string, int> asks[] = {{"导出", 1}, {"导出.xlsx", 1}, {"导出.XLSX", 0}};
  for (const auto& [name, filter] : asks) {
    const std::string path = folder + "/" + (name == "导出" ? "导出.xlsx" : name);
    system.driver.answerNextSave(folder + "/" + name, filter);
    click(system.control("按钮_导出"));
    EXPECT_TRUE(system.driver.messages.empty()) << name;
    const auto records = readWorkbook(path);
    // The reader gives one summary record, then the titles, then the three rows. The summary's
    // sheet name is the slug with "/" replaced, as sheetName does.
    ASSERT_EQ(records.size(), 2 + shown.size()) << name;
    EXPECT_EQ(records[0], (std::vector<std::string>{"1", "阀门_管件", "A2", "A1:J4", "A1:J4", "bbbbbbbbbb"})) << name;
    for (std::size_t r = 0; r <= shown.size(); ++r) {
      const std::vector<std::string>& cells = r == 0 ? kTitles : shown[r - 1];
      std::vector<std::string> typed;
      // Each non-empty cell must come back as a string ("s:") holding the grid's text unchanged;
      // an empty cell stays empty.
      for (const std::string& cell : cells) typed.push_back(cell.empty() ? "" : "s:" + cell);
      EXPECT_EQ(records[r + 1], typed) << name << ", row " << r;
    }
  }
}

TEST_F(ResultsTest, FailedExportSaysSoAndLeavesTheOldFile) {
  fill({{"a1", "甲"}});
  const std::string old = folder + "/old.csv";
  writeFile(old, "old content");
  const std::string directory = folder + "/a-folder.csv";
  const std::string workbookDirectory = folder + "/a-folder.xlsx";
  // The message names the path as the user knows it, whatever its characters.
  const std::string emojiDirectory = folder + "/😀𠮷.csv";
  // Directories carrying a file's ending make opening them for writing fail.
  for (const std::string& d : {directory, workbookDirectory, emojiDirectory})
    std::filesystem::create_directory(testing_support::utf8Path(d));
  // Nothing can be created under /proc on Linux. The second value picks the dialog's type: 0 CSV,
  // 1 workbook.
  const std::pair<std::string, int> targets[] = {{"/proc/harvester-export.csv", 0},
                                                 {directory, 0},
                                                 {"/proc/harvester-export.xlsx", 1},
                                                 {workbookDirectory, 1},
                                                 {emojiDirectory, 0}};
  for (const auto& [target, filter] : targets) {
    system.driver.messages.clear();
    system.driver.answerNextSave(target, filter);
    click(system.control("按钮_导出"));
    ASSERT_EQ(system.driver.messages.size(), 1U) << target;
    const std::string text = gbkToUtf8(system.driver.messages[0].text);
    // Only the prefix is fixed: the path as given, then CRLF. The reason after it is not checked.
    EXPECT_TRUE(text.starts_with("导出失败: " + target + "\r\n")) << text;
    EXPECT_EQ(gbkToUtf8(system.driver.messages[0].title), "导出");
  }
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  // The failed attempts left both the directory and the earlier file untouched, while a later
  // sound export over that file replaces it.
  EXPECT_EQ(readFile(old), "old content");
  system.driver.answerNextSave(old);
  click(system.control("按钮_导出"));
  EXPECT_EQ(readFile(old), results::buildCsvText(companies()));

  // A cell over Excel's 32,767 characters fails the workbook half-way.
  fill({{"b2", std::string(40'000, 'x')}});
  const std::string oldWorkbook = folder + "/old.xlsx";
  writeFile(oldWorkbook, "old content");
  system.driver.messages.clear();
  system.driver.answerNextSave(oldWorkbook, 1);
  click(system.control("按钮_导出"));
  ASSERT_EQ(system.driver.messages.size(), 1U);
  const std::string text = gbkToUtf8(system.driver.messages[0].text);
  EXPECT_TRUE(text.starts_with("导出失败: " + oldWorkbook + "\r\n")) << text;
  // The workbook is not written in place, so a failure half-way leaves the old bytes.
  EXPECT_EQ(readFile(oldWorkbook), "old content");
  // The exact listing shows that neither failure left a temporary or partial file behind.
  EXPECT_EQ(entries(folder), (std::set<std::string>{"a-folder.csv", "a-folder.xlsx", "😀𠮷.csv", "old.csv", "old.xlsx"}))
      << "no temporary file is left";
}

// A typed ".csv" or ".xlsx" is the user's word on the file type; otherwise
// the type picked decides and gives the name its ending.
TEST_F(ResultsTest, TheTypedEndingOrElseThePickedTypeDecidesTheFile) {
  fill({{"a1", "甲"}});
  system.state().CurrentTask.set(app::Task{.criteria = {.KeywordSlug = "abc"}});
  const std::string proposed = gbkToUtf8(results::defaultExportName(system.harvester.Results.today(), "abc"));
  // The proposed name ends in ".csv", so dropping its last four characters leaves the stem.
  const std::string proposedStem = proposed.substr(0, proposed.size() - 4);
  struct Case {
    std::string name;
    int filter;  // 0 CSV, 1 workbook
    std::string written;
    bool workbook;
  };
  const Case cases[] = {
      // A typed ending decides, whatever type is picked.
      {"a.csv", 1, "a.csv", false},
      {"b.xlsx", 0, "b.xlsx", true},
      {"c.XLSX", 0, "c.XLSX", true},
      {"d.Csv", 1, "d.Csv", false},
      {"e.csv", 0, "e.csv", false},
      {"f.xlsx", 1, "f.xlsx", true},
      // Any other name takes the picked type's ending.
      {"g.txt", 0, "g.txt.csv", false},
      {"h", 1, "h.xlsx", true},
      {"i", 0, "i.csv", false},
      // The proposed name left as it was follows the picked type.
      {proposed, 1, proposedStem + ".xlsx", true},
      {proposed, 0, proposed, false},
  };
  for (const Case& c : cases) {
    system.driver.answerNextSave(folder + "/" + c.name, c.filter);
    click(system.control("按钮_导出"));
    EXPECT_TRUE(system.driver.messages.empty()) << c.name;
    const std::string path = folder + "/" + c.written;
    if (c.workbook) {
      // Three records: the reader's summary, the titles and the one data row.
      EXPECT_EQ(readWorkbook(path).size(), 3U) << c.name;
    } else {
      EXPECT_EQ(readFile(path), results::buildCsvText(companies())) << c.name;
    }
  }
  std::set<std::string> written;
  for (const Case& c : cases) written.insert(c.written);
  // The set equals the written names, so, for instance, "g.txt" was never created on its own.
  EXPECT_EQ(entries(folder), written) << "nothing under another name";
  EXPECT_EQ(system.driver.saveDialogs.back().defaultExtension, "") << "the dialog gives the name as typed";

  // A file that the ending added would replace is replaced only on Yes.
  writeFile(folder + "/kept.xlsx", "old content");
  for (const window::Answer answer : {window::Answer::No, window::Answer::Yes}) {
    system.driver.messages.clear();
    // The dialog confirmed only "kept"; once ".xlsx" is added the name hits an existing file, so
    // the export asks itself. No keeps the old bytes, Yes replaces them.
    system.driver.answerNext(answer);
    system.driver.answerNextSave(folder + "/kept", 1);
    click(system.control("按钮_导出"));
    ASSERT_EQ(system.driver.messages.size(), 1U);
    EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), "kept.xlsx 已存在。\r\n要替换它吗？");
    EXPECT_EQ(readFile(folder + "/kept.xlsx") == "old content", answer == window::Answer::No);
  }
  EXPECT_FALSE(entries(folder).contains("kept"));
}

// A name Windows cannot hold is refused on every system, and the dialog comes
// again with it; nothing is written under it or under another name.
TEST_F(ResultsTest, NamesWindowsForbidsAreRefused) {
  fill({{"a1", "甲"}});
  const std::string characters = "文件名不能包含下列任何字符：\\ / : * ? \" < > |";
  const std::pair<std::string, std::string> cases[] = {
      {"bad:na*me?<x>|\"q", characters},
#ifndef _WIN32
      // On Windows the backslash parts folders: "a" is a folder there.
      {"a\\b.csv", characters},
#endif
      {"a>b", characters},
      {"CON", "CON 是设备的名称，不能用作文件名"},
      {"nul.csv", "nul.csv 是设备的名称，不能用作文件名"},
      {"Com1.xlsx", "Com1.xlsx 是设备的名称，不能用作文件名"},
      {"lpt9 .tar.csv", "lpt9 .tar.csv 是设备的名称，不能用作文件名"},
      {"name.", "文件名不能以点或空格结尾"},
      {"name ", "文件名不能以点或空格结尾"},
      // A character GBK lacks comes back as typed, in the message too.
      {"😀𠮷:x.csv", characters},
      {"CON.😀.csv", "CON.😀.csv 是设备的名称，不能用作文件名"},
  };
  for (const auto& [name, why] : cases) {
    system.driver.messages.clear();
    system.driver.saveDialogs.clear();
    system.driver.answerNextSave(folder + "/" + name, 0);
    // The second dialog, offered again with the refused name, is cancelled to end the export.
    system.driver.answerNextSave(std::nullopt);
    click(system.control("按钮_导出"));
    ASSERT_EQ(system.driver.messages.size(), 1U) << name;
    // Reserved device names are matched on the part before the first dot, ignoring letter case and
    // trailing spaces. "lpt9 .tar.csv" is refused, while "CONSOLE.csv" and "com0.csv" pass below.
    EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), why);
    ASSERT_EQ(system.driver.saveDialogs.size(), 2U) << name;
    EXPECT_EQ(gbkToUtf8(system.driver.saveDialogs[1].fileName), name) << "the dialog comes again with the name";
  }
  // No refused name left any file behind.
  EXPECT_TRUE(entries(folder).empty());
  // Names that only look like those are fine.
  for (const char* name : {"CONSOLE.csv", "com0.csv", "a.b c.csv", "公司.csv"}) {
    system.driver.answerNextSave(folder + "/" + name, 0);
    click(system.control("按钮_导出"));
  }
  EXPECT_EQ(entries(folder), (std::set<std::string>{"CONSOLE.csv", "com0.csv", "a.b c.csv", "公司.csv"}));
}

// A cell that a spreadsheet would read as a formula gets an apostrophe in
// front; telephones and negative numbers stay as they are.
TEST(CsvText, NoCellBecomesAFormula) {
  // A leading =, @, + or - gets an apostrophe. In the cases below, a lone "-", "-1" and phone-like
  // texts stay bare. The first case gains the apostrophe and is then quoted for its quotes and
  // comma.
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"=1+1", "'=1+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"+A1", "'+A1"},
      {"-", "-"},
      {"+86 138 0000 0000", "+86 138 0000 0000"},
      {"-1", "-1"},
      {"+86-(571)-8765 4321", "+86-(571)-8765 4321"},
      {"0571-87654321", "0571-87654321"},
      {"a=b", "a=b"},
      {"", ""},
      {utf8ToGbk("=华锦"), "'" + utf8ToGbk("=华锦")},
  };
  for (const auto& [cell, field] : cases) {
    // One title row and one data row, each ended by CRLF.
    EXPECT_EQ(results::csvText({"t"}, {{cell}}), "t\r\n" + field + "\r\n") << cell;
  }
}

TEST(SheetName, WhatExcelAccepts) {
  const auto times = [](const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
  };
  // Forbidden characters and control characters become "_", and apostrophes are stripped from both
  // ends. An empty result falls back to 采集. Names are cut to 31 characters, not bytes: forty 阀
  // keep 31. A cut that leaves an apostrophe last drops it, so 30 a's and "'b" give 30 a's.
  const std::pair<std::string, std::string> cases[] = {
      {"阀门", "阀门"},
      {"", "采集"},
      {"a/b\\c?d*e:f[g]h", "a_b_c_d_e_f_g_h"},
      {"\t\x01x", "__x"},
      {"'x'y'", "x'y"},
      {"''", "采集"},
      {"乗乕", "乗乕"},  // GBK 81 5C 81 5B: "\\" and "[" as second bytes
      {times("a", 31) + "b", times("a", 31)},
      {times("阀", 40), times("阀", 31)},
      {times("a", 30) + "'b", times("a", 30)},
  };
  for (const auto& [name, sheet] : cases) EXPECT_EQ(results::sheetName(utf8ToGbk(name)), sheet) << name;
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  // A field is quoted only when it holds a comma, a double quote, CR or LF, and inner quotes are
  // doubled. GBK text passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
      {utf8ToGbk("华锦"), utf8ToGbk("华锦")},
  };
  for (const auto& [cell, field] : cases) EXPECT_EQ(results::csvField(cell), field) << cell;
}

}  // namespace
