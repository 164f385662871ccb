#pragma once
// How long the running phase still needs, from its recent pace in wall-clock
// time: the items done over the last five minutes, waits included. The site's
// steady pushback (a Retry-After every few seconds) is part of that pace, as
// it is of the run's; a one-off outage slows it while it is among those
// minutes and fades from it as it ages out.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace app {

class TimeLeft {
 public:
  // Time and items done before an estimate is shown.
  static constexpr std::int64_t kEnoughMs = 5000;
  static constexpr int kEnoughItems = 5;
  // The recent time whose pace counts.
  static constexpr std::int64_t kWindowMs = 300'000;

  // A sample at nowMs (the loop's clock) of the phase begun at phaseStartMs,
  // done of its total items. A new phase start begins anew. Returns the
  // seconds left, or nothing until enough is known and once all is done;
  // between the two, always an estimate, also while the site holds the run
  // back. Interface thread.
  std::optional<std::int64_t> sample(std::int64_t nowMs, std::int64_t phaseStartMs, int done, int total);

 private:
  std::int64_t phaseStartMs_ = -1;
  // Items done by each moment, a second apart at least, from the last one
  // before the window on.
  std::deque<std::pair<std::int64_t, int>> done_;
};

// "剩12分" (GBK): the minutes rounded, at least one; from 100 minutes on,
// the hours rounded ("剩5小时").
std::string timeLeftText(std::int64_t seconds);

}  // namespace app
