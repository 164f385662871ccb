#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "headless_harvester.h"
#include "local_servers.h"
#include "local_site.h"
#include "platform/headless/headless_driver.h"
#include "waiting.h"

namespace {

using testing_support::waitFor;

using platform::gbkToUtf8;
using platform::utf8ToGbk;
namespace window = platform::window;

TEST(TaskValidCount, TakesOffTheCountsOfTheEarlierTasks) {
  window::HeadlessDriver driver;
  window::Ui ui{driver, driver};
  app::TaskTable tasks(ui, ui.add(window::Kind::Grid, ui.createWindow("w", {}, "w"), "grid", {}));
  for (const char* count : {"40", "", "abc", "7.9", "12"}) tasks.appendNumberedRow({"", "", "", count});
  const std::tuple<int, int, int> cases[] = {
      {100, 0, 100}, {100, 1, 60}, {100, 3, 60}, {100, 4, 53}, {100, 5, 41}, {10, 5, -49},
  };
  for (const auto& [valid, row, expected] : cases) {
    EXPECT_EQ(pipeline::taskValidCount(tasks, valid, row), expected) << valid << " at row " << row;
  }
}

// Opens when the test says so; waits no longer than no loaded machine needs.
class Gate {
 public:
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A site whose keyword "kw" has the token "tkw" (any keyword k has "tk"), whose
// first result page counts `count` companies and whose listings hold none;
// the test may act when a first page or a listing is asked for.
class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest()
      : server([this](httplib::Server& s) {
          s.Get("/contact.html", [this](const httplib::Request& q, httplib::Response& r) {
            const std::string host = q.get_header_value("Host");
            const std::string id = host.substr(0, host.find('.'));
            {
              const std::lock_guard lock(mutex);
              contactRequests.push_back(id);
            }
            r.set_content(onContact ? onContact(id) : std::string(), "text/html; charset=utf-8");
            if (refuseContact && refuseContact(id)) {
              r.status = 429;
              r.set_header("Retry-After", "100");
            }
          });
          s.Get("/search", [this](const httplib::Request& q, httplib::Response& r) {
            if (changedProbe && q.get_param_value("wd") == "kw") {
              return r.set_content("<a href=\"/s-tkw.html\">x</a><dl><dt>经营方式</dt></dl>",
                                   "text/html; charset=utf-8");
            }
            if ((q.get_param_value("wd") == "kw" && probesToFail > 0) ||
                (q.get_param_value("wd") != "kw" && blocked && blocked())) {
              --probesToFail;
              r.set_content("<html><body>访问验证</body></html>", "text/html; charset=utf-8");
              return;
            }
            r.set_content("<a href=\"/s-t" + q.get_param_value("wd") + ".html\">x</a><dl><dt>经营模式</dt></dl>",
                          "text/html; charset=utf-8");
          });
          s.Get(R"(/s-\w+\.html)", [this](const httplib::Request& q, httplib::Response& r) {
            if (!q.has_param("page")) {
              const std::lock_guard lock(mutex);
              searches.push_back(q.target);
            }
            if (q.has_param("page")) {
              ++listingRequests;
              if (onListing) onListing();
              if (blocked && blocked()) return r.set_content("访问验证", "text/html; charset=utf-8");
            } else if (onFirstPage) {
              onFirstPage(++firstPages);
            }
            if (engineAway && engineAway()) {
              r.status = 500;
              return;
            }
            if (q.path.find("tnone") != std::string::npos)
              return r.set_content("共找到<span>0</span>条", "text/html; charset=utf-8");
            if (changedResults && (changedResults() || q.has_param("page")))
              return r.set_content("共有<span>" + count + "</span>家企业", "text/html; charset=utf-8");
            r.set_content("共找到<span>" + count + "</span>条", "text/html; charset=utf-8");
          });
          s.Get("/search-s", [this](const httplib::Request& q, httplib::Response& r) {
            {
              const std::lock_guard lock(mutex);
              listings.push_back(q.target);
            }
            if (blocked && blocked()) return r.set_content("访问验证", "text/html; charset=utf-8");
            if (changedResults) return r.set_content("<div class=\"list-more\"></div>", "text/html; charset=utf-8");
            r.set_content("<div class=\"list more\">" + listed + "</div>", "text/html; charset=utf-8");
          });
        }),
        system(testing_support::lasting<testing_support::HeadlessHarvester>(testing_support::localSite(
            {"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:" + std::to_string(server.port())},
            server.port()))) {}

  void type(const char* keyword) { system.ui.userType(system.control("编辑框_关键词"), keyword); }
  void click(const char* control) { system.ui.userClick(system.control(control)); }
  std::string taskStatus(int row) { return gbkToUtf8(system.main().Tasks.cellText(row, app::TaskTable::Status)); }
  std::string status(int part) { return gbkToUtf8(system.ui.partText(system.control("状态条1"), part)); }
  // The entry of 组合框1 named so, and the code the region table gives it.
  int provinceEntry(const char* nameUtf8) {
    const auto entries = system.ui.state(system.control("组合框1")).entries;
    return static_cast<int>(std::find(entries.begin(), entries.end(), utf8ToGbk(nameUtf8)) - entries.begin());
  }
  std::string provinceCode(const char* nameUtf8) {
    return system.harvester.Regions.ProvinceCodes.at(static_cast<std::size_t>(provinceEntry(nameUtf8) - 1));
  }
  void pickProvince(const char* nameUtf8) { system.ui.userSelect(system.control("组合框1"), provinceEntry(nameUtf8)); }
  // The clock runs, 100 ms a step, until condition holds.
  bool runTicking(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      system.driver.advance(100);
      system.driver.runUntil(condition, 5);
    }
    return true;
  }

  std::string count = "30";
  std::function<void(int firstPage)> onFirstPage;
  std::function<void()> onListing;
  std::function<std::string(const std::string& id)> onContact;
  // Whether the listings and the site's own page are answered with the
  // verification page, as while the site is away.
  std::function<bool()> blocked;
  // Whether the search engine is away: its result pages answer 500 (and its
  // own page follows `blocked`). Keyword "none" has no results.
  std::function<bool()> engineAway;
  // Whether the probe page of "kw" is of a changed site (no reader knows it);
  // whether the result pages are, the first one too when it says true.
  std::atomic<bool> changedProbe{false};
  std::function<bool()> changedResults;
  // Whether the contact page of id is answered "429" with a Retry-After of ten minutes.
  std::function<bool(const std::string& id)> refuseContact;
  // Company blocks of every listing in the query form.
  std::string listed;
  std::atomic<int> probesToFail{0};
  std::vector<std::string> contactRequests;
  std::atomic<int> firstPages{0};
  std::atomic<int> listingRequests{0};
  std::mutex mutex;
  std::vector<std::string> listings;
  std::vector<std::string> searches;  // first result pages
  testing_support::HttpServer server;
  testing_support::HeadlessHarvester& system;
};

// A run is stopped while all its pages are still being fetched, and its task
// started again: its pages come back while the new run's first page loads,
// and the supervisor ticks meanwhile. The old run's end must not end the new.
TEST_F(PipelineTest, AStoppedRunsPagesNeverFinishTheNextRun) {
  for (const auto& [companies, pages] : {std::pair{"30", 1}, std::pair{"80", 2}}) {
    SCOPED_TRACE(companies);
    count = companies;
    Gate oldPages, newPages;
    std::atomic<bool> oldReleased{false};
    onListing = [&] { oldReleased ? newPages.wait() : oldPages.wait(); };
    onFirstPage = [this, &oldPages, &oldReleased](int firstPage) {
      if (firstPage != 2) return;
      oldReleased = true;
      oldPages.open();
      ASSERT_TRUE(waitFor([this] { return system.harvester.Runs.writers() == 0; })) << "the old pages returned";
      // The supervisor ticks while this first page still loads.
      std::atomic<bool> ticked{false};
      system.driver.post([this, &ticked] {
        system.driver.advance(1000);
        ticked = true;
      });
      ASSERT_TRUE(waitFor([&ticked] { return ticked.load(); }));
    };
    firstPages = 0;
    listingRequests = 0;
    type("kw");
    click("按钮_开始公司");
    ASSERT_TRUE(waitFor([this, pages] { return listingRequests == pages; })) << "every page in flight";
    click("按钮_停止");
    ASSERT_EQ(taskStatus(0), "停止");

    system.ui.userSelectRow(system.main().Tasks.handle(), 0);
    click("按钮_开始单条任务");
    EXPECT_EQ(firstPages, 2);
    EXPECT_FALSE(system.state().Idle) << "the new run goes on";
    ASSERT_EQ(system.main().Tasks.rowCount(), 1);
    EXPECT_EQ(taskStatus(0), "进行");
    EXPECT_TRUE(system.driver.messages.empty());

    // The new run ends by itself once its own pages are in.
    newPages.open();
    ASSERT_TRUE(runTicking([this] { return system.state().Idle && system.main().Tasks.rowCount() == 0; }));
    onFirstPage = nullptr;
    onListing = nullptr;
  }
}

TEST_F(PipelineTest, AContactRunOverBlankIdsOnlyDoesNotBegin) {
  for (const char* id : {"", "  ", " "}) system.main().Companies.appendNumberedRow({id, "n"});
  click("按钮_开始信息");
  EXPECT_TRUE(system.state().Idle);
  EXPECT_EQ(system.main().Companies.rowCount(), 0) << "the sweep ran";
  EXPECT_TRUE(system.ui.enabled(system.control("按钮_开始公司")));
  EXPECT_NE(gbkToUtf8(system.ui.partText(system.control("状态条1"), 9)), "正在开始");
}

// Two rows, two workers: the first is held right after it counted its row,
// until the second has ended the run. The first must not end it again.
TEST_F(PipelineTest, AContactRunEndsOnceWhenItsLastTwoRowsFinishTogether) {
  for (const char* id : {"a1", "a2"}) system.main().Companies.appendNumberedRow({id, "n", "person"});
  system.ui.userType(system.control("编辑框_线程"), "2");
  const window::Handle bar = system.control("状态条1");
  std::atomic<bool> held{false};
  system.driver.onChanged([&](window::Handle changed) {
    if (changed != bar || system.driver.isInterfaceThread() || system.state().ProcessedCount < 1 ||
        held.exchange(true)) {
      return;
    }
    waitFor([this] { return system.harvester.Runs.writers() == 1; });
  });
  system.driver.answerNext(window::Answer::No);  // the export
  click("按钮_开始信息");
  ASSERT_TRUE(system.driver.runUntil([this] { return system.harvester.Runs.writers() == 0; }, 30'000));
  system.driver.runUntil([] { return false; }, 200);
  system.driver.onChanged({});
  EXPECT_TRUE(held);
  EXPECT_EQ(system.driver.messages.size(), 1U) << "one export question";
  EXPECT_EQ(system.state().ProcessedCount, 2);
}

// Each queued task asks the listings for its own keyword, whatever the box
// holds when it runs.
TEST_F(PipelineTest, QueuedTasksListTheirOwnKeyword) {
  count = "50";
  for (const char* keyword : {"valve", "pump"}) {
    type(keyword);
    click("按钮_加入任务");
  }
  type("other");
  system.driver.answerNext(window::Answer::No);  // the contact run after the queue
  system.ui.setChecked(system.control("选择框_采集确认"), true);
  click("按钮_开始全部任务");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && taskStatus(1) == "完成"; }));
  const std::lock_guard lock(mutex);
  ASSERT_EQ(listings.size(), 4U);
  for (std::size_t k = 0; k < listings.size(); ++k) {
    const std::string wd = k < 2 ? "valve" : "pump";
    EXPECT_NE(listings[k].find("&wd=" + wd + "&"), std::string::npos) << listings[k];
    EXPECT_NE(listings[k].find("&goldkwd=" + wd), std::string::npos) << listings[k];
  }
}

// A contact page that fails is tried again after the run's other rows, with
// doubling pauses, up to three more times; a row is counted once, when its
// last try is in; what failed every try keeps its company, marked, and the
// run says how many. Before the last try the shops' check asks a contact
// page that answered (a1's, the last), so that a dead shop is told from
// shops gone away.
TEST_F(PipelineTest, FailedContactPagesAreTriedAgainAtTheEndAndWhatStillFailsIsShown) {
  for (const char* id : {"a1", "a2", "a3"}) system.main().Companies.appendNumberedRow({id, "n"});
  system.ui.userType(system.control("编辑框_线程"), "1");
  std::map<std::string, int> tries;
  onContact = [&tries](const std::string& id) -> std::string {
    const int n = ++tries[id];
    const bool page = id == "a3" || (id == "a1" && n == 3);
    return page ? "<title>" + id + "联系方式</title><li>手机：<small>13800000000</small></li>" : "访问验证";
  };
  system.driver.answerNext(window::Answer::No);  // the export
  click("按钮_开始信息");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && system.harvester.Runs.writers() == 0; }));
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(contactRequests, (std::vector<std::string>{"a1", "a2", "a3", "a1", "a2", "a1", "a2", "a1", "a2"}));
  }
  const auto rows = system.main().Companies.rows();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0][app::CompanyTable::Mobile], "13800000000");
  EXPECT_EQ(rows[1], (std::vector<std::string>{utf8ToGbk("2失败"), "a2", "n", "", "", "", "", "", "", ""}));
  EXPECT_EQ(rows[2][app::CompanyTable::Mobile], "13800000000");
  EXPECT_EQ(system.state().ProcessedCount, 3);
  EXPECT_EQ(system.state().FailedRowCount, 1);
  EXPECT_EQ(system.driver.messages.size(), 1U);
  // Five verification pages in a second of eight answers were a wave, too:
  // what follows says the run slowed down.
  EXPECT_TRUE(gbkToUtf8(system.ui.partText(system.control("状态条1"), 9)).starts_with("去重复:0 失败1条"));

  // A second run collects the row and takes its mark off.
  onContact = [](const std::string& id) { return "<title>" + id + "联系方式</title>"; };
  system.driver.answerNext(window::Answer::No);
  click("按钮_开始信息");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && system.harvester.Runs.writers() == 0; }));
  EXPECT_EQ(system.main().Companies.cellText(1, app::CompanyTable::Serial), "2");
  EXPECT_EQ(system.state().FailedRowCount, 0);
}

TEST_F(PipelineTest, AStopEndsTheTriesWithTheRun) {
  system.main().Companies.appendNumberedRow({"a1", "n"});
  onContact = [](const std::string&) { return std::string("访问验证"); };
  click("按钮_开始信息");
  ASSERT_TRUE(system.driver.runUntil([this] { return system.harvester.Runs.writers() == 0; }));
  click("按钮_停止");
  system.driver.advance(60'000);
  system.driver.runUntil([] { return false; }, 200);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(contactRequests.size(), 1U);
  EXPECT_TRUE(system.state().Idle);
}

// A probe that meets a verification page twice still gives one press its task.
TEST_F(PipelineTest, OnePressThroughAProbeThatFailedTwice) {
  probesToFail = 2;
  count = "0";
  type("kw");
  system.driver.answerNext(window::Answer::Yes);  // "没有采集结果": the site said so
  click("按钮_开始公司");
  ASSERT_EQ(system.driver.messages.size(), 1U);
  EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), "没有采集结果");
  EXPECT_EQ(probesToFail, 0);
}

// A stop at the moment a task is finished — as while it is de-duplicated,
// which keeps events flowing — ends what would follow: the queue's next task,
// or the contact run of a single search. Every row keeps its true status.
TEST_F(PipelineTest, AStopWhileATaskFinishesEndsWhatWouldFollow) {
  count = "50";
  system.ui.setChecked(system.control("选择框_采集清空"), false);
  const window::Handle tasks = system.main().Tasks.handle();
  for (const bool queue : {true, false}) {
    SCOPED_TRACE(queue);
    system.main().Tasks.clearRows();
    system.main().Companies.clearRows();
    for (const char* id : {"a1", "a2"}) system.main().Companies.appendNumberedRow({id, "n"});
    std::atomic<bool> stopped{false};
    system.driver.onChanged([&](window::Handle changed) {
      if (changed == tasks && system.driver.isInterfaceThread() && taskStatus(0) == "完成" && !stopped.exchange(true))
        click("按钮_停止");
    });
    type("valve");
    if (queue) {
      click("按钮_加入任务");
      type("pump");
      click("按钮_加入任务");
      click("按钮_开始全部任务");
    } else {
      click("按钮_开始公司");
    }
    ASSERT_TRUE(runTicking([&stopped] { return stopped.load(); }));
    system.driver.advance(2000);
    system.driver.runUntil([] { return false; }, 500);
    system.driver.onChanged({});
    EXPECT_TRUE(system.state().Idle);
    if (queue) {
      EXPECT_EQ(taskStatus(0), "完成");
      EXPECT_EQ(taskStatus(1), "") << "the next task never began";
    }
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(contactRequests.empty()) << "no contact run";
    for (const std::string& listing : listings) EXPECT_EQ(listing.find("pump"), std::string::npos) << listing;
  }
  EXPECT_TRUE(system.driver.messages.empty());
}

// The site asks for an hour: the probe waits, showing the outage, and 停止
// ends the wait at once. No task, the controls back, and the site hears
// nothing more of it.
TEST(LongTrouble, AStopEndsAProbeThatWaitsForTheSite) {
  std::atomic<int> asked{0};
  testing_support::HttpServer server([&asked](httplib::Server& s) {
    s.Get("/search", [&asked](const httplib::Request& q, httplib::Response& r) {
      if (q.get_param_value("wd") != "kw") return;  // the status strip's probe
      ++asked;
      r.status = 503;
      r.set_header("Retry-After", "3600");
      r.set_content("<html><body>503</body></html>", "text/html");
    });
  });
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(
      net::Site{"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:1"});
  const window::Handle bar = system.control("状态条1");
  std::string shown;
  std::thread stopper([&] {
    // Pressed from the events the waiting interface thread processes.
    waitFor([&asked] { return asked >= 3; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    system.driver.post([&] {
      shown = gbkToUtf8(system.ui.partText(bar, 9));
      system.ui.userClick(system.control("按钮_停止"));
    });
  });
  system.ui.userType(system.control("编辑框_关键词"), "kw");
  const auto pressed = std::chrono::steady_clock::now();
  system.ui.userClick(system.control("按钮_开始公司"));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(30)) << "the stop ended the wait";
  EXPECT_NE(shown.find("网站无响应，"), std::string::npos) << shown;
  EXPECT_EQ(system.main().Tasks.rowCount(), 0);
  EXPECT_TRUE(system.driver.messages.empty());
  EXPECT_TRUE(system.ui.enabled(system.control("按钮_开始公司")));
  const int heard = asked;
  system.driver.advance(120'000);
  system.driver.runUntil([] { return false; }, 1500);
  EXPECT_EQ(asked, heard);
}

// The site answers every page with its verification page for nine seconds,
// longer than the tries of a row last: the run holds its rows until the site
// answers again, and loses none. The wall is said as such, and calls the
// user once; the run goes on by itself.
TEST_F(PipelineTest, AVerificationWallInTheContactRunLosesNothing) {
  for (const char* id : {"a1", "a2", "a3"}) system.main().Companies.appendNumberedRow({id, "n"});
  system.ui.userType(system.control("编辑框_线程"), "1");
  const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(9);
  blocked = [back] { return std::chrono::steady_clock::now() < back; };
  onContact = [back](const std::string& id) -> std::string {
    if (std::chrono::steady_clock::now() < back) return "访问验证";
    return "<title>" + id + "联系方式</title><li>手机：<small>13800000000</small></li>";
  };
  system.driver.answerNext(window::Answer::No);  // the export
  click("按钮_开始信息");
  // The clock keeps to real time, as the pauses between tries do in the program.
  std::string shown;
  std::size_t alertsInWall = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!(system.state().Idle && system.harvester.Runs.writers() == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    system.driver.advance(100);
    system.driver.runUntil([] { return false; }, 100);
    if (system.state().SiteHold == app::RunState::kVerification) {
      shown = platform::gbkToUtf8(system.ui.partText(system.control("状态条1"), 9));
      alertsInWall = system.driver.alerts.size();
    }
  }
  EXPECT_TRUE(system.state().Idle);
  EXPECT_TRUE(shown.starts_with("网站要求验证，") && shown.ends_with("秒后重试")) << shown;
  EXPECT_EQ(alertsInWall, 1U);
  EXPECT_EQ(system.driver.alerts.size(), 2U) << "once for the wall, once at the end";
  EXPECT_EQ(system.state().FailedRowCount, 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(system.main().Companies.cellText(r, app::CompanyTable::Mobile), "13800000000");
}

// What the window's taskbar button shows through a contact run that meets a
// wall of verification pages and loses a row, then through one that
// loses nothing: the share done rising while a run goes, paused while the
// site holds it, failed after the losses, nothing after the clean end; and
// the user called once at the wall and once at each end.
TEST_F(PipelineTest, TheTaskbarButtonAndTheCallsForAttentionFollowTheHarvest) {
  using Clock = std::chrono::steady_clock;
  using State = window::Progress::State;
  for (const char* id : {"a1", "a2", "a3", "a4", "a5", "a6"}) system.main().Companies.appendNumberedRow({id, "n"});
  system.ui.userType(system.control("编辑框_线程"), "1");
  // From the first ask of a3 on, nine seconds of verification pages.
  std::atomic<Clock::rep> wallEnds{0};
  const auto walled = [&wallEnds] {
    const Clock::rep ends = wallEnds;
    return ends != 0 && Clock::now().time_since_epoch().count() < ends;
  };
  blocked = walled;
  onContact = [&](const std::string& id) -> std::string {
    if (id == "a3" && wallEnds == 0) wallEnds = (Clock::now() + std::chrono::seconds(9)).time_since_epoch().count();
    if (walled()) return "访问验证";
    if (id == "a5") return "<html><body>页面出错</body></html>";  // a page no reader reads
    return "<title>" + id + "联系方式</title><li>手机：<small>13800000000</small></li>";
  };
  std::mutex shownMutex;
  std::vector<window::Progress> shown;  // each change of the button
  system.driver.onChanged([&](window::Handle changed) {
    if (changed != system.main().window) return;
    const window::Progress progress = system.ui.state(changed).progress;
    const std::lock_guard lock(shownMutex);
    if (shown.empty() || shown.back() != progress) shown.push_back(progress);
  });
  const auto shownNow = [&] {
    const std::lock_guard lock(shownMutex);
    return shown;
  };
  // The clock keeps to real time, as the pauses between tries do in the program.
  std::size_t alertsInWall = 0;
  const auto harvest = [&] {
    system.driver.answerNext(window::Answer::No);  // the export
    click("按钮_开始信息");
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (!(system.state().Idle && system.harvester.Runs.writers() == 0) && Clock::now() < deadline) {
      system.driver.advance(100);
      system.driver.runUntil([] { return false; }, 100);
      if (system.state().SiteHold != app::RunState::kNotHeld) alertsInWall = system.driver.alerts.size();
    }
    ASSERT_TRUE(system.state().Idle);
  };

  harvest();
  EXPECT_EQ(system.state().FailedRowCount, 1);
  EXPECT_EQ(alertsInWall, 1U) << "once at the wall";
  EXPECT_EQ(system.driver.alerts.size(), 2U) << "once at the wall, once at the end";
  const std::vector<window::Progress> first = shownNow();
  ASSERT_FALSE(first.empty());
  int done = 0;
  bool paused = false;
  for (const window::Progress& progress : first) {
    if (progress.state == State::Paused) paused = true;
    if (progress.state != State::Running) continue;
    EXPECT_GE(progress.permille, done) << "the share done never goes back";
    done = progress.permille;
  }
  EXPECT_TRUE(paused) << "paused during the wall";
  EXPECT_GE(done, 500);
  EXPECT_EQ(first.back().state, State::Failed);

  onContact = [](const std::string& id) { return "<title>" + id + "联系方式</title>"; };
  harvest();
  EXPECT_EQ(system.state().FailedRowCount, 0);
  EXPECT_EQ(system.driver.alerts.size(), 3U) << "once more at the end";
  const std::vector<window::Progress> second = shownNow();
  ASSERT_GT(second.size(), first.size());
  const auto after = second.begin() + static_cast<std::ptrdiff_t>(first.size());
  EXPECT_TRUE(std::any_of(after, second.end(), [](const window::Progress& p) { return p.state == State::Running; }))
      << "the next run shows its share afresh";
  EXPECT_EQ(second.back().state, State::None);
  EXPECT_TRUE(std::none_of(after, second.end(), [](const window::Progress& p) { return p.state == State::Failed; }));
  system.driver.onChanged(nullptr);
}

// The keyword's probe page always fails (500, slowly), while the site's own
// page answers: one dead address, not a dead site. The probe spends its tries
// and says "连接失败", as for a site that failed every try.
TEST(DeadAddress, AProbeWhosePageIsDeadSaysConnectionFailedAfterItsTries) {
  std::atomic<int> asked{0};
  testing_support::HttpServer server([&asked](httplib::Server& s) {
    s.Get("/search", [&asked](const httplib::Request& q, httplib::Response& r) {
      if (q.get_param_value("wd") == "kw") {
        ++asked;
        // Slow enough that its tries last longer than five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.status = 500;
        r.set_content("<html><body>500</body></html>", "text/html");
        return;
      }
      r.set_content("<a href=\"/s-tcompany.html\">x</a><dl><dt>经营模式</dt></dl>", "text/html; charset=utf-8");
    });
  });
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(
      net::Site{"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:1"});
  // A freeze guard: a probe that never ends is stopped, and fails the test.
  std::atomic<bool> ended{false};
  std::thread guard([&] {
    if (!waitFor([&ended] { return ended.load(); }, std::chrono::seconds(90)))
      system.driver.post([&] { system.ui.userClick(system.control("按钮_停止")); });
  });
  system.ui.userType(system.control("编辑框_关键词"), "kw");
  system.ui.userClick(system.control("按钮_开始公司"));
  ended = true;
  guard.join();
  ASSERT_EQ(system.driver.messages.size(), 1U) << "the probe ended by itself";
  EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), "连接失败");
  EXPECT_EQ(asked, 12) << "four tries, each asked three times at once";
  EXPECT_EQ(system.main().Tasks.rowCount(), 0);
  EXPECT_TRUE(system.state().Idle);
  EXPECT_TRUE(system.ui.enabled(system.control("按钮_开始公司")));
}

// 停止 while every contact page of a run is slow to come: the grid is free
// at once. 去除重复 works right after the stop, and so does 采集信息②, whose
// rows are fetched anew; the stopped run's fetches are cancelled, so their
// answers, whenever they would come, change no row.
TEST_F(PipelineTest, AStopDuringSlowContactPagesFreesTheGridAtOnce) {
  for (const char* id : {"a1", "a2", "a3", "a1"}) system.main().Companies.appendNumberedRow({id, "n"});
  system.ui.userType(system.control("编辑框_线程"), "4");
  system.ui.setChecked(system.control("选择框_采集自动去重"), false);
  Gate slow;
  std::atomic<int> asked{0};
  onContact = [&](const std::string& id) -> std::string {
    if (++asked <= 4) {
      slow.wait();
      return "<title>" + id + "联系方式</title><li>手机：<small>13900000000</small></li>";
    }
    return "<title>" + id + "联系方式</title><li>手机：<small>13800000000</small></li>";
  };
  click("按钮_开始信息");
  ASSERT_TRUE(waitFor([&asked] { return asked == 4; })) << "every row's page is asked for";
  click("按钮_停止");
  EXPECT_TRUE(system.state().Idle);

  click("按钮_去除重复");
  EXPECT_NE(status(9), "请等待采集结束");
  EXPECT_EQ(system.main().Companies.rowCount(), 3) << "the repeat of a1 is gone";

  system.driver.answerNext(window::Answer::No);  // the export
  click("按钮_开始信息");
  EXPECT_FALSE(system.state().Idle) << "the contact run began";
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && system.harvester.Runs.writers() == 0; }));
  slow.open();
  system.driver.runUntil([] { return false; }, 300);
  EXPECT_EQ(system.state().ProcessedCount, 3);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(system.main().Companies.cellText(r, app::CompanyTable::Mobile), "13800000000") << r;
  EXPECT_EQ(system.driver.messages.size(), 1U) << "the second run's export question";
}

// The question at a contact run's end holds no write open: 去除重复 pressed
// while it is asked runs at once. A write that throws, and a rebuild that
// throws, leave the grids free for the next one.
TEST_F(PipelineTest, TheGridsAreFreeWhileTheEndAsksAndAfterAThrow) {
  for (const char* id : {"a1", "a2", "a1"}) system.main().Companies.appendNumberedRow({id, "n"});
  system.ui.setChecked(system.control("选择框_采集自动去重"), false);
  onContact = [](const std::string& id) {
    return "<title>" + id + "联系方式</title><li>手机：<small>13800000000</small></li>";
  };
  std::optional<std::string> statusWhileAsked;
  system.driver.onMessage = [&](const window::HeadlessDriver::Message& m) {
    if (gbkToUtf8(m.text) != "采集信息已完成\r\n是否导出") return;
    click("按钮_去除重复");
    statusWhileAsked = status(9);
  };
  system.driver.answerNext(window::Answer::No);  // the export
  click("按钮_开始信息");
  ASSERT_TRUE(runTicking([&] { return statusWhileAsked && system.harvester.Runs.writers() == 0; }));
  system.driver.onMessage = {};
  EXPECT_NE(*statusWhileAsked, "请等待采集结束");
  EXPECT_EQ(system.main().Companies.rowCount(), 2) << "the repeat of a1 went while the question was open";

  app::RunControl& runs = system.harvester.Runs;
  const app::Run run(app::Run::Kind::Contact, 1'000, 0, {}, 0);
  EXPECT_THROW(runs.writeUnlessStopped(run, [] { throw std::runtime_error("write"); }), std::runtime_error);
  EXPECT_THROW(runs.withGridsAlone([] { throw std::runtime_error("rebuild"); }), std::runtime_error);
  EXPECT_TRUE(runs.withGridsAlone([] {})) << "the grids are held still";
  EXPECT_TRUE(system.ui.enabled(system.control("按钮_开始信息")));
}

// A queue left alone meets an outage of the search engine just as it moves
// to its next task: that task's first page waits for the site instead of
// spending its tries, and runs once the site is back. The queue's last task
// finds nothing: the contacts of what the others listed are still read.
TEST_F(PipelineTest, AQueueWaitsOutAnOutageAtItsNextTaskAndReadsTheContactsAfterAnEmptyLastTask) {
  const std::string shop = "shop.localhost:" + std::to_string(server.port());
  listed = std::string("商铺成长等级<a class=\"x0\" href=\"http://c1.") + shop + "\" target=\"_blank\">c1</a>";
  count = "1";
  onContact = [](const std::string& id) { return "<title>" + id + "联系方式</title>"; };
  std::atomic<bool> siteAway{false};
  std::atomic<std::chrono::steady_clock::time_point> backAt{};
  onListing = [&] {
    if (!siteAway.exchange(true)) backAt = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  };
  const auto isAway = [&] { return siteAway && std::chrono::steady_clock::now() < backAt.load(); };
  engineAway = isAway;
  blocked = isAway;
  for (const char* keyword : {"valve", "pump", "none"}) {
    type(keyword);
    click("按钮_加入任务");
  }
  system.driver.answerNext(window::Answer::No);  // the export
  click("按钮_开始全部任务");
  ASSERT_TRUE(runTicking([this] { return system.state().Finished.load(); }));
  EXPECT_EQ(taskStatus(0), "完成");
  EXPECT_EQ(taskStatus(1), "完成") << "waited for the site";
  EXPECT_EQ(taskStatus(2), "0条");
  const std::lock_guard lock(mutex);
  EXPECT_EQ(contactRequests, std::vector<std::string>{"c1"}) << "read after the empty last task, once";
}

// A changed site is told as such, early, and nothing is lost: a probe page,
// a first result page, later result pages and contact pages that no reader
// knows each end in their own message, never in "连接失败" or "没有采集结果",
// and the status bar never says "网站要求验证".
TEST_F(PipelineTest, AChangedSiteIsToldAndNothingIsLost) {
  std::set<std::string> shown;
  system.driver.onChanged([&](window::Handle) {
    const std::lock_guard lock(mutex);
    shown.insert(status(9));
  });
  using Said = std::pair<std::string, std::string>;  // a message's text and title
  const auto lastMessage = [this] {
    return system.driver.messages.empty()
               ? Said()
               : Said(gbkToUtf8(system.driver.messages.back().text), gbkToUtf8(system.driver.messages.back().title));
  };

  changedProbe = true;
  type("kw");
  click("按钮_开始公司");
  EXPECT_EQ(lastMessage(), Said("网站页面无法识别，可能已改版", "连接"));
  EXPECT_EQ(status(9), "页面无法识别");
  EXPECT_EQ(system.main().Tasks.rowCount(), 0);
  changedProbe = false;

  changedResults = [] { return true; };
  click("按钮_开始公司");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && taskStatus(0) == "失败"; }));
  EXPECT_EQ(lastMessage(), Said("网站页面无法识别，可能已改版", "结果"));
  system.main().Tasks.deleteRow(0);

  // Later result pages: forty of them, ten asked before the run stops.
  count = "1600";
  changedResults = [] { return false; };
  // The run stops before its worker says why.
  std::size_t said = system.driver.messages.size();
  click("按钮_开始公司");
  ASSERT_TRUE(runTicking([&] { return taskStatus(0) == "停止" && system.driver.messages.size() > said; }));
  EXPECT_EQ(lastMessage(), Said("网站的结果页无法识别，可能已改版", "结果"));
  EXPECT_LT(listingRequests, 40) << "no page spends its tries";
  system.main().Tasks.deleteRow(0);
  changedResults = nullptr;

  // Contact pages: the rows stay as they were, to be exported.
  for (int k = 1; k <= 30; ++k) system.main().Companies.appendNumberedRow({"c" + std::to_string(k), "n"});
  const auto rows = system.main().Companies.rows();
  onContact = [](const std::string&) { return std::string("<div class=\"card\">联络我们</div>"); };
  said = system.driver.messages.size();
  click("按钮_开始信息");
  ASSERT_TRUE(runTicking([&] {
    return system.driver.messages.size() > said && system.state().Idle && system.harvester.Runs.writers() == 0;
  }));
  EXPECT_EQ(lastMessage(), Said("网站的联系页无法识别，可能已改版", "完成"));
  EXPECT_EQ(system.main().Companies.rows(), rows);
  {
    const std::lock_guard lock(mutex);
    EXPECT_LT(contactRequests.size(), 30U) << "stopped within the first round";
  }
  system.driver.onChanged({});
  for (const std::string& text : shown) {
    EXPECT_EQ(text.find("网站要求验证"), std::string::npos) << text;
    EXPECT_EQ(text.find("连接失败"), std::string::npos) << text;
  }
  for (const auto& message : system.driver.messages) {
    EXPECT_NE(gbkToUtf8(message.text), "连接失败");
    EXPECT_NE(gbkToUtf8(message.text), "没有采集结果");
  }
}

// The first task of a queue meets a Retry-After of an hour (a contact page
// read with its listing): the shops are down, not the run, nor the search
// engine. The queue's next task lists its pages, but its contact pages wait
// for the shops' next ask instead of going at the full worker count, and the
// status bar says why.
TEST(DeadAddress, AQueuesNextTaskWaitsForTheShopsOutageTheLastOneMet) {
  std::atomic<int> nextTaskAsked{0}, nextTaskShopsAsked{0};
  std::atomic<int> port{0};
  testing_support::HttpServer server([&](httplib::Server& s) {
    s.Get("/search", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content("<a href=\"/s-t" + q.get_param_value("wd") + ".html\">x</a><dl><dt>经营模式</dt></dl>",
                    "text/html; charset=utf-8");
    });
    s.Get(R"(/s-(\w+)\.html)", [&](const httplib::Request& q, httplib::Response& r) {
      const bool next = q.matches[1] == "tpump";
      if (next) ++nextTaskAsked;
      r.set_content(std::string("共找到<span>") + (next ? "400" : "1") + "</span>条", "text/html; charset=utf-8");
    });
    s.Get("/search-s", [&](const httplib::Request& q, httplib::Response& r) {
      const bool next = q.get_param_value("wd") == "pump";
      if (next) ++nextTaskAsked;
      const std::string id = next ? "p" + q.get_param_value("page") : "c1";
      const std::string shop = "http://" + id + ".shop.localhost:" + std::to_string(port.load());
      r.set_content("<div class=\"list more\">商铺成长等级<a class=\"x0\" href=\"" + shop + "\" target=\"_blank\">" +
                        id + "</a></div>",
                    "text/html; charset=utf-8");
    });
    s.Get("/contact.html", [&](const httplib::Request& q, httplib::Response& r) {
      if (q.get_header_value("Host").starts_with("p")) ++nextTaskShopsAsked;
      r.status = 503;
      r.set_header("Retry-After", "3600");
      r.set_content("<html><body>503</body></html>", "text/html");
    });
  });
  port = server.port();
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(testing_support::localSite(
      {"127.0.0.1:" + std::to_string(port.load()), ".shop.localhost:" + std::to_string(port.load())}, port.load()));
  auto taskStatus = [&system](int row) { return gbkToUtf8(system.main().Tasks.cellText(row, app::TaskTable::Status)); };
  system.ui.userClick(system.control("选择框_同时采集"));
  for (const char* keyword : {"valve", "pump"}) {
    system.ui.userType(system.control("编辑框_关键词"), keyword);
    system.ui.userClick(system.control("按钮_加入任务"));
  }
  system.ui.userClick(system.control("按钮_开始全部任务"));
  const auto ticking = [&system](const std::function<bool()>& condition, std::chrono::milliseconds realTime) {
    const auto until = std::chrono::steady_clock::now() + realTime;
    while (!condition() && std::chrono::steady_clock::now() < until) {
      system.driver.advance(100);
      system.driver.runUntil(condition, 5);
    }
    return condition();
  };
  ASSERT_TRUE(ticking([&] { return taskStatus(0) == "完成" && taskStatus(1) == "进行"; }, std::chrono::seconds(60)));
  // Three seconds of the next task: it waits, showing why.
  std::string shown;
  ticking(
      [&] {
        shown = gbkToUtf8(system.ui.partText(system.control("状态条1"), 9));
        return false;
      },
      std::chrono::seconds(3));
  EXPECT_GT(nextTaskAsked, 0) << "the search engine answers";
  EXPECT_EQ(nextTaskShopsAsked, 0) << "no burst of the next task's contact pages";
  EXPECT_NE(shown.find("网站无响应，"), std::string::npos) << shown;
  system.ui.userClick(system.control("按钮_停止"));
  EXPECT_TRUE(
      ticking([&] { return system.state().Idle && system.harvester.Runs.writers() == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(taskStatus(1), "停止");
}

// The site goes away while a one-page run lists its page: two addresses
// alone fail, too few to tell a site that is down from a dead page. Before
// the page's last try the site's own page is asked, fails too, and the page
// is held until the site is back, not lost.
TEST_F(PipelineTest, AnOutageWhileOnePageIsLeftLosesNothing) {
  count = "30";
  // Shared with the server's threads, which the status strip's probes reach
  // after the test too.
  struct Away {
    std::atomic<bool> began{false};
    std::atomic<std::chrono::steady_clock::time_point> back;
  };
  const auto away = std::make_shared<Away>();
  onListing = [away] {
    if (!away->began.exchange(true)) away->back = std::chrono::steady_clock::now() + std::chrono::seconds(9);
  };
  blocked = [away] { return away->began && std::chrono::steady_clock::now() < away->back.load(); };
  type("kw");
  click("按钮_开始公司");
  bool sawOutage = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!(system.state().Idle && system.main().Tasks.rowCount() == 0) && std::chrono::steady_clock::now() < deadline) {
    system.driver.advance(100);
    system.driver.runUntil([] { return false; }, 100);
    sawOutage |= system.state().SiteHold == app::RunState::kVerification;  // the site's answers are its wall
  }
  EXPECT_TRUE(system.state().Idle);
  EXPECT_TRUE(sawOutage);
  EXPECT_EQ(system.state().FailedPageCount, 0);
  EXPECT_EQ(system.main().Tasks.rowCount(), 0) << "the task finished";
}

// A task added for one region, the box then set to another, the queue run,
// then a new search: each search asks the site for the region its boxes
// showed. The status bar shows the running task during a run, the boxes
// otherwise.
TEST_F(PipelineTest, EachSearchAsksForTheRegionItsBoxShowed) {
  std::vector<std::string> shownWhileListing;
  onListing = [&] {
    const std::lock_guard lock(mutex);
    shownWhileListing.push_back(status(0) + " " + status(2));
  };
  pickProvince("华东区");
  type("led");
  click("按钮_加入任务");
  pickProvince("华南区");
  type("pump");
  click("按钮_开始全部任务");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && taskStatus(0) == "完成"; }));
  click("按钮_开始公司");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && system.main().Tasks.rowCount() == 1; }));

  const std::lock_guard lock(mutex);
  ASSERT_EQ(searches.size(), 2U);
  EXPECT_NE(searches[0].find("/s-tled.html?province=" + provinceCode("华东区") + "&"), std::string::npos);
  EXPECT_NE(searches[1].find("/s-tpump.html?province=" + provinceCode("华南区") + "&"), std::string::npos);
  ASSERT_EQ(listings.size(), 2U);
  EXPECT_NE(listings[1].find("&wd=pump&province=" + provinceCode("华南区") + "&"), std::string::npos);
  EXPECT_EQ(shownWhileListing,
            (std::vector<std::string>{" 关键字:led 地址:led-华东区", " 关键字:pump 地址:pump-华南区"}));
  system.ui.userType(system.control("编辑框_关键词"), "next");
  system.main().Status.refreshStatus();
  EXPECT_EQ(status(0) + " " + status(2), " 关键字:next 地址:next-华南区");
}

// What a task records is what its boxes show when it is added, whether or
// not another task ran since they were set; the boxes' codes stay theirs.
TEST_F(PipelineTest, ATaskRecordsTheCodesItsBoxesShow) {
  struct Case {
    const char* criterion;
    int column;
    std::function<void()> first, second;
    std::function<std::string()> boxCode;
    std::string firstCode, secondCode;
  };
  app::RunState& state = system.state();
  const Case cases[] = {
      {"region", app::TaskTable::Province, [this] { pickProvince("华东区"); }, [this] { pickProvince("华南区"); },
       [&state] { return state.ProvinceCode.get(); }, provinceCode("华东区"), provinceCode("华南区")},
      {"business model", app::TaskTable::BusinessMode, [this] { system.ui.userSelect(system.control("组合框3"), 1); },
       [this] { system.ui.userSelect(system.control("组合框3"), 2); },
       [&state] { return state.BusinessModeCode.get(); }, "1", "3"},
      {"licence", app::TaskTable::Verified, [this] { click("选择框_执照审核"); }, [this] { click("选择框_执照审核"); },
       [&state] { return state.VerifiedCode.get(); }, "1", ""},
  };
  for (const Case& c : cases) {
    for (const bool runBetween : {false, true}) {
      SCOPED_TRACE(std::string(c.criterion) + (runBetween ? ", a task run in between" : ""));
      click("按钮_清空任务");
      c.first();
      type("first");
      click("按钮_加入任务");
      c.second();
      if (runBetween) {
        click("按钮_开始全部任务");
        ASSERT_TRUE(runTicking([this] { return system.state().Idle && taskStatus(0) == "完成"; }));
      }
      type("second");
      click("按钮_加入任务");
      ASSERT_EQ(system.main().Tasks.rowCount(), 2);
      EXPECT_EQ(system.main().Tasks.cellText(0, c.column), c.firstCode);
      EXPECT_EQ(system.main().Tasks.cellText(1, c.column), c.secondCode);
      EXPECT_EQ(c.boxCode(), c.secondCode);
    }
  }
}

// A row of 采集信息② that has a contact person sends nothing: it takes no
// turn of the pace, not even while the site's Retry-After holds every request
// back, and the rate the pace learns counts the one request that was sent.
TEST_F(PipelineTest, RowsWithAPersonTakeNoTurnOfThePace) {
  for (int r = 0; r < 20; ++r) {
    system.main().Companies.appendNumberedRow({"a" + std::to_string(r), "n", r == 10 ? "" : "person"});
  }
  system.ui.userType(system.control("编辑框_线程"), "1");
  refuseContact = [](const std::string&) { return true; };
  click("按钮_开始信息");
  EXPECT_TRUE(system.driver.runUntil([this] { return system.state().ProcessedCount == 19; }, 30'000));
  EXPECT_EQ(system.state().SlowedTo, 1);
  click("按钮_停止");
  const std::lock_guard lock(mutex);
  EXPECT_EQ(contactRequests, std::vector<std::string>{"a10"});
}

// With 同时采集 the counters of a page climb company by company while the
// contact pages are read, not once the whole page is in.
TEST_F(PipelineTest, CountersClimbWhileContactPagesAreReadWithTheListing) {
  const std::string shop = "shop.localhost:" + std::to_string(server.port());
  for (const char* id : {"c1", "c2", "c3"}) {
    listed += std::string("商铺成长等级<a class=\"x0\" href=\"http://") + id + "." + shop + "\" target=\"_blank\">" +
              id + "</a>";
  }
  count = "3";
  std::vector<int> processedAtContact;
  onContact = [&](const std::string& id) {
    const std::lock_guard lock(mutex);
    processedAtContact.push_back(system.state().ProcessedCount);
    return "<title>" + id + "联系方式</title>";
  };
  click("选择框_同时采集");
  type("kw");
  click("按钮_开始公司");
  ASSERT_TRUE(runTicking([this] { return system.state().Idle && system.main().Tasks.rowCount() == 0; }));
  EXPECT_EQ(system.main().Companies.rowCount(), 3);
  // The text before the first block is no listing.
  const std::lock_guard lock(mutex);
  EXPECT_EQ(processedAtContact, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(system.state().ProcessedCount, 3);
}

}  // namespace
