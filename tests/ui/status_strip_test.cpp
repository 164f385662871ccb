#include "ui/status_strip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "headless_harvester.h"
#include "local_site.h"
#include "net/fetcher.h"
#include "server.h"

namespace {

namespace window = platform::window;
using platform::gbkToUtf8;
using testing_support::HeadlessHarvester;
using testing_support::lasting;

class StatusStripTest : public ::testing::Test {
 protected:
  HeadlessHarvester& make(net::Site site = {"search.localhost:1", ".shop.localhost:1"}) {
    system = &lasting<HeadlessHarvester>(std::move(site));
    // After its first probe the strip keeps its width while the answers do not change.
    EXPECT_TRUE(driver().runUntil([this] { return label() != "服务器?"; }));
    return *system;
  }
  ui::StatusStrip& strip() { return system->harvester.Strip; }
  window::Ui& ui() { return system->ui; }
  window::HeadlessDriver& driver() { return system->driver; }
  window::Rect stripRect() { return ui().rect(strip().window()); }
  window::Rect mainRect() { return ui().rect(system->main().window); }
  // Moves the clock a millisecond at a time, giving the strip's threads real
  // time to take each step, until condition holds.
  bool stepUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      driver().advance(1);
      driver().runUntil(condition, 2);
    }
    return condition();
  }
  // Lets the clock run until the strip's threads have long finished.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      driver().advance(1);
      driver().runUntil([] { return false; }, 1);
    }
  }
  int& countMoves() {
    int& moves = lasting<int>(0);  // the handler lives as long as the system
    ui().on(strip().window(), window::Event::Moved, [&moves] { ++moves; });
    return moves;
  }
  std::string label() { return gbkToUtf8(ui().text(strip().statusLabel())); }
  std::string message() { return gbkToUtf8(ui().text(strip().busyMessage())); }

  HeadlessHarvester* system = nullptr;
};

TEST_F(StatusStripTest, DocksAboveOrBelowByWhereTheMainWindowStands) {
  struct Case {
    int screenHeight, mainTop, stripTop;
  };
  for (const Case c : {Case{768, 50, 26}, Case{1080, 0, 520}}) {
    make();
    driver().screen = {1366, c.screenHeight};
    ui().userMoved(system->main().window, mainRect().x, c.mainTop);
    EXPECT_EQ(stripRect().y, c.stripTop) << c.screenHeight;
  }
}

// The strip's own moves are counted from its Moved events: a nudge steps on
// a clock the test moves, and each of its steps is one event.
TEST_F(StatusStripTest, NudgesAwayFromTheEdgeItSitsOnUntilTheMainWindowMoves) {
  auto distance = [](int steps) {  // 16 + 15 + … for the first steps
    int d = 0;
    for (int i = 1; i <= steps; ++i) d += 17 - i;
    return d;
  };
  struct Case {
    int mainShift;  // the move that starts the nudge
    int direction;  // of the nudge: away from the edge the strip was put on
  };
  for (const Case c : {Case{-10, -1}, Case{900, 1}}) {
    make();
    int& moves = countMoves();
    const window::Rect main = mainRect();
    ui().userMoved(system->main().window, main.x + c.mainShift, main.y);
    const int from = c.direction > 0 ? main.x + c.mainShift : main.x + c.mainShift + main.width - stripRect().width;
    // One move puts the strip within the main window's extent, 30 are the nudge.
    ASSERT_TRUE(stepUntil([&] { return moves == 1 + 30; })) << moves;
    settle();
    EXPECT_EQ(moves, 31);
    EXPECT_EQ(stripRect().x, from + c.direction * (distance(15) - 15)) << c.mainShift;
    EXPECT_EQ(distance(15) - 15, 120);
  }

  // A move in the middle stops the nudge where it is: no other nudge moves
  // the strip meanwhile, so none of its steps come afterwards.
  make();
  int& moves = countMoves();
  const window::Rect main = mainRect();
  ui().userMoved(system->main().window, main.x, main.y + 10);  // one move: the strip follows it up
  const int from = main.x + main.width - stripRect().width;
  ASSERT_TRUE(stepUntil([&] { return moves >= 1 + 2; }));
  ui().userMoved(system->main().window, main.x + 10, main.y + 10);
  settle();
  const int forward = moves - 1;
  EXPECT_GE(forward, 2);
  EXPECT_LE(forward, 3);
  EXPECT_EQ(stripRect().x, from - distance(forward));
}

TEST_F(StatusStripTest, BusyEngineWidensTheStripAndCountsItsRetriesUntilItAnswers) {
  auto& site = lasting<site::DirectorySite>(site::SiteOptions{});
  ASSERT_GT(site.start(0), 0);
  const std::string host = "search.localhost:" + std::to_string(site.port());
  const net::Site named =
      testing_support::localSite({host, ".shop.localhost:" + std::to_string(site.port())}, site.port());
  make(named);
  auto control = [&](const char* busy) {
    net::fetchPage("http://" + host + "/__control?busy=" + busy, {.proxy = named.proxy, .timeoutSeconds = 10});
  };
  auto answering = [&] { return label() == "服务器√" && stripRect().width == 248; };
  ASSERT_TRUE(driver().runUntil(answering));
  EXPECT_EQ(ui().period(strip().timer()), 20'000);

  control("1");
  driver().advance(20'000);  // the next probe is due
  auto retries = [&](int n) { return [&, n] { return system->state().ServerRetryCount == n; }; };
  ASSERT_TRUE(driver().runUntil(retries(1)));
  for (int n = 2; n <= 3; ++n) {
    driver().advance(1'000);
    ASSERT_TRUE(driver().runUntil(retries(n)));
  }
  EXPECT_EQ(label(), "服务器×");
  EXPECT_EQ(stripRect().width, 692);
  EXPECT_EQ(message(), "搜索引擎繁忙无响应:继续等待或更换时间段再试  重试3次");
  EXPECT_EQ(ui().period(strip().timer()), 0);
  const window::Rect main = mainRect();
  EXPECT_GE(stripRect().x, main.x);
  EXPECT_LE(stripRect().x + stripRect().width, main.x + main.width);

  control("0");
  driver().advance(1'000);
  ASSERT_TRUE(driver().runUntil(answering));
  EXPECT_EQ(system->state().ServerRetryCount, 0);
  EXPECT_EQ(message(), "搜索引擎繁忙无响应:继续等待或更换时间段再试  重试3次");  // kept, out of view

  control("1");
  driver().advance(20'000);
  ASSERT_TRUE(driver().runUntil(retries(1)));
  EXPECT_EQ(message(), "搜索引擎繁忙无响应:继续等待或更换时间段再试  重试1次");
}

TEST_F(StatusStripTest, ProbesOfAnUnreachableSiteStartAtLeastASecondApart) {
  make();  // port 1: every connection is refused at once
  std::atomic<int>& count = system->state().ServerRetryCount;
  ASSERT_TRUE(driver().runUntil([&] { return count == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  driver().advance(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  driver().processPending();
  EXPECT_EQ(count, 1);
  driver().advance(1);
  ASSERT_TRUE(driver().runUntil([&] { return count == 2; }));
  for (int i = 0; i < 50; ++i) {
    driver().advance(100);
    driver().runUntil([] { return false; }, 5);
  }
  EXPECT_LE(count, 2 + 5 + 1);
}

TEST_F(StatusStripTest, AMissingStripOpensAgainWithinASecondAndNudged) {
  make();
  strip().destroy();
  EXPECT_EQ(strip().window(), 0);
  driver().advance(1'000);
  ASSERT_NE(strip().window(), 0);
  EXPECT_EQ(label(), "服务器?");
  // Opened flush right, and at once nudged from there.
  const int flush = mainRect().x + mainRect().width - stripRect().width;
  EXPECT_TRUE(stepUntil([&] { return stripRect().x == flush - 120; })) << stripRect().x - flush;
}

}  // namespace
