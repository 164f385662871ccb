#include "ui/chrome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "file_bytes.h"
#include "headless_harvester.h"
#include "local_site.h"
#include "results/csv.h"
#include "server.h"
#include "temp_paths.h"
#include "ui/slide.h"
#include "ui/usage_window.h"

namespace {

namespace window = platform::window;
using platform::gbkToUtf8;
using platform::utf8ToGbk;
using testing_support::HeadlessHarvester;
using testing_support::lasting;

// Left edges a window passes through, from its Moved events, with the clock
// at each so that every step is seen to pause.
struct Track {
  std::vector<int> lefts;
  std::vector<window::Millis> times;
};

const Track& track(window::Ui& ui, window::Handle w) {
  Track* t = &lasting<Track>();  // lives as the system does
  ui.on(w, window::Event::Moved, [&ui, w, t] {
    t->lefts.push_back(ui.rect(w).x);
    t->times.push_back(ui.now());
  });
  return *t;
}

std::vector<int> steps(int from, int to, int by) {
  std::vector<int> out;
  for (int x = from; by < 0 ? x >= to : x <= to; x += by) out.push_back(x);
  return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Slide, VisitsItsStepsAndPausesBetweenThem) {
  struct Case {
    int screenWidth, start;
    bool in;
    std::vector<int> lefts;
  };
  const Case cases[] = {
      {1366, 1366, true, steps(1206, 86, -160) + steps(106, 166, 20)},
      {1920, 1920, true, steps(1760, 320, -160) + steps(340, 440, 20) + std::vector<int>{443}},
      {1366, 443, false, steps(243, -1157, -200) + steps(-1152, -1037, 5) + std::vector<int>{-1033}},
      {1366, 166, false, steps(-34, -1034, -200) + std::vector<int>{-1033}},
  };
  for (const Case& c : cases) {
    auto& driver = lasting<window::HeadlessDriver>();
    auto& ui = lasting<window::Ui>(driver, driver);
    driver.screen = {c.screenWidth, 768};
    const window::Handle w = ui.createWindow("w", {c.start, 50, 1033, 520}, "");
    const Track& t = track(ui, w);
    if (c.in) {
      ui::slideIn(ui, w);
    } else {
      ui::slideOut(ui, w);
    }
    EXPECT_EQ(t.lefts, c.lefts) << c.screenWidth << (c.in ? " in from " : " out from ") << c.start;
    EXPECT_EQ(ui.rect(w).y, 50);
    for (std::size_t i = 1; i < t.times.size(); ++i) EXPECT_GE(t.times[i] - t.times[i - 1], 1) << i;
  }
}

class ChromeTest : public ::testing::Test {
 protected:
  ChromeTest() : system(lasting<HeadlessHarvester>()) {}
  app::MainWindow& main() { return system.main(); }
  window::Ui& ui() { return system.ui; }
  window::HeadlessDriver& driver() { return system.driver; }
  ui::Chrome& chrome() { return system.harvester.Chrome; }
  window::Handle usage(const char* name) { return ui().find(chrome().Usage.window(), utf8ToGbk(name)); }
  window::Handle control(const char* name) { return system.control(name); }

  HeadlessHarvester& system;
};

TEST_F(ChromeTest, MainWindowSlidesInUnderItsCoverAndTheStripDocks) {
  EXPECT_EQ(ui().rect(main().window), (window::Rect{166, 50, 1033, 520}));
  EXPECT_FALSE(ui().visible(control("标签3")));
  const window::Handle strip = system.harvester.Strip.window();
  ASSERT_NE(strip, 0);
  // Flush right above it; 692 wide once a probe has found the site unreachable.
  const window::Rect r = ui().rect(strip);
  EXPECT_EQ(r.x + r.width, 166 + 1033);
  EXPECT_EQ(r.y, 26);
  EXPECT_EQ(r.height, 24);
  EXPECT_EQ(gbkToUtf8(ui().text(system.harvester.Strip.statusLabel())).substr(0, 9), "服务器");
  EXPECT_EQ(ui().state(strip).owner, main().window);
}

TEST_F(ChromeTest, TitleBarDragsMinimisesAndTheSquareDoesNothing) {
  ui().userPress(control("标签5"));
  ui().userPress(control("图片框1"));
  ui().userPress(control("标签6"));
  std::vector<window::ControlState> before;
  for (const window::Handle c : ui().controls(main().window)) before.push_back(ui().state(c));
  ui().userPress(control("标签8"));
  driver().processPending();
  std::size_t i = 0;
  for (const window::Handle c : ui().controls(main().window)) {
    EXPECT_EQ(ui().state(c).rect, before[i].rect);
    EXPECT_EQ(ui().state(c).visible, before[i++].visible);
  }
  EXPECT_EQ(driver().systemMoves, (std::vector<window::Handle>{main().window, main().window}));
  EXPECT_EQ(driver().minimized, std::vector<window::Handle>{main().window});
  EXPECT_TRUE(ui().exists(main().window));
}

TEST_F(ChromeTest, UsageWindowSlidesInWithItsTextAndOutAgain) {
  ui().userClick(control("按钮_使用说明"));
  const window::Handle w = chrome().Usage.window();
  ASSERT_NE(w, 0);
  EXPECT_EQ(ui().rect(w), (window::Rect{473, 50 + 126, 419, 268}));
  EXPECT_EQ(gbkToUtf8(ui().text(w)), "导出");
  EXPECT_EQ(ui().state(w).owner, main().window);
  EXPECT_EQ(gbkToUtf8(ui().text(usage("标签1"))),
            "线程: 默认15（建议不超过100+）\r\n"
            "超时: 连接超时时间（默认10秒,留空为90秒）\r\n"
            "默认工作顺序:（可通过勾选[同时采集(慢)]来同时采集信息）\r\n"
            "1.先单独采集公司ID、公司名称\r\n"
            "2.完成公司ID采集后采集公司信息\r\n"
            "多任务: 添加任务前填写好关键词并设置好其它要求\r\n"
            "多任务: 进行时不可调整采集要求,否则出现交叉采集\r\n"
            "过滤: 填入文本,过滤包含过滤字公司名称 多词以\"-\"减号隔开\r\n"
            "采集不到数据原因: 网站搜索引擎超负载无响应、繁忙、维护\r\n"
            "解决方案: 更换时间段使用，或等待服务器“√”\r\n"
            "****蓬丘客****");
  for (const char* name : {"图片框1", "标签1", "标签2", "标签3", "标签5", "标签7"}) {
    EXPECT_TRUE(ui().visible(usage(name))) << name;
  }
  EXPECT_FALSE(ui().visible(usage("标签4")));

  // A second press brings the open window to the front; no second one opens.
  const int z = ui().state(w).zOrder;
  ui().userClick(control("按钮_使用说明"));
  EXPECT_EQ(chrome().Usage.window(), w);
  EXPECT_GT(ui().state(w).zOrder, z);

  for (const char* drag : {"标签5", "标签2", "图片框1"}) ui().userPress(usage(drag));
  driver().processPending();
  EXPECT_EQ(driver().systemMoves, (std::vector<window::Handle>{w, w, w}));

  const Track& t = track(ui(), w);
  ui().userPress(usage("标签7"));
  EXPECT_FALSE(ui().exists(w));
  ASSERT_FALSE(t.lefts.empty());
  EXPECT_EQ(t.lefts.back(), -419);
  EXPECT_TRUE(ui().exists(main().window));
}

TEST_F(ChromeTest, DoubleClickOpensTheSelectedCompanysContactPage) {
  for (const char* id : {"abc-1", "x.evil.example/"}) main().Companies.appendNumberedRow({utf8ToGbk(id), "n"});
  ui().userDoubleClick(main().Companies.handle());   // no row selected
  ui().userSelectRow(main().Companies.handle(), 1);  // an ID that would leave the shop domain
  ui().userDoubleClick(main().Companies.handle());
  ui().userSelectRow(main().Companies.handle(), 0);
  ui().userDoubleClick(main().Companies.handle());
  driver().processPending();
  EXPECT_EQ(driver().openedUrls, std::vector<std::string>{"http://abc-1.shop.localhost:1/contact.html"});
}

// A system on site, its harvest of "轴承" begun (the category picker's first
// choice taken).
HeadlessHarvester& harvesting(const site::DirectorySite& site) {
  const std::string port = std::to_string(site.port());
  auto& system = lasting<HeadlessHarvester>(
      testing_support::localSite({"search.localhost:" + port, ".shop.localhost:" + port}, site.port()));
  window::Ui& ui = system.ui;
  if (!site.catalogue().categories("轴承").empty()) {
    system.driver.onNextModal([&ui](window::Handle picker) { ui.userPress(ui.find(picker, utf8ToGbk("标签1"))); });
  }
  ui.userType(system.control("编辑框_关键词"), utf8ToGbk("轴承"));
  ui.userClick(system.control("按钮_开始公司"));
  return system;
}

TEST(Closing, StopsTheRunSlidesOutInOrderAndEndsTheProcessWhileWorkersEndByThemselves) {
  auto& site = lasting<site::DirectorySite>(site::SiteOptions{.pinnedCounts = {{"轴承", 20'000}}, .latencyMs = 20});
  ASSERT_GT(site.start(0), 0);
  HeadlessHarvester& system = harvesting(site);
  window::Ui& ui = system.ui;
  app::MainWindow& main = system.main();
  ASSERT_TRUE(system.driver.runUntil([&] { return main.Companies.rowCount() > 40; }));
  ASSERT_FALSE(system.state().Idle);
  ui.userClick(system.control("按钮_使用说明"));
  const window::Handle usage = system.harvester.Chrome.Usage.window();
  const window::Handle strip = system.harvester.Strip.window();

  std::vector<std::string> order;
  system.driver.answerNext(window::Answer::No);  // the rows go unexported
  const std::uint64_t rowsBefore = ui.state(main.Companies.handle()).structureVersion;
  ui.on(main.window, window::Event::Moved, [&] {
    if (order.empty() || order.back() != "main slides") {
      order.push_back("main slides");
      EXPECT_TRUE(system.state().Idle);
      // Cleared; pages still in flight may add their rows again.
      EXPECT_GT(ui.state(main.Companies.handle()).structureVersion, rowsBefore);
      EXPECT_EQ(ui.rect(usage).x, -419);
      EXPECT_TRUE(ui.visible(system.control("标签3")));
    }
  });
  ui.on(usage, window::Event::WillDestroy, [&] { order.push_back("usage goes"); });
  ui.on(strip, window::Event::WillDestroy, [&] {
    order.push_back("strip goes");
    EXPECT_EQ(ui.rect(main.window).x, -1033);
  });
  ui.on(main.window, window::Event::WillDestroy, [&] { order.push_back("main goes"); });
  ui.userPress(system.control("标签7"));
  ui.userPress(system.control("标签7"));  // a second press while it closes changes nothing

  EXPECT_EQ(order, (std::vector<std::string>{"main slides", "strip goes", "usage goes", "main goes"}));
  EXPECT_TRUE(system.ended);
  EXPECT_FALSE(ui.exists(main.window));
  // Workers still running end by themselves.
  EXPECT_TRUE(system.driver.runUntil([&] { return system.harvester.Runs.writers() == 0; }, 60'000));
}

// × while a harvest runs stops it before it asks: on 是 the file holds the
// grid as the question found it, row for row, however many pages were still
// coming in; on 取消 the harvest stays in the grid, stopped, with nothing
// lost and nothing added.
TEST(Closing, DuringAHarvestStopsFirstAndExportsTheGridAsItStood) {
  auto& site = lasting<site::DirectorySite>(site::SiteOptions{.pinnedCounts = {{"轴承", 4'000}}, .latencyMs = 20});
  ASSERT_GT(site.start(0), 0);
  const std::string folder = testing_support::freshTempPath("closing-harvest");
  std::filesystem::create_directory(folder);
  for (const window::Answer answer :
       {window::Answer::Yes, window::Answer::Yes, window::Answer::Yes, window::Answer::Cancel}) {
    HeadlessHarvester& system = harvesting(site);
    window::Ui& ui = system.ui;
    app::MainWindow& main = system.main();
    ASSERT_TRUE(system.driver.runUntil([&] { return main.Companies.rowCount() >= 400; }));
    std::vector<std::vector<std::string>> asked;
    std::vector<std::string> titles;
    system.driver.onMessage = [&](const window::HeadlessDriver::Message& m) {
      // The export may say after it that the file holds characters GBK lacks.
      if (gbkToUtf8(m.text) != "采集结果尚未导出，是否导出？") return;
      EXPECT_TRUE(system.state().Idle) << "the run stopped before the question";
      asked = main.Companies.rows();
      for (int c = 0; c < main.Companies.columnCount(); ++c) titles.push_back(main.Companies.columnTitle(c));
    };
    system.driver.answerNext(answer);
    const std::string path = folder + "/closed-" + std::to_string(system.driver.messages.size()) + ".csv";
    if (answer == window::Answer::Yes) system.driver.answerNextSave(path);
    ui.userPress(system.control("标签7"));
    system.driver.onMessage = {};
    ASSERT_GE(asked.size(), 400U);
    EXPECT_EQ(system.ended, answer == window::Answer::Yes);
    if (answer == window::Answer::Yes) {
      // Compared whole, told by sizes: thousands of rows would drown the report.
      const std::string file = testing_support::readFile(path), grid = results::csvText(titles, asked);
      EXPECT_TRUE(file == grid) << "the file (" << file.size() << " bytes) is not the grid at the stop (" << grid.size()
                                << " bytes, " << asked.size() << " rows)";
      continue;
    }
    EXPECT_TRUE(system.driver.runUntil([&] { return system.harvester.Runs.writers() == 0; }, 60'000));
    EXPECT_TRUE(main.Companies.rows() == asked)
        << "the stopped harvest changed: " << main.Companies.rowCount() << " rows, " << asked.size() << " at the stop";
    EXPECT_TRUE(ui.exists(main.window));
  }
}

// × and a close by the window system over rows not yet exported ask first:
// 取消 keeps the window, 否 closes, 是 exports and then closes, and a
// declined save dialog keeps it. Rows exported as they stand close at once.
TEST(Closing, AsksBeforeRowsNotYetExportedGo) {
  using window::Answer;
  struct Case {
    bool exported, byWindowSystem;
    std::optional<Answer> answer;
    bool saveCancelled, closes;
  };
  const Case cases[] = {
      {false, false, Answer::Cancel, false, false}, {false, true, Answer::Cancel, false, false},
      {false, false, Answer::No, false, true},      {false, false, Answer::Yes, false, true},
      {false, true, Answer::Yes, true, false},      {true, false, std::nullopt, false, true},
  };
  const std::string folder = testing_support::freshTempPath("closing");
  std::filesystem::create_directory(folder);
  for (const Case& c : cases) {
    auto& system = lasting<HeadlessHarvester>();
    system.main().Companies.appendNumberedRow({"x", utf8ToGbk("名")});
    if (c.exported) {
      system.driver.answerNextSave(folder + "/before.csv");
      ASSERT_TRUE(system.harvester.Results.exportCsv());
    }
    if (c.answer) system.driver.answerNext(*c.answer);
    if (c.answer == Answer::Yes)
      system.driver.answerNextSave(c.saveCancelled ? std::nullopt : std::optional(folder + "/at-close.csv"));
    const std::size_t asked = system.driver.messages.size();
    if (c.byWindowSystem) {
      system.ui.userClose(system.main().window);
    } else {
      system.ui.userPress(system.control("标签7"));
    }
    ASSERT_EQ(system.driver.messages.size() - asked, c.answer ? 1U : 0U);
    if (c.answer) {
      EXPECT_EQ(gbkToUtf8(system.driver.messages.back().text), "采集结果尚未导出，是否导出？");
    }
    EXPECT_EQ(system.ended, c.closes);
    EXPECT_EQ(system.ui.exists(system.main().window), !c.closes);
  }
}

// The export at a contact run's end runs on a worker. A × while it is under
// way waits for its file and then closes without asking: the rows are
// exported. The worker is held where the export begins (its date) until a
// call the × lets run; asked at once, the × would offer an export the user
// has just made, and 是 would write it twice.
TEST(Closing, WaitsForAnExportUnderWay) {
  const std::string folder = testing_support::freshTempPath("closing-export");
  std::filesystem::create_directory(folder);
  auto& system = lasting<HeadlessHarvester>();
  system.main().Companies.appendNumberedRow({"x", utf8ToGbk("名")});
  struct Hold {
    std::atomic<bool> entered = false, released = false, written = false;
  };
  auto& hold = lasting<Hold>();
  system.harvester.Results.today = [&hold] {
    hold.entered = true;
    while (!hold.released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::tm{.tm_mday = 9, .tm_mon = 2, .tm_year = 115};
  };
  system.driver.answerNextSave(folder + "/done.csv");
  std::thread([&system, &hold] { hold.written = system.harvester.Results.exportCsv(); }).detach();
  while (!hold.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  system.driver.post([&hold] { hold.released = true; });
  system.ui.userPress(system.control("标签7"));
  EXPECT_TRUE(system.driver.messages.empty()) << gbkToUtf8(system.driver.messages.at(0).text);
  EXPECT_TRUE(hold.written);
  EXPECT_TRUE(system.ended);
}

}  // namespace
