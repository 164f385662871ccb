// Whole harvests end to end: company run, supervisor, contact run, export,
// and the task queue, against the stand-in site.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "csv_reader.h"
#include "ctest_environment.h"
#include "net/fetcher.h"
#include "site_run.h"
#include "temp_paths.h"

namespace {

using e2e::gbkToUtf8;
using e2e::utf8ToGbk;
using testing_support::Records;

// Cells 1 to 9 of a row (ID to address), keyed by ID.
using ById = std::map<std::string, std::vector<std::string>>;

class HarvestTest : public e2e::SiteRunTest {
 protected:
  void SetUp() override { path = testing_support::freshTempPath("harvest.csv"); }

  // The site's ground truth from its own --dump, every ID once.
  ById dump(const std::string& keyword, int listings, const std::string& criteria = "") {
    const Records records =
        testing_support::readCsvWithPython(testing_support::fromCtest("DIRECTORY_SITE") + " --dump " + keyword +
                                               " --results " + keyword + "=" + std::to_string(listings) + criteria,
                                           "utf-8");
    ById rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
      rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end()));
    }
    return rows;
  }
  // The exported file as a CSV reader reads it: its header, serials 1 … n
  // and the rows by ID; the serials go to `serials`.
  ById exported() {
    const Records records = testing_support::readCsvFile(path);
    EXPECT_FALSE(records.empty());
    if (records.empty()) return {};
    EXPECT_EQ(records[0],
              (std::vector<std::string>{"序", "ID", "公司名", "联系人", "手机", "电话", "传真", "邮箱", "QQ", "地址"}));
    ById rows;
    serials.clear();
    for (std::size_t r = 1; r < records.size(); ++r) {
      // A row whose contact page failed every try is marked so, and one
      // whose shop is closed.
      EXPECT_TRUE(records[r][0] == std::to_string(r) || records[r][0] == std::to_string(r) + "失败" ||
                  records[r][0] == std::to_string(r) + "关闭")
          << records[r][0];
      serials[records[r][1]] = records[r][0];
      EXPECT_TRUE(
          rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end())).second)
          << "ID " << records[r][1] << " exported twice";
    }
    return rows;
  }
  // The rows of a workbook the harvest exported, as exported() reads a CSV.
  static ById workbookRows(const std::string& workbook) {
    const Records records =
        testing_support::readRecords(testing_support::fromCtest("READ_WORKBOOK") + " '" + workbook + "'");
    ById rows;
    for (std::size_t r = 2; r < records.size(); ++r) {
      std::vector<std::string> cells;
      for (std::size_t c = 1; c < records[r].size(); ++c) {
        cells.push_back(records[r][c].empty() ? "" : records[r][c].substr(2));  // after "s:"
      }
      rows.emplace(cells[0], std::move(cells));
    }
    return rows;
  }
  // The characters of the exported file that Python's GBK codec cannot write.
  int charactersGbkLacks() {
    const Records count = testing_support::readRecords(
        "python3 -c \"import sys\n"
        "def lacks(c):\n"
        "  try: c.encode('gbk')\n"
        "  except UnicodeEncodeError: return True\n"
        "  return False\n"
        "text = open(sys.argv[1], encoding='gb18030').read()\n"
        "print('x' + str(sum(map(lacks, text))).encode().hex())\" '" +
        path + "'");
    return count.empty() || count[0].empty() ? -1 : std::stoi(count[0][0]);
  }
  bool fileExists() {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }
  // Answers the end of the contact run: export, into path.
  void exportAtTheEnd() {
    driver().answerNext(platform::window::Answer::Yes);
    driver().answerNextSave(path);
  }
  void uncheck(platform::window::Handle box) {
    if (ui().checked(box)) ui().userClick(box);
  }
  void check(platform::window::Handle box) {
    if (!ui().checked(box)) ui().userClick(box);
  }
  int shopRequests() {
    int n = 0;
    for (const std::string& line : logLines()) n += line.find(".shop.localhost") != std::string::npos ? 1 : 0;
    return n;
  }
  int rowsWithPerson() {
    int n = 0;
    for (const auto& row : main().Companies.rows()) n += row[app::CompanyTable::Person].empty() ? 0 : 1;
    return n;
  }

  std::string path;
  std::map<std::string, std::string> serials;  // of the last export, by ID
};

TEST_F(HarvestTest, WholeHarvestExportsTheSitesGroundTruth) {
  start({.pinnedCounts = {{"轴承", 2000}}});
  uncheck(control("选择框_手机电话识别"));
  uncheck(control("选择框_手机号强过滤"));
  exportAtTheEnd();
  press("轴承");
  ASSERT_TRUE(runTicking([this] { return fileExists() && state().Idle; }));
  EXPECT_EQ(main().Tasks.rowCount(), 0) << "a finished single search leaves no task row";
  const ById rows = exported();
  const ById truth = dump("轴承", 2000);
  EXPECT_EQ(rows, truth);
  EXPECT_EQ(status(5), "第" + std::to_string(main().Companies.rowCount()) + "条");
  // The site writes a character GBK lacks in about one name and one contact
  // person in a hundred: the CSV holds them as GB18030, and says once how
  // many there are; the workbook holds them as well.
  const int beyondGbk = charactersGbkLacks();
  EXPECT_GT(beyondGbk, 10);
  auto notices = [this] {
    std::vector<std::string> found;
    for (const auto& message : driver().messages) {
      if (gbkToUtf8(message.text).find("GB18030") != std::string::npos) found.push_back(gbkToUtf8(message.text));
    }
    return found;
  };
  // Said once the file is written, from the thread that wrote it.
  ASSERT_TRUE(runTicking([&] { return !notices().empty(); }));
  EXPECT_EQ(notices(), std::vector<std::string>{"有" + std::to_string(beyondGbk) +
                                                "个字符需GB18030才能显示，Excel工作簿可完整显示"});
  const std::string workbook = path + ".xlsx";
  driver().answerNextSave(workbook, 1);
  ui().userClick(control("按钮_导出"));
  EXPECT_EQ(notices().size(), 1U) << "the workbook holds every character";
  EXPECT_EQ(workbookRows(workbook), truth);
  // The site writes "&amp;" in a few names and a numeric reference in a few
  // addresses; the export holds their characters.
  const int decodedNames = static_cast<int>(
      std::ranges::count_if(rows, [](const auto& row) { return row.second[1].find('&') != std::string::npos; }));
  EXPECT_GT(decodedNames, 10);
  for (const auto& [id, cells] : rows) {
    for (const std::string& cell : cells) EXPECT_EQ(cell.find("&amp;"), std::string::npos) << id;
    EXPECT_EQ(cells[8].find("&#"), std::string::npos) << id;
  }
}

TEST_F(HarvestTest, RequiredFieldsAndTheStrongMobileFilter) {
  start({.pinnedCounts = {{"五金", 1200}}});
  uncheck(control("选择框_手机电话识别"));
  check(control("选择框_手机号强过滤"));
  check(control("选择框_联系人"));
  check(control("选择框_手机"));
  exportAtTheEnd();
  press("五金");
  ASSERT_TRUE(runTicking([this] { return fileExists() && state().Idle; }));
  ById expected;
  for (auto [id, cells] : dump("五金", 1200)) {
    std::string& mobile = cells[3];
    if (mobile.empty() || mobile[0] != '1' || mobile.size() < 11) mobile.clear();
    if (!cells[2].empty() && !mobile.empty()) expected.emplace(id, cells);
  }
  ASSERT_LT(expected.size(), 1200U) << "the rules dropped some rows";
  EXPECT_EQ(exported(), expected) << "blanked rows are swept before the export";
}

TEST_F(HarvestTest, QueueOfThreeTasksThenOneFromTheSelection) {
  // One keyword in three business models, so that the tasks' companies
  // overlap.
  start({.pinnedCounts = {{"阀门", 1500}}});
  check(control("选择框_采集确认"));
  const std::string modes[] = {"1", "3", "5"};
  for (const int entry : {1, 2, 3}) {
    typeKeyword("阀门");
    ui().userSelect(control("组合框3"), entry);
    ui().userClick(control("按钮_加入任务"));
  }
  ASSERT_EQ(main().Tasks.rowCount(), 3);
  driver().answerNext(platform::window::Answer::No);  // the contact run, offered once
  ui().userClick(control("按钮_开始全部任务"));
  ASSERT_TRUE(runTicking([this] { return task(2, app::TaskTable::Status) == "完成" && state().Idle; }));
  // Each task's count is what it added to the grid: the new distinct companies.
  std::set<std::string> seen;
  int before = 0;
  for (int row = 0; row < 3; ++row) {
    for (const auto& [id, cells] : dump("阀门", 1500, " --busmode " + modes[row])) seen.insert(id);
    EXPECT_EQ(task(row, app::TaskTable::Status), "完成") << row;
    EXPECT_EQ(task(row, app::TaskTable::Valid), std::to_string(static_cast<int>(seen.size()) - before)) << row;
    before = static_cast<int>(seen.size());
  }
  EXPECT_EQ(main().Companies.rowCount(), static_cast<int>(seen.size()));
  int questions = 0;
  for (const auto& m : driver().messages)
    questions += gbkToUtf8(m.text) == "采集公司已完成\r\n是否开始采集信息" ? 1 : 0;
  EXPECT_EQ(questions, 1);

  // The queue is still the one run: the selected task and those after it run.
  auto firstPages = [this](const std::string& mode) {
    int n = 0;
    for (const std::string& line : logLines())
      n += line.find("&busmode=" + mode + "&") != std::string::npos && line.find(".html?") != std::string::npos &&
                   line.find("&page=") == std::string::npos
               ? 1
               : 0;
    return n;
  };
  driver().answerNext(platform::window::Answer::No);
  ui().userSelectRow(main().Tasks.handle(), 1);
  ui().userClick(control("按钮_开始单条任务"));
  ASSERT_TRUE(runTicking([&] { return firstPages("5") == 2 && state().Idle && state().PageCount == 0; }));
  EXPECT_EQ(firstPages("1"), 1);
  EXPECT_EQ(firstPages("3"), 2);
  EXPECT_EQ(main().Tasks.rowCount(), 3) << "a queue run keeps its rows";
}

TEST_F(HarvestTest, StopInAContactRunThenASecondRunFetchesOnlyTheEmptyRows) {
  start({.pinnedCounts = {{"阀门", 600}}, .latencyMs = 15});
  check(control("选择框_采集确认"));
  uncheck(control("选择框_导出提示"));
  driver().answerNext(platform::window::Answer::No);
  press("阀门");
  ASSERT_TRUE(runTicking([this] { return state().Idle && state().PageCount == 0; }));
  const int rows = main().Companies.rowCount();
  ui().userType(control("编辑框_线程"), "4");
  ui().userClick(control("按钮_开始信息"));
  ASSERT_TRUE(runTicking([this] { return state().ProcessedCount > 60; }));
  ui().userClick(control("按钮_停止"));
  ASSERT_TRUE(runTicking([this] { return system->harvester.Runs.writers() == 0; }));
  EXPECT_LT(state().ProcessedCount, rows);
  const int fetchedBefore = shopRequests();
  int empty = 0;
  for (const auto& row : main().Companies.rows()) empty += row[app::CompanyTable::Person].empty() ? 1 : 0;

  ui().userClick(control("按钮_开始信息"));
  ASSERT_TRUE(runTicking([this] { return state().Idle.load(); }));
  EXPECT_EQ(state().ProcessedCount, rows) << "the skipped rows count, so the run completed";
  EXPECT_EQ(shopRequests() - fetchedBefore, empty) << "only the rows still empty are fetched";
}

TEST_F(HarvestTest, OnePageRunFinishesOnceItsWorkerReturned) {
  start({.pinnedCounts = {{"四十", 30}}, .latencyMs = 50});
  driver().answerNext(platform::window::Answer::No);  // no export
  press("四十");
  ASSERT_TRUE(runTicking([this] { return state().ProcessedCount == 30 && state().Idle; }));
  const ById truth = dump("四十", 30);
  EXPECT_EQ(main().Companies.rowCount(), static_cast<int>(truth.size()));
  const auto withPerson =
      std::count_if(truth.begin(), truth.end(), [](const auto& row) { return !row.second[2].empty(); });
  EXPECT_EQ(rowsWithPerson(), withPerson);

  // A run over rows that all have a contact person completes at once.
  for (int r = 0; r < main().Companies.rowCount(); ++r) {
    if (main().Companies.cellText(r, app::CompanyTable::Person).empty())
      main().Companies.setCell(r, app::CompanyTable::Person, "x");
  }
  const int fetched = shopRequests();
  driver().answerNext(platform::window::Answer::No);
  const std::size_t asked = driver().messages.size();
  ui().userClick(control("按钮_开始信息"));
  ASSERT_TRUE(runTicking([this, asked] { return driver().messages.size() > asked && state().Idle; }));
  EXPECT_EQ(gbkToUtf8(driver().messages.back().text), "采集信息已完成\r\n是否导出");
  EXPECT_EQ(shopRequests(), fetched);
}

TEST_F(HarvestTest, FaultsStallsAndVerificationPagesLoseNothingInSilence) {
  // Search pages get a limit no slow build reaches; stalls outlast it, and a
  // stalled contact page still answers within the contact fetch's own limit.
  start({.pinnedCounts = {{"轴承", 600}}, .failRate = 0.05, .stallRate = 0.01, .blockRate = 0.02, .stallMs = 12'000},
        10);
  uncheck(control("选择框_手机电话识别"));
  uncheck(control("选择框_手机号强过滤"));
  exportAtTheEnd();
  press("轴承");
  ASSERT_TRUE(runTicking([this] { return fileExists() && state().Idle; }, 180'000));
  const ById truth = dump("轴承", 600);
  const ById rows = exported();
  // Every company of the search, with every contact cell the site holds;
  // what failed every try is counted, and its row says so.
  EXPECT_LE(truth.size() - rows.size(), 40U * static_cast<unsigned>(state().FailedPageCount));
  int failedRows = 0;
  for (const auto& [id, cells] : rows) {
    ASSERT_TRUE(truth.contains(id)) << id;
    const bool failed = serials.at(id).ends_with("失败");
    failedRows += failed ? 1 : 0;
    const std::size_t compared = failed ? 2 : cells.size();
    for (std::size_t c = 0; c < compared; ++c)
      EXPECT_EQ(cells[c], truth.at(id)[c]) << "row of " << id << ", cell " << c;
  }
  EXPECT_EQ(failedRows, state().FailedRowCount);
}

// A real directory has addresses that always fail: here one listing page,
// and one shop of each kind of dead (500, a stall, a closed shop, 404), while
// the rest of the site answers as usual. The harvest ends by itself with the
// export question, and exactly those are told: the page's companies are
// missing, each dead shop's row keeps its company marked with empty contact
// cells (the closed shop's as closed, at its first answer, the others as
// failed), and every other company and cell is the site's.
TEST_F(HarvestTest, DeadPagesAndShopsEndAsFailuresAndTheHarvestEnds) {
  const std::map<std::string, int> pins = {{"阀门", 400}};
  const site::Catalogue catalogue(1, pins, {});
  // A shop on each of four live pages, listed on no other page.
  std::map<std::string, int> pageOf;
  for (int page = 1; page <= 10; ++page) {
    for (const site::Listing& listing : catalogue.page("阀门", {}, page))
      pageOf[listing.company.id] = pageOf.contains(listing.company.id) ? -1 : page;
  }
  const std::pair<int, const char*> deadShops[] = {{1, "500"}, {5, "stall"}, {7, "closed"}, {9, "404"}};
  site::DeadAddresses dead{.page = 3};
  std::string deadOptions = " --dead-page 3";
  for (const auto& [page, kind] : deadShops) {
    for (const site::Listing& listing : catalogue.page("阀门", {}, page)) {
      if (pageOf.at(listing.company.id) != page) continue;
      dead.shops.emplace_back(listing.company.id, *site::deadKindNamed(kind));
      deadOptions += " --dead-shop " + listing.company.id + "=" + kind;
      break;
    }
  }
  ASSERT_EQ(dead.shops.size(), 4U);
  // A stalled shop gives up within seconds rather than the fetch's limit.
  start({.pinnedCounts = pins, .stallMs = 1'000, .dead = dead});
  uncheck(control("选择框_手机电话识别"));
  uncheck(control("选择框_手机号强过滤"));
  exportAtTheEnd();
  press("阀门");
  ASSERT_TRUE(runTicking([this] { return fileExists() && state().Idle; }, 180'000)) << status(9);

  // The site's own word: listings on live pages only, dead shops marked.
  const Records records = testing_support::readCsvWithPython(
      testing_support::fromCtest("DIRECTORY_SITE") + " --dump 阀门 --results 阀门=400" + deadOptions, "utf-8");
  ById truth;
  std::set<std::string> deadIds;
  int deadPageListings = 0;
  for (std::size_t r = 1; r < records.size(); ++r) {
    ASSERT_EQ(records[r].size(), 11U);
    const std::string& id = records[r][1];
    if (records[r][10] == "page") {
      ++deadPageListings;
      continue;
    }
    if (records[r][10] == "shop") deadIds.insert(id);
    truth.emplace(id, std::vector<std::string>(records[r].begin() + 1, records[r].end() - 1));
  }
  EXPECT_EQ(deadPageListings, 40);
  EXPECT_EQ(deadIds.size(), 4U);
  const ById rows = exported();
  ASSERT_EQ(rows.size(), truth.size());
  const std::string closedId = dead.shops[2].first;
  for (const auto& [id, cells] : rows) {
    ASSERT_TRUE(truth.contains(id)) << id;
    const bool failed = deadIds.contains(id);
    EXPECT_EQ(serials.at(id).ends_with("失败"), failed && id != closedId) << id;
    EXPECT_EQ(serials.at(id).ends_with("关闭"), id == closedId) << id;
    std::vector<std::string> expected = truth.at(id);
    if (failed) std::fill(expected.begin() + 2, expected.end(), "");
    EXPECT_EQ(cells, expected) << id;
  }
  EXPECT_EQ(std::ranges::count_if(
                logLines(), [&closedId](const std::string& line) { return line.starts_with(closedId + ".shop."); }),
            1)
      << "a closed shop is asked once";
  EXPECT_EQ(state().FailedPageCount, 1);
  EXPECT_EQ(state().FailedRowCount, 3);
  EXPECT_EQ(state().ClosedRowCount, 1);
  EXPECT_NE(status(9).find(" 失败1页3条 关闭1条"), std::string::npos) << status(9);
  EXPECT_EQ(status(9).find("网站无响应"), std::string::npos) << status(9);
}

// The search engine goes busy while the contact run reads the shops, two of
// which are dead. The engine's busy page says nothing of the shops, whose
// own check is a contact page that answered: the run ends by itself, the two
// dead shops failed and every other row whole, and the status bar never says
// that the engine holds the contact run.
TEST_F(HarvestTest, ABusyEngineDuringTheContactRunWithTwoDeadShopsEnds) {
  const std::map<std::string, int> pins = {{"阀门", 200}};
  const site::Catalogue catalogue(1, pins, {});
  site::DeadAddresses dead;
  std::string deadOptions;
  for (const int page : {2, 4}) {
    const std::string id = catalogue.page("阀门", {}, page).front().company.id;
    dead.shops.emplace_back(id, site::DeadKind::ServerError);
    deadOptions += " --dead-shop " + id;
  }
  start({.pinnedCounts = pins, .dead = dead});
  uncheck(control("选择框_手机电话识别"));
  uncheck(control("选择框_手机号强过滤"));
  exportAtTheEnd();
  press("阀门");
  ASSERT_TRUE(runTicking([this] {
    const app::RunPtr run = system->harvester.Runs.current();
    return run && run->kind == app::Run::Kind::Contact;
  }));
  net::fetchPage("http://127.0.0.1:" + std::to_string(site->port()) + "/__control?busy=1");
  std::set<std::string> shown;
  ASSERT_TRUE(runTicking(
      [this, &shown] {
        shown.insert(status(9));
        return fileExists() && state().Idle;
      },
      180'000))
      << status(9);
  for (const std::string& text : shown) EXPECT_EQ(text.find("搜索引擎繁忙"), std::string::npos) << text;
  const Records records = testing_support::readCsvWithPython(
      testing_support::fromCtest("DIRECTORY_SITE") + " --dump 阀门 --results 阀门=200" + deadOptions, "utf-8");
  ById truth;
  std::set<std::string> deadIds;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::string& id = records[r][1];
    if (records[r][10] == "shop") deadIds.insert(id);
    truth.emplace(id, std::vector<std::string>(records[r].begin() + 1, records[r].end() - 1));
  }
  ASSERT_EQ(deadIds.size(), 2U);
  const ById rows = exported();
  ASSERT_EQ(rows.size(), truth.size());
  for (const auto& [id, cells] : rows) {
    ASSERT_TRUE(truth.contains(id)) << id;
    const bool failed = deadIds.contains(id);
    EXPECT_EQ(serials.at(id).ends_with("失败"), failed) << id;
    std::vector<std::string> expected = truth.at(id);
    if (failed) std::fill(expected.begin() + 2, expected.end(), "");
    EXPECT_EQ(cells, expected) << id;
  }
  EXPECT_EQ(state().FailedRowCount, 2);
}

// A site that lets each client make 50 requests a second and answers the rest
// "429": contact pages read with the listing go at the pace, as those of a
// contact run after it do, and meet no more of its refusals.
TEST_F(HarvestTest, ContactsReadWithTheListingKeepToAGuardedSitesPace) {
  for (const bool withListing : {false, true}) {
    SCOPED_TRACE(withListing ? "同时采集" : "contact run");
    start({.pinnedCounts = {{"五金", 200}}, .guardRps = 50});
    if (withListing) check(control("选择框_同时采集"));
    // The export, asked at a contact run's end: with the listing only when
    // contact pages failed while listing (time-outs on a loaded machine), and
    // a contact run then gave them their tries.
    driver().answerNext(platform::window::Answer::No);
    press("五金");
    ASSERT_TRUE(runTicking([this] { return state().Idle && main().Tasks.rowCount() == 0 && rowsWithPerson() > 0; }));
    ASSERT_TRUE(runTicking([this] { return state().Idle && system->harvester.Runs.writers() == 0; }));
    int refused = 0, answered = 0;
    for (const std::string& line : logLines()) (line.ends_with("\t429") ? refused : answered) += 1;
    // Those in flight when the site first refuses, and at most a few bursts
    // more while the pace feels for the rate again.
    EXPECT_LE(refused, answered / 5);
  }
}

}  // namespace
