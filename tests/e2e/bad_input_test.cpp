// What the user types wrong, and sites that answer badly: each has a clear
// outcome, and none crashes or freezes the program.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

#include "local_servers.h"
#include "site_run.h"

namespace {

using e2e::gbkToUtf8;
using e2e::utf8ToGbk;

class BadInputTest : public e2e::SiteRunTest {
 protected:
  // Presses "采集公司①" and lets the clock run until the harvest has asked
  // about the export at its end, which is declined.
  bool harvestEnds() {
    const std::size_t asked = driver().messages.size();
    driver().answerNext(platform::window::Answer::No);
    ui().userClick(control("按钮_开始公司"));
    return runTicking([&] { return driver().messages.size() > asked && state().Idle; }, 60'000);
  }
  // The companies the site lists for keyword, every ID once.
  std::size_t listed(const std::string& keywordUtf8, int pages) {
    std::set<std::string> ids;
    for (int page = 1; page <= pages; ++page) {
      for (const site::Listing& l : site->catalogue().page(keywordUtf8, {}, page)) ids.insert(l.company.id);
    }
    return ids.size();
  }
};

TEST_F(BadInputTest, SettingsOutOfRangeStillGiveAWholeRun) {
  start({.pinnedCounts = {{"轴承", 120}}});
  struct Case {
    const char* threads;
    const char* timeLimit;
    const char* threadsShown;
    int limitKept;  // 0 or less: each page waits up to 90 s
  };
  const Case cases[] = {
      {"0", "", "1", 0}, {"51", "0", "50", 0}, {"1e9", "-5", "1e9", -5}, {"abc", "abc", "1", 0}, {"", "10", "1", 10},
  };
  for (const Case& c : cases) {
    ui().userType(control("编辑框_线程"), c.threads);
    ui().userType(control("编辑框_超时"), c.timeLimit);
    EXPECT_EQ(ui().text(control("编辑框_线程")), c.threadsShown) << c.threads;
    EXPECT_EQ(state().RequestTimeout, c.limitKept) << c.timeLimit;
    const int workers = system->harvester.Runs.workerCount();
    EXPECT_TRUE(workers >= 1 && workers <= 50) << c.threads;
    typeKeyword("轴承");
    ASSERT_TRUE(harvestEnds()) << c.threads << " / " << c.timeLimit;
    EXPECT_GT(main().Companies.rowCount(), 100) << c.threads << " / " << c.timeLimit;
  }
}

TEST_F(BadInputTest, KeywordsAndFiltersTheSiteCannotMisread) {
  start({.pinnedCounts = {{"轴承", 80}}});
  // Nothing starts without a keyword: no task, no request, no question.
  ui().userType(control("编辑框_关键词"), "");
  ui().userClick(control("按钮_开始公司"));
  EXPECT_EQ(main().Tasks.rowCount(), 0);
  for (const std::string& line : logLines()) {
    EXPECT_NE(line.find("/search?wd=\xB9\xAB\xCB\xBE"), std::string::npos) << "only the strip's own probes: " << line;
  }

  // A filter of separators alone filters nothing.
  for (const char* filter : {"-", "---"}) {
    ui().userType(control("编辑框_过滤"), filter);
    typeKeyword("轴承");
    ASSERT_TRUE(harvestEnds()) << filter;
    EXPECT_EQ(static_cast<std::size_t>(main().Companies.rowCount()), listed("轴承", 2)) << filter;
  }

  // A keyword of 10,000 characters goes to the site whole; the site refuses
  // so long an address, and the program says it could not connect.
  std::string longKeyword;
  for (int i = 0; i < 10'000; ++i) longKeyword += "轴";
  ui().userType(control("编辑框_关键词"), utf8ToGbk(longKeyword));
  const int tasks = main().Tasks.rowCount();
  const std::size_t asked = driver().messages.size();
  ui().userClick(control("按钮_开始公司"));
  ASSERT_TRUE(runTicking([&] { return driver().messages.size() > asked && state().Idle; }));
  EXPECT_EQ(gbkToUtf8(driver().messages.back().text), "连接失败");
  EXPECT_EQ(main().Tasks.rowCount(), tasks);
}

// A keyword or filter word holding a control character is refused with the
// character named, before anything is sent, and the boxes keep what the user
// typed; any character that is text goes to the site as typed, UTF-8 in its
// addresses, whether GBK has it or not.
TEST_F(BadInputTest, OnlyAControlCharacterIsRefusedAndNeverSent) {
  start({.pinnedCounts = {{"轴承", 80}, {"\U00020BB7野家", 80}}});
  // Requests other than the status strip's probe, whose GBK bytes WinINet
  // sends percent-encoded.
  auto searches = [this](const std::string& sought) {
    int n = 0;
    for (const std::string& line : logLines()) {
      n += line.find("/search?wd=" + sought) != std::string::npos &&
           line.find("/search?wd=\xB9\xAB\xCB\xBE") == std::string::npos &&
           line.find("/search?wd=%B9%AB%CB%BE") == std::string::npos;
    }
    return n;
  };
  struct Case {
    const char* keyword;
    const char* filter;
    const char* button;
    const char* message;
  };
  const Case cases[] = {
      {"pump\tx", "-", "按钮_开始公司", "关键字含有控制字符：U+0009"},
      {"\U00020BB7\x1Bpump", "-", "按钮_加入任务", "关键字含有控制字符：U+001B"},
      {"轴承", "a\u0085", "按钮_开始公司", "过滤含有控制字符：U+0085"},
      {"轴承", "\x7F", "按钮_加入任务", "过滤含有控制字符：U+007F"},
  };
  for (const Case& c : cases) {
    const std::string keyword = utf8ToGbk(c.keyword);
    const std::string filter = utf8ToGbk(c.filter);
    ui().userType(control("编辑框_关键词"), keyword);
    ui().userType(control("编辑框_过滤"), filter);
    driver().messages.clear();
    ui().userClick(control(c.button));
    ASSERT_EQ(driver().messages.size(), 1U) << c.keyword << " " << c.filter;
    EXPECT_EQ(gbkToUtf8(driver().messages[0].text), c.message);
    EXPECT_EQ(main().Tasks.rowCount(), 0) << c.message;
    EXPECT_TRUE(state().Idle) << c.message;
    EXPECT_EQ(ui().text(control("编辑框_关键词")), keyword) << c.message;
    EXPECT_EQ(ui().text(control("编辑框_过滤")), filter) << c.message;
  }
  EXPECT_EQ(searches(""), 0) << "nothing reached the site";

  // A character outside GBK, in the keyword and in a filter word.
  ui().userType(control("编辑框_过滤"), utf8ToGbk("\U0002C317-镕"));
  typeKeyword("\U00020BB7野家");
  driver().messages.clear();
  ui().userClick(control("按钮_加入任务"));
  EXPECT_TRUE(driver().messages.empty());
  ASSERT_EQ(main().Tasks.rowCount(), 1);
  EXPECT_EQ(searches("%F0%A0%AE%B7%E9%87%8E%E5%AE%B6"), 1);
}

// Every second listing is garbage, one at a time: the site still answers
// (a page and garbage in turn), so that the run ends rather than waiting for
// a site that answers nothing but garbage to come back.
TEST(HostileSite, TenMegabytesOfGarbageOnEveryPageGiveNoRowsAndAnEnd) {
  const std::string garbage = [] {
    std::string g(10 << 20, '\0');
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<char>(0x80 | ((i * 131) & 0x7F));
    return g;
  }();
  std::atomic<int> garbageAnswers{0};
  testing_support::HttpServer server([&](httplib::Server& s) {
    // The keyword's probe and first page are sound, so that the run goes on.
    s.Get("/search", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<a href=\"/s-tok.html\">x</a><dl><dt>经营模式</dt></dl>", "text/html; charset=utf-8");
    });
    s.Get("/s-tok.html", [&](const httplib::Request&, httplib::Response& r) {
      r.set_content("共找到<span>400</span>条", "text/html; charset=utf-8");
    });
    s.Get("/search-s", [&](const httplib::Request&, httplib::Response& r) {
      ++garbageAnswers;
      r.set_content(garbage, "text/html; charset=utf-8");
    });
  });
  // Garbage is no page; without deferred tries each form is asked for once.
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(
      net::Site{"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:1", 2, 0});
  system.ui.userType(system.control("编辑框_关键词"), "kw");
  system.ui.userType(system.control("编辑框_线程"), "1");
  system.driver.answerNext(platform::window::Answer::No);
  system.ui.userClick(system.control("按钮_开始公司"));
  // Only a freeze comes near this; a build with the thread sanitizer needs two minutes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!(system.state().Idle && system.harvester.Runs.writers() == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    system.driver.advance(100);
    system.driver.runUntil([] { return false; }, 5);
  }
  EXPECT_TRUE(system.state().Idle);
  EXPECT_EQ(system.harvester.Runs.writers(), 0);
  EXPECT_EQ(system.main().Companies.rowCount(), 0);
  EXPECT_EQ(garbageAnswers, 10) << "the second form of all ten pages, each once";
  EXPECT_EQ(system.state().FailedPageCount, 10);
}

TEST(HostileSite, ASiteThatClosesEveryConnectionAtOnceGivesConnectionFailed) {
  testing_support::RawServer server([](const std::string&) { return std::optional<std::string>(""); });
  auto& system = testing_support::lasting<testing_support::HeadlessHarvester>(
      net::Site{"127.0.0.1:" + std::to_string(server.port()), ".shop.localhost:1"});
  system.ui.userType(system.control("编辑框_关键词"), "kw");
  system.ui.userClick(system.control("按钮_开始公司"));
  ASSERT_FALSE(system.driver.messages.empty());
  EXPECT_EQ(gbkToUtf8(system.driver.messages.back().text), "连接失败");
  EXPECT_TRUE(system.state().Idle);
  EXPECT_EQ(system.main().Tasks.rowCount(), 0);
}

}  // namespace
