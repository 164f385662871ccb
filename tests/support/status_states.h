#pragma once
// The states a long harvest's status bar passes through, each at its widest
// plausible text: the table both shells' tests lay the status bar out in, to
// find any part that cuts its text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/main_window.h"
#include "platform/codepage.h"

namespace status_states {

struct State {
  const char* name;
  std::function<void(app::RunState&, app::StatusBar&)> set;
  // A short message of the run in part 9, after the counts (UTF-8).
  const char* message = nullptr;
};

inline std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void clear(app::RunState& s) {
  s.Idle = true;
  s.Finished = false;
  s.SlowedTo = 0;
  s.SiteHold = app::RunState::kNotHeld;
  s.resetCounters(app::RunState::kNewSearch | app::RunState::kContactRun);
}

// A queue of two hours over thousands of companies, its keyword and region as
// a user types them.
inline void running(app::RunState& s) {
  clear(s);
  s.CurrentTask.set(app::Task{
      .criteria = {.FilterWords = platform::utf8ToGbk("贸易-批发"), .Keyword = platform::utf8ToGbk("不锈钢水泵")},
      .name = platform::utf8ToGbk("不锈钢水泵-广东省")});
  s.Idle = false;
  s.PageCount = 334;
  s.ResultCount = 9999;
  s.ProcessedCount = 2999;
  s.FilteredCount = 1234;
  s.ValidCount = 8765;
  s.DuplicateCount = 123;
}

inline std::vector<State> all() {
  const auto losses = [](app::RunState& s) {
    s.FailedPageCount = 12;
    s.FailedRowCount = 345;
  };
  return {
      {"at start", [](app::RunState& s, app::StatusBar&) { clear(s); }},
      {"running", [](app::RunState& s, app::StatusBar&) { running(s); }},
      {"slowed, with losses",
       [=](app::RunState& s, app::StatusBar&) {
         running(s);
         losses(s);
         s.SlowedTo = 18;
       }},
      {"closed shops, with losses",
       [=](app::RunState& s, app::StatusBar&) {
         running(s);
         losses(s);
         s.ClosedRowCount = 67;
       }},
      {"Retry-After",
       [=](app::RunState& s, app::StatusBar&) {
         running(s);
         losses(s);
         s.SlowedTo = 18;
         s.SiteHold = app::RunState::kRetryAfter;
         s.SiteHoldUntilMs = steadyMs() + 120'000;
       }},
      {"outage, journal lost",
       [=](app::RunState& s, app::StatusBar& bar) {
         running(s);
         losses(s);
         s.SiteHold = app::RunState::kSiteDown;
         s.SiteHoldUntilMs = steadyMs() + 60'000;
         bar.showJournalLost();
       }},
      {"verification wall, journal lost",
       [=](app::RunState& s, app::StatusBar& bar) {
         running(s);
         losses(s);
         s.SiteHold = app::RunState::kVerification;
         s.SiteHoldUntilMs = steadyMs() + 60'000;
         bar.showJournalLost();
       }},
      {"search engine busy, journal lost",
       [=](app::RunState& s, app::StatusBar& bar) {
         running(s);
         losses(s);
         s.SiteHold = app::RunState::kEngineBusy;
         s.SiteHoldUntilMs = steadyMs() + 60'000;
         bar.showJournalLost();
       }},
      {"a page no reader reads, journal lost",
       [=](app::RunState& s, app::StatusBar& bar) {
         running(s);
         losses(s);
         bar.showJournalLost();
       },
       "页面无法识别"},
      {"finished",
       [=](app::RunState& s, app::StatusBar&) {
         running(s);
         losses(s);
         s.Idle = true;
         s.Finished = true;
       }},
  };
}

// Puts the bar in state s at nowMs (the loop's clock): its counts, its
// message, and part 10 at its widest, the time left beside the seconds
// during the site's waits too: two hours in, most of the run still to go.
inline void show(const State& state, app::RunState& s, app::StatusBar& bar, std::int64_t nowMs) {
  state.set(s, bar);
  bar.refreshStatus();
  if (state.message) bar.showMessage(platform::utf8ToGbk(state.message));
  s.RunStartMs = nowMs - 7'199'000;
  bar.showElapsed(nowMs);
}

}  // namespace status_states
