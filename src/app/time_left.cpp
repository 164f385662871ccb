#include "app/time_left.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"

namespace app {

std::optional<std::int64_t> TimeLeft::sample(std::int64_t nowMs, std::int64_t phaseStartMs, int done, int total) {
  if (phaseStartMs != phaseStartMs_) {
    phaseStartMs_ = phaseStartMs;
    spanStartMs_ = phaseStartMs;
    spanStartDone_ = 0;
    spanRates_.clear();
  }
  // Spans end on their own boundaries, so that a late tick does not shift
  // them; a tick that passes several (a frozen loop) shares its items out.
  const std::int64_t spansEnded = (nowMs - spanStartMs_) / kSpanMs;
  for (std::int64_t i = 0; i < spansEnded; ++i) {
    spanRates_.push_back(static_cast<double>(done - spanStartDone_) / static_cast<double>(spansEnded * kSpanMs));
    if (spanRates_.size() > kSpans) spanRates_.pop_front();
  }
  if (spansEnded > 0) {
    spanStartMs_ += spansEnded * kSpanMs;
    spanStartDone_ = done;
  }

  const std::int64_t elapsedMs = nowMs - phaseStartMs;
  if (elapsedMs < kEnoughMs || done < kEnoughItems || done >= total) return std::nullopt;
  // Until a few spans have ended, and while an outage has emptied most of
  // the latest, the phase's own average, which is never zero here.
  double rate = static_cast<double>(done) / static_cast<double>(elapsedMs);
  if (spanRates_.size() >= kFewestSpans) {
    std::vector<double> rates(spanRates_.begin(), spanRates_.end());
    std::ranges::sort(rates);
    const std::size_t n = rates.size();
    const double median = (rates[(n - 1) / 2] + rates[n / 2]) / 2;
    if (median > 0) rate = median;
  }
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
