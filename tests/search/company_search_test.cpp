#include "search/company_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <future>
#include <memory>

#include "headless_harvester.h"
#include "local_servers.h"
#include "local_site.h"
#include "waiting.h"

namespace {

using platform::gbkToUtf8;
using platform::utf8ToGbk;
namespace window = platform::window;

TEST(PagesFor, FortyCompaniesAPage) {
  const std::pair<int, int> cases[] = {
      {1, 1}, {40, 1}, {41, 2}, {80, 2}, {81, 3}, {10'000, 250}, {INT_MAX, 53'687'092}};
  for (const auto& [count, pages] : cases) EXPECT_EQ(search::pagesFor(count), pages) << count;
}

// A site whose first result page says what the test wants, and that can act
// when that page is asked for.
class FirstPageTest : public ::testing::Test {
 protected:
  FirstPageTest()
      : server([this](httplib::Server& s) {
          s.Get("/search", [this](const httplib::Request& q, httplib::Response& r) {
            // The status strip probes here too, at any time: only the keyword's probe acts.
            if (q.get_param_value("wd") == "kw" && onProbe) onProbe();
            r.set_content("<a href=\"/s-tok.html\">x</a><dl><dt>经营模式</dt></dl>", "text/html; charset=utf-8");
          });
          s.Get("/s-tok.html", [this](const httplib::Request& q, httplib::Response& r) {
            if (q.has_param("page")) ++pageRequests;
            if (onFirstPage) onFirstPage();
            if (firstPageFails) {
              r.status = 404;
              return;
            }
            r.set_content("共找到<span>" + count + "</span>条", "text/html; charset=utf-8");
          });
        }),
        system(testing_support::lasting<testing_support::HeadlessHarvester>(
            net::Site{"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:1"})) {}

  void press() {
    system.ui.userType(system.control("编辑框_关键词"), "kw");
    system.ui.userClick(system.control("按钮_开始公司"));
  }

  std::string count = "0";
  bool firstPageFails = false;
  std::function<void()> onProbe;
  std::function<void()> onFirstPage;
  std::atomic<int> pageRequests{0};
  testing_support::HttpServer server;
  testing_support::HeadlessHarvester& system;
};

TEST_F(FirstPageTest, NegativeCountIsNoResult) {
  count = "-5";
  press();
  EXPECT_EQ(system.state().ResultCount, 0);
  ASSERT_EQ(system.driver.messages.size(), 1U);
  EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), "没有采集结果");
  EXPECT_EQ(system.main().Tasks.rowCount(), 0);
  EXPECT_TRUE(system.state().Idle);
}

// A first page that failed every try is a failed task, never an empty one:
// its row stays to be run again, a queue moves on, and the losses shown are
// those of the search or the whole queue, not an earlier run's.
TEST_F(FirstPageTest, AFirstPageThatFailedEveryTryIsAFailedTask) {
  firstPageFails = true;
  system.state().FailedRowCount = 2;
  press();
  ASSERT_EQ(system.driver.messages.size(), 1U);
  EXPECT_EQ(gbkToUtf8(system.driver.messages[0].text), "连接失败");
  ASSERT_EQ(system.main().Tasks.rowCount(), 1);
  EXPECT_EQ(gbkToUtf8(system.main().Tasks.cellText(0, app::TaskTable::Status)), "失败");
  EXPECT_TRUE(system.state().Idle);
  const window::Handle bar = system.control("状态条1");
  EXPECT_EQ(gbkToUtf8(system.ui.partText(bar, 9)), "去重复:0 失败1页");

  system.ui.userClick(system.control("按钮_加入任务"));
  system.ui.userClick(system.control("按钮_开始全部任务"));
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(gbkToUtf8(system.main().Tasks.cellText(row, app::TaskTable::Status)), "失败") << row;
  EXPECT_EQ(gbkToUtf8(system.ui.partText(bar, 9)), "去重复:0 失败2页");
  EXPECT_EQ(system.driver.messages.size(), 1U) << "a queue asks nothing";
}

TEST_F(FirstPageTest, StopWhileTheFirstPageLoadsEndsTheRun) {
  count = "400";
  onFirstPage = [this] {
    // The stop button is pressed while the interface waits for this page.
    system.driver.post([this] { system.ui.userClick(system.control("按钮_停止")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  press();
  EXPECT_TRUE(system.state().Idle);
  EXPECT_EQ(gbkToUtf8(system.main().Tasks.cellText(0, app::TaskTable::Status)), "停止");
  system.driver.runUntil([] { return false; }, 300);
  EXPECT_EQ(pageRequests, 0) << "no page worker started after the stop";
  EXPECT_TRUE(system.ui.enabled(system.control("按钮_开始公司")));
}

TEST(CompanySearch, AContactRunThatBeganDuringTheProbeKeepsItsRows) {
  std::atomic<bool> contactRunStarted{false};
  std::atomic<bool> pressHandled{false};
  testing_support::HeadlessHarvester* running = nullptr;
  testing_support::HttpServer server([&](httplib::Server& s) {
    s.Get("/search", [&](const httplib::Request& q, httplib::Response& r) {
      // While the keyword is probed, the contact run begins on a thread of
      // its own, as after a company run that has just finished.
      if (q.get_param_value("wd") == "kw" && !contactRunStarted.exchange(true)) {
        running->harvester.ContactRun.startContactRun();
      }
      r.set_content("<a href=\"/s-tok.html\">x</a><dl><dt>经营模式</dt></dl>", "text/html; charset=utf-8");
    });
    // Contact pages wait until the press has been handled, so that the
    // contact run is still going when the probe returns.
    s.Get("/contact.html", [&](const httplib::Request&, httplib::Response& r) {
      testing_support::waitFor([&] { return pressHandled.load(); });
      r.set_content("<title>联系方式</title>", "text/html; charset=utf-8");
    });
  });
  const std::string port = std::to_string(server.port());
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(
      testing_support::localSite({"127.0.0.1:" + port, ".shop.localhost:" + port}, server.port()));
  running = &system;
  for (const char* id : {"a1", "a2", "a3"}) system.main().Companies.appendNumberedRow({id, "n"});
  system.driver.answerNext(platform::window::Answer::No);  // the export, once the contact run completes
  system.ui.userType(system.control("编辑框_关键词"), "kw");
  system.ui.userClick(system.control("按钮_开始公司"));  // 开始采集清空 is checked
  pressHandled = true;
  ASSERT_TRUE(contactRunStarted);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The question of the export comes once the run has ended.
  auto completed = [&] { return system.state().Idle && !system.driver.messages.empty(); };
  while (!completed() && std::chrono::steady_clock::now() < deadline) {
    system.driver.advance(100);
    system.driver.runUntil(completed, 5);
  }
  EXPECT_TRUE(system.state().Idle) << "the contact run completes";
  EXPECT_EQ(system.state().ProcessedCount, 3);
  EXPECT_EQ(system.driver.messages.size(), 1U);
}

// A task is the search the window showed at the press: a keyword typed while
// its probe runs is the next search's, not a new name for this one's token.
TEST_F(FirstPageTest, NewTaskIsTheSearchTheWindowShowedAtThePress) {
  onProbe = [this] {
    // The user changes the keyword while the interface waits for the probe page.
    auto typed = std::make_shared<std::promise<void>>();
    system.driver.post([this, typed] {
      system.ui.userType(system.control("编辑框_关键词"), "kw2");
      typed->set_value();
    });
    typed->get_future().wait_for(std::chrono::seconds(30));
  };
  system.ui.userType(system.control("编辑框_关键词"), "kw");
  system.ui.userClick(system.control("按钮_加入任务"));
  ASSERT_EQ(system.main().Tasks.rowCount(), 1);
  const app::Task task = system.main().Tasks.task(0);
  EXPECT_EQ(task.name, "kw-" + utf8ToGbk("所有地区"));
  EXPECT_EQ(task.criteria.Keyword, "kw");
  EXPECT_EQ(task.criteria.KeywordSlug, "tok");
  EXPECT_EQ(gbkToUtf8(system.main().Tasks.cellText(0, app::TaskTable::TaskName)), "kw-所有地区");
}

}  // namespace
