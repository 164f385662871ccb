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
  return "约剩"_gbk + std::to_string(std::max<std::int64_t>((seconds + 30) / 60, 1)) + "分钟"_gbk;
}

}  // namespace app
