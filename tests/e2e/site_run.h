#pragma once
// The headless system against a stand-in site of its own, for end-to-end runs.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "headless_harvester.h"
#include "local_site.h"
#include "server.h"
#include "temp_paths.h"

namespace e2e {

using platform::gbkToUtf8;
using platform::utf8ToGbk;
using testing_support::HeadlessHarvester;

// The fetch limit of a sound site and the waits for a run: only a freeze comes
// near them. Under the thread sanitizer, on two cores that other builds share,
// a run has waited over ten seconds for its first page.
constexpr int kFreezeGuardMs = 60'000;

class SiteRunTest : public ::testing::Test {
 protected:
  void start(site::SiteOptions options, int timeoutSeconds = kFreezeGuardMs / 1000) {
    log = testing_support::freshTempPath("site_run.log");
    options.logPath = log;
    site = &testing_support::lasting<site::DirectorySite>(std::move(options));
    ASSERT_GT(site->start(0), 0);
    const std::string port = std::to_string(site->port());
    system = &testing_support::lasting<HeadlessHarvester>(
        testing_support::localSite({"search.localhost:" + port, ".shop.localhost:" + port}, site->port()));
    system->ui.userType(control("编辑框_超时"), std::to_string(timeoutSeconds));
  }
  app::MainWindow& main() { return system->main(); }
  platform::window::Handle control(const char* nameUtf8) { return system->control(nameUtf8); }
  app::RunState& state() { return system->state(); }
  platform::window::Ui& ui() { return system->ui; }
  platform::window::HeadlessDriver& driver() { return system->driver; }

  // Types the keyword and presses "采集公司①" (or another start button),
  // accepting "所有" when the site offers categories.
  void press(const std::string& keywordUtf8, bool pickCategory = false) {
    typeKeyword(keywordUtf8, pickCategory);
    ui().userClick(control("按钮_开始公司"));
  }
  void typeKeyword(const std::string& keywordUtf8, bool pickCategory = false) {
    if (!pickCategory && !site->catalogue().categories(keywordUtf8).empty()) {
      driver().onNextModal(
          [this](platform::window::Handle picker) { ui().userPress(ui().find(picker, utf8ToGbk("标签1"))); });
    }
    ui().userType(control("编辑框_关键词"), utf8ToGbk(keywordUtf8));
  }
  // Lets the clock run, 100 ms a step, so that the timers tick, until
  // condition holds or the real time runs out.
  bool runTicking(const std::function<bool()>& condition, int realTimeoutMs = kFreezeGuardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      driver().advance(100);
      driver().runUntil(condition, 5);
    }
    return true;
  }

  std::vector<std::string> logLines() {
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string status(int part) { return gbkToUtf8(ui().partText(control("状态条1"), part)); }
  std::string task(int row, int column) { return gbkToUtf8(main().Tasks.cellText(row, column)); }

  std::string log;
  site::DirectorySite* site = nullptr;
  HeadlessHarvester* system = nullptr;
};

}  // namespace e2e
