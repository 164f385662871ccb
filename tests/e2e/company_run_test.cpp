// Company runs end to end: the headless system against the stand-in site.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "site_run.h"

namespace {

using e2e::gbkToUtf8;
using e2e::utf8ToGbk;

// A multiset of these compares whole harvests: the defaulted ordering covers ID and name, and
// repeats stay counted.
struct Row {
  std::string id, name;  // name in UTF-8
  auto operator<=>(const Row&) const = default;
};

class CompanyRunTest : public e2e::SiteRunTest {
 protected:
  // Types the keyword and presses "采集公司①"; waits until every page is handled.
  void collect(const std::string& keywordUtf8, bool pickCategory = false) {
    press(keywordUtf8, pickCategory);
    waitForPages();
  }
  // Until the run has no result, or every page is parsed. The clock moves
  // only while no worker runs, so that the tries of failed pages come round
  // and the supervisor never finds the pages done.
  void waitForPages() {
    // Idle covers runs that end without a result or are stopped; the PageCount check keeps the
    // zero-equals-zero state before the first page from counting as done.
    const auto done = [this] { return state().Idle || (run().PageCount != 0 && run().pagesDone == run().PageCount); };
    // A freeze in the run fails the test here instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::kFreezeGuardMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (system->harvester.Runs.writers() == 0) driver().advance(100);
      // Short slices let the done check run often while workers progress.
      driver().runUntil(done, 5);
    }
    ASSERT_TRUE(done());
  }
  // Only valid after a run has started, since it dereferences the current run.
  const app::Run& run() { return *system->harvester.Runs.current(); }

  // One Row per grid row: ID from cell 1, name from cell 2 converted from GBK.
  std::multiset<Row> harvest() {
    std::multiset<Row> rows;
    for (int r = 0; r < main().Companies.rowCount(); ++r) {
      rows.insert({main().Companies.cellText(r, 1), gbkToUtf8(main().Companies.cellText(r, 2))});
    }
    return rows;
  }
  std::multiset<Row> truth(const std::string& keyword, const site::Criteria& criteria = {}) {
    std::multiset<Row> rows;
    // Pages hold 40 listings, rounded up: 1234 results give (1234 + 39) / 40 = 31 pages.
    const int pages = (site->catalogue().resultCount(keyword, criteria) + 39) / 40;
    for (int n = 1; n <= pages; ++n) {
      for (const site::Listing& l : site->catalogue().page(keyword, criteria, n)) {
        // The expected name is the one the listing's HTML shows, which the grid must match.
        rows.insert({l.company.id, site::shownName(l.html)});
      }
    }
    return rows;
  }
};

TEST_F(CompanyRunTest, HarvestEqualsTheSitesGroundTruth) {
  start({.pinnedCounts = {{"轴承", 1234}}});
  collect("轴承");
  const std::multiset<Row> expected = truth("轴承");
  EXPECT_EQ(harvest(), expected);
  const int pages = (1234 + 39) / 40;
  EXPECT_EQ(state().PageCount, pages);
  EXPECT_EQ(state().ResultCount, 1234);
  EXPECT_EQ(state().ValidCount, 1234);
  // The text after each page's last listing is no listing.
  EXPECT_EQ(state().ProcessedCount, 1234);
  EXPECT_EQ(state().FilteredCount, 0);
  // Status parts 4 and 5 show the result count and the last listing number.
  EXPECT_EQ(status(4), "共1234条");
  EXPECT_EQ(status(5), "第1234条");
  // Number cells run 1, 2, 3 and so on with no gap after the whole harvest.
  for (int r = 0; r < main().Companies.rowCount(); ++r)
    ASSERT_EQ(main().Companies.cellText(r, 0), std::to_string(r + 1));
  // With every page handled but no stop, the task stays in progress and the start button stays
  // disabled.
  EXPECT_EQ(gbkToUtf8(main().Tasks.cellText(0, app::TaskTable::Status)), "进行");
  EXPECT_EQ(status(3), "共" + std::to_string(pages) + "页");
  EXPECT_EQ(status(7), "有效1234条");
  EXPECT_FALSE(system->ui.enabled(control("按钮_开始公司")));

  // Stop makes the run idle and re-enables start at once; status part 8 resets later, so it is
  // waited for.
  system->ui.userClick(control("按钮_停止"));
  EXPECT_TRUE(state().Idle);
  EXPECT_EQ(gbkToUtf8(main().Tasks.cellText(0, app::TaskTable::Status)), "停止");
  EXPECT_TRUE(system->ui.enabled(control("按钮_开始公司")));
  EXPECT_TRUE(system->driver.runUntil([this] { return status(8) == "状态:未开始"; }, e2e::kFreezeGuardMs));
}

TEST_F(CompanyRunTest, CriteriaAndCategoryTravelInBothAddressForms) {
  start({.pinnedCounts = {{"阀门", 3000}}});
  std::string keyword;
  // A keyword whose probe offers categories: pick the first one.
  system->driver.onNextModal([this](platform::window::Handle picker) {
    // Choosing entry 1 in the picker and pressing its label selects categories[0], which the
    // expected criteria use.
    system->ui.userSelect(system->ui.find(picker, utf8ToGbk("组合框1")), 1);
    system->ui.userPress(system->ui.find(picker, utf8ToGbk("标签1")));
  });
  const std::vector<site::Category> categories = site->catalogue().categories("阀门");
  ASSERT_FALSE(categories.empty());
  system->ui.userSelect(control("组合框1"), 19);  // 广东省
  system->ui.userSelect(control("组合框3"), 2);   // 贸易型
  system->ui.userClick(control("选择框_执照审核"));
  collect("阀门", true);
  // These are the criteria the chosen province, business mode, licence box and category must give.
  const site::Criteria criteria{.province = "10", .busmode = "3", .isV = "1", .cateid = categories[0].id};
  EXPECT_EQ(harvest(), truth("阀门", criteria));
  // The same query text, in this order, must appear in both address forms.
  const std::string query = "province=10&city=&busmode=3&is_v=1&employ=&annulsale=&cateid=" + categories[0].id;
  const std::string wd = "%E9%98%80%E9%97%A8";
  // Each page is asked for once in each form, so both counts equal PageCount.
  int form1 = 0, form2 = 0;
  for (const std::string& line : logLines()) {
    if (line.find("/s-") != std::string::npos && line.find("&page=") != std::string::npos) {
      ++form1;
      EXPECT_NE(line.find(".html?" + query + "&page="), std::string::npos) << line;
    }
    if (line.find("/search-s?") != std::string::npos) {
      ++form2;
      // In form 2 the keyword appears as wd and again as goldkwd, which ends the address; the tab
      // follows it in the log line.
      EXPECT_NE(line.find("&wd=" + wd + "&" + query + "&goldkwd=" + wd + "\t"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(form1, state().PageCount);
  EXPECT_EQ(form2, state().PageCount);
  // The summary is the keyword slug followed by the criteria, separated by bars.
  EXPECT_EQ(gbkToUtf8(main().Tasks.cellText(0, app::TaskTable::Summary)),
            gbkToUtf8(state().CurrentTask.get()->criteria.KeywordSlug) + "|10||3|1|||");
  EXPECT_EQ(gbkToUtf8(main().Tasks.cellText(0, app::TaskTable::TaskName)), "阀门-广东省");
}

TEST_F(CompanyRunTest, FilterWordsDropNames) {
  start({.pinnedCounts = {{"五金", 400}}});
  // Dashes separate filter words; the blank and empty words filter nothing, so only the two named
  // words drop names.
  system->ui.userType(control("编辑框_过滤"), utf8ToGbk("贸易-批发部- -"));
  collect("五金");
  std::multiset<Row> expected;
  for (const Row& row : truth("五金")) {
    if (row.name.find("贸易") == std::string::npos && row.name.find("批发部") == std::string::npos)
      expected.insert(row);
  }
  // Ensures the filter really dropped some listings, so the test cannot pass vacuously.
  ASSERT_LT(expected.size(), 400U);
  EXPECT_EQ(harvest(), expected);
  // Every dropped name counts as filtered, every kept one as valid.
  EXPECT_EQ(state().FilteredCount, 400 - static_cast<int>(expected.size()));
  EXPECT_EQ(state().ValidCount, static_cast<int>(expected.size()));
}

TEST_F(CompanyRunTest, NoResultsAndFailedProbe) {
  // The keyword listed in withoutToken makes the probe fail, which is reported as a connection
  // failure.
  start({.pinnedCounts = {{"先有", 80}, {"无结果", 0}}, .withoutToken = {"无此词"}});
  collect("先有");
  system->ui.userClick(control("按钮_停止"));
  collect("无结果");
  // The run with no results asks once, and its task row goes away, leaving the first run's row
  // numbered 1.
  ASSERT_EQ(system->driver.messages.size(), 1U);
  EXPECT_EQ(gbkToUtf8(system->driver.messages[0].text), "没有采集结果");
  EXPECT_EQ(gbkToUtf8(system->driver.messages[0].title), "结果");
  EXPECT_EQ(main().Tasks.rowCount(), 1) << "the empty task's row is deleted";
  EXPECT_EQ(main().Tasks.cellText(0, 0), "1");
  EXPECT_TRUE(state().Idle);

  system->ui.userType(control("编辑框_关键词"), utf8ToGbk("无此词"));
  system->ui.userClick(control("按钮_开始公司"));
  // The failed probe adds a second message and status text but no task row.
  ASSERT_EQ(system->driver.messages.size(), 2U);
  EXPECT_EQ(gbkToUtf8(system->driver.messages[1].text), "连接失败");
  EXPECT_EQ(gbkToUtf8(system->driver.messages[1].title), "连接");
  EXPECT_EQ(status(9), "连接失败");
  EXPECT_EQ(main().Tasks.rowCount(), 1);
  EXPECT_TRUE(state().Idle);
}

// 40 results make a single-page run whose requests in both forms use page=0; 41 make two pages.
TEST_F(CompanyRunTest, FortyListingsAreOnePageZeroAndFortyOneAreTwo) {
  start({.pinnedCounts = {{"四十", 40}, {"四十一", 41}}});
  collect("四十");
  EXPECT_TRUE(run().SinglePageRun);
  EXPECT_EQ(state().PageCount, 1);
  EXPECT_EQ(harvest(), truth("四十"));
  for (const std::string& line : logLines()) {
    if (line.find("&page=") != std::string::npos) {
      EXPECT_NE(line.find("&page=0\t"), std::string::npos) << line;
    }
    if (line.find("/search-s?") != std::string::npos) {
      EXPECT_NE(line.find("/search-s?page=0&"), std::string::npos) << line;
    }
  }
  system->ui.userClick(control("按钮_停止"));
  // The first run is stopped, and the next one empties the grid, so only its own rows remain.
  collect("四十一");
  EXPECT_FALSE(run().SinglePageRun);
  EXPECT_EQ(state().PageCount, 2);
  EXPECT_EQ(harvest(), truth("四十一")) << "the company grid was emptied at the start";
}

TEST_F(CompanyRunTest, StopInTheMiddleThenStartAgainAtOnce) {
  // Latency and five threads keep the run in the middle when the grid passes 100 rows.
  start({.pinnedCounts = {{"轴承", 4000}, {"阀门", 200}}, .latencyMs = 30});
  system->ui.userType(control("编辑框_线程"), "5");
  press("轴承");
  ASSERT_TRUE(system->driver.runUntil([this] { return main().Companies.rowCount() > 100; }, e2e::kFreezeGuardMs));
  system->ui.userClick(control("按钮_停止"));
  EXPECT_EQ(gbkToUtf8(main().Tasks.cellText(0, app::TaskTable::Status)), "停止");
  const int atStop = main().Companies.rowCount();
  // The pages in flight still add their rows.
  system->driver.runUntil([] { return false; }, 300);
  EXPECT_GE(main().Companies.rowCount(), atStop);
  // Fewer than all 4000 rows shows the stop took effect.
  EXPECT_LT(main().Companies.rowCount(), 4000);
  const std::multiset<Row> all = truth("轴承");
  // Whatever arrived belongs to the keyword's listings.
  for (const Row& row : harvest()) EXPECT_TRUE(all.contains(row)) << row.id;

  system->ui.userClick(control("选择框_采集清空"));  // keep the rows of both runs
  collect("阀门");
  system->driver.runUntil([] { return false; }, 300);
  const std::multiset<Row> second = truth("阀门");
  std::size_t fromSecond = 0;
  for (const Row& row : harvest()) fromSecond += second.contains(row) ? 1 : 0;
  // All 200 rows of the second run arrived alongside the kept first-run rows.
  EXPECT_GE(fromSecond, 200U);
  EXPECT_EQ(system->harvester.Runs.countDoneItems(), 5);
}

// With verification pages among the answers, the contact pages that failed
// while listing get the tries of a contact run that follows.
TEST_F(CompanyRunTest, ContactsCollectedAtTheSameTime) {
  // Each rate starts a fresh system; with blocks, failed contact pages are retried by a following
  // contact run.
  for (const double blockRate : {0.0, 0.1}) {
    SCOPED_TRACE(blockRate);
    start({.pinnedCounts = {{"五金", 120}}, .blockRate = blockRate});
    system->ui.userClick(control("选择框_同时采集"));
    system->ui.userClick(control("选择框_手机电话识别"));
    system->ui.userClick(control("选择框_手机号强过滤"));
    system->ui.userClick(control("选择框_采集自动去重"));                  // the grid as listed, repeats included
    if (blockRate > 0) driver().answerNext(platform::window::Answer::No);  // the export, after the tries
    collect("五金");
    // With faults, until the contact run that follows asks for the export.
    ASSERT_TRUE(runTicking([this, blockRate] {
      // Without blocks, idle with no writers ends it; with blocks, the export question of the
      // following contact run does.
      return state().Idle && system->harvester.Runs.writers() == 0 && (blockRate == 0 || !driver().messages.empty());
    }));
    ASSERT_EQ(main().Companies.rowCount(), 120);
    std::map<std::string, site::Contact> expected;
    for (int n = 1; n <= 3; ++n) {
      for (const site::Listing& l : site->catalogue().page("五金", {}, n)) {
        expected[l.company.id] = site::extracted(l.company.contact);
      }
    }
    // Cells 3 to 9 of each row hold the contact fields, matched by the company ID in cell 1.
    for (int r = 0; r < 120; ++r) {
      const site::Contact& c = expected.at(main().Companies.cellText(r, 1));
      const std::vector<std::string> cells = {c.person, c.mobile, c.telephone, c.fax, c.email, c.qq, c.address};
      for (int k = 0; k < 7; ++k)
        EXPECT_EQ(gbkToUtf8(main().Companies.cellText(r, 3 + k)), cells[static_cast<std::size_t>(k)]) << r;
    }
    if (blockRate == 0) {
      // 240 counts 120 company rows and 120 contact rows.
      EXPECT_EQ(state().ValidCount, 240) << "each company and each contact row";
    }
  }
}

TEST_F(CompanyRunTest, FailuresStallsAndVerificationPagesAreTriedAgainUntilNothingIsLost) {
  // Sound answers get a limit no slow build reaches; stalls outlast it.
  start({.pinnedCounts = {{"轴承", 2000}}, .failRate = 0.05, .stallRate = 0.01, .blockRate = 0.02, .stallMs = 40'000},
        20);
  collect("轴承");
  std::set<int> faulty;
  for (const std::string& line : logLines()) {
    const std::size_t at = line.find("page=");
    // Log lines not ending in a tab and a dash are faulted answers; the page number follows the
    // five characters of "page=".
    if (!line.ends_with("\t-") && at != std::string::npos) faulty.insert(std::atoi(line.c_str() + at + 5));
  }
  EXPECT_FALSE(faulty.empty()) << "the site injected no fault";
  // Every company of every page, but those of pages that failed every try,
  // which the run counts.
  const std::multiset<Row> all = truth("轴承");
  const std::multiset<Row> harvested = harvest();
  for (const Row& row : harvested) EXPECT_TRUE(all.contains(row)) << row.id;
  // Each page that failed every try can lose at most its 40 listings.
  EXPECT_LE(all.size() - harvested.size(), 40U * static_cast<unsigned>(state().FailedPageCount));
  if (state().FailedPageCount == 0) {
    EXPECT_EQ(harvested, all);
  }
}

TEST_F(CompanyRunTest, GridButtonsWaitForTheRunsWritersAndNoRowIsLost) {
  start({.pinnedCounts = {{"轴承", 2000}}, .latencyMs = 20});
  system->ui.userType(control("编辑框_线程"), "5");
  press("轴承");
  ASSERT_TRUE(system->driver.runUntil([this] { return main().Companies.rowCount() > 100; }, e2e::kFreezeGuardMs));
  // The page workers refresh the same part of the status bar after every
  // page, and may write over the refusal before it is read: a few presses.
  for (const platform::window::Handle button :
       {control("按钮_去除重复"), control("按钮_清空公司"), control("按钮_清空信息")}) {
    bool refused = false;
    // Part 9 is cleared before each press, so only a fresh refusal passes.
    for (int press = 0; press < 20 && !refused; ++press) {
      system->ui.setPartText(control("状态条1"), 9, "");
      system->ui.userClick(button);
      refused = status(9) == "请等待采集结束";
    }
    EXPECT_TRUE(refused);
  }
  waitForPages();
  EXPECT_EQ(harvest(), truth("轴承")) << "every row the run appended is there";

  system->ui.userClick(control("按钮_停止"));
  // The grid buttons work only once the run has no writers left.
  ASSERT_TRUE(system->driver.runUntil([this] { return system->harvester.Runs.writers() == 0; }, e2e::kFreezeGuardMs));
  // The stop refreshes the status bar on a thread of its own; once it has,
  // it no longer writes over what the button shows.
  system->ui.setPartText(control("状态条1"), 9, "");
  system->driver.runUntil([this] { return !status(9).empty(); }, 2'000);
  system->ui.userClick(control("按钮_去除重复"));
  // The harvest held all 2000 rows, so removed repeats equal 2000 minus the rows left, which are
  // then renumbered without gaps.
  EXPECT_EQ(status(9), "去重复:" + std::to_string(2000 - main().Companies.rowCount()));
  for (int r = 0; r < main().Companies.rowCount(); ++r)
    ASSERT_EQ(main().Companies.cellText(r, 0), std::to_string(r + 1));
}

}  // namespace
