#pragma once
// How long the running phase still needs, from the share of it done and the
// time the site answered: the seconds it held the run back (a Retry-After,
// an outage) say nothing of the pace it keeps while it answers.

#include <cstdint>
#include <optional>
#include <string>

namespace app {

class TimeLeft {
 public:
  // Answering time and items done before an estimate is shown.
  static constexpr std::int64_t kEnoughMs = 5000;
  static constexpr int kEnoughItems = 5;

  // A sample at nowMs (the loop's clock) of the phase begun at phaseStartMs,
  // done of its total items; held says that the site holds the run back. A
  // new phase start begins anew. Returns the seconds left, or nothing until
  // enough is known. Interface thread.
  std::optional<std::int64_t> sample(std::int64_t nowMs, std::int64_t phaseStartMs, int done, int total, bool held);

 private:
  std::int64_t phaseStartMs_ = -1;
  std::int64_t lastMs_ = 0;
  std::int64_t answeringMs_ = 0;
};

// "约剩12分钟" (GBK): the minutes rounded, at least one; from two hours on,
// the hours rounded ("约剩5小时").
std::string timeLeftText(std::int64_t seconds);

}  // namespace app
