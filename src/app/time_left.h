#pragma once
// How long the running phase still needs, from its recent pace in wall-clock
// time: the items done in each of the last half-minutes, of which the median
// counts. The site's steady pushback (a Retry-After every few seconds) is in
// every half-minute and so in the pace; a one-off outage empties a few of
// them, which the median passes over, and fades as they age out.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace app {

class TimeLeft {
 public:
  // Time and items done before an estimate is shown.
  static constexpr std::int64_t kEnoughMs = 5000;
  static constexpr int kEnoughItems = 5;
  // The spans whose paces are compared, and how many of the latest count.
  static constexpr std::int64_t kSpanMs = 30'000;
  static constexpr std::size_t kSpans = 10;
  static constexpr std::size_t kFewestSpans = 3;

  // A sample at nowMs (the loop's clock) of the phase begun at phaseStartMs,
  // done of its total items. A new phase start begins anew. Returns the
  // seconds left, or nothing until enough is known and once all is done;
  // between the two, always an estimate, also while the site holds the run
  // back. Interface thread.
  std::optional<std::int64_t> sample(std::int64_t nowMs, std::int64_t phaseStartMs, int done, int total);

 private:
  std::int64_t phaseStartMs_ = -1;
  std::int64_t spanStartMs_ = 0;
  int spanStartDone_ = 0;
  std::deque<double> spanRates_;  // items a millisecond of the latest whole spans, oldest first
};

// "剩12分" (GBK): the minutes rounded, at least one; from 100 minutes on,
// the hours rounded ("剩5小时").
std::string timeLeftText(std::int64_t seconds);

}  // namespace app
