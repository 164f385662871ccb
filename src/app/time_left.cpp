#include "app/time_left.h"

#include <algorithm>

#include "platform/codepage.h"

namespace app {

std::optional<std::int64_t> TimeLeft::sample(std::int64_t nowMs, std::int64_t phaseStartMs, int done, int total) {
  if (phaseStartMs != phaseStartMs_) {
    phaseStartMs_ = phaseStartMs;
    done_.assign({{phaseStartMs, 0}});
  }
  if (nowMs - done_.back().first >= 1000) done_.emplace_back(nowMs, done);
  while (done_.size() > 1 && done_[1].first <= nowMs - kWindowMs) done_.pop_front();

  const std::int64_t elapsedMs = nowMs - phaseStartMs;
  if (elapsedMs < kEnoughMs || done < kEnoughItems || done >= total) return std::nullopt;
  const auto& [sinceMs, doneThen] = done_.front();
  // An outage longer than the window leaves the phase's own average, which
  // is never zero here.
  const double rate = done > doneThen && nowMs > sinceMs
                          ? static_cast<double>(done - doneThen) / static_cast<double>(nowMs - sinceMs)
                          : static_cast<double>(done) / static_cast<double>(elapsedMs);
  return static_cast<std::int64_t>(static_cast<double>(total - done) / rate / 1000 + 0.999);
}

std::string timeLeftText(std::int64_t seconds) {
  const std::int64_t minutes = std::max<std::int64_t>((seconds + 30) / 60, 1);
  // Short, so that the status bar holds it beside the rest: from 100
  // minutes on, hours.
  if (minutes >= 100) return "剩"_gbk + std::to_string((minutes + 30) / 60) + "小时"_gbk;
  return "剩"_gbk + std::to_string(minutes) + "分"_gbk;
}

}  // namespace app
