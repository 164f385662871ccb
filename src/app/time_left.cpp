#include "app/time_left.h"

#include <algorithm>

#include "platform/codepage.h"

namespace app {

std::optional<std::int64_t> TimeLeft::sample(std::int64_t nowMs, std::int64_t phaseStartMs, int done, int total,
                                             bool held) {
  if (phaseStartMs != phaseStartMs_) {
    phaseStartMs_ = phaseStartMs;
    lastMs_ = phaseStartMs;
    answeringMs_ = 0;
  }
  if (!held) answeringMs_ += std::max<std::int64_t>(nowMs - lastMs_, 0);
  lastMs_ = nowMs;
  if (answeringMs_ < kEnoughMs || done < kEnoughItems || done >= total) return std::nullopt;
  return (answeringMs_ * (total - done) / done + 999) / 1000;
}

std::string timeLeftText(std::int64_t seconds) {
  const std::int64_t minutes = std::max<std::int64_t>((seconds + 30) / 60, 1);
  // From two hours on, hours: shorter, so that the part never cuts it.
  if (minutes >= 120) return "约剩"_gbk + std::to_string((minutes + 30) / 60) + "小时"_gbk;
  return "约剩"_gbk + std::to_string(minutes) + "分钟"_gbk;
}

}  // namespace app
