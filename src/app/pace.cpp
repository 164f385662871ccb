#include "app/pace.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

using std::chrono::seconds;

constexpr auto kSecond = seconds(1);
constexpr auto kGrowEvery = seconds(2);
constexpr auto kForgetAfter = seconds(60);
constexpr double kDecrease = 0.9;
constexpr std::size_t kWaveAtLeast = 5;

}  // namespace

void Pace::start(int workers, int requestsPerItem) {
  const std::lock_guard lock(mutex_);
  workers_ = std::max(1, workers);
  requestsPerItem_ = std::max(1, requestsPerItem);
  if (Clock::now() - lastDecrease_ > kForgetAfter) rate_ = 0;
  show();
  changed_.notify_all();
}

bool Pace::enter(const std::function<bool()>& stopped) {
  std::unique_lock lock(mutex_);
  if (!waitForTurn(lock, stopped, true)) return false;
  ++inFlight_;
  send(requestsPerItem_);
  return true;
}

bool Pace::enterAgain(const std::function<bool()>& stopped) {
  std::unique_lock lock(mutex_);
  if (!waitForTurn(lock, stopped, false)) return false;
  send(1);
  return true;
}

bool Pace::waitForTurn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& stopped, bool place) {
  for (;;) {
    if (stopped && stopped()) return false;
    const Clock::time_point now = Clock::now();
    const Clock::time_point turn = std::max(notBefore_, rate_ > 0 ? nextStart_ : now);
    if (now >= turn && (!place || inFlight_ < workers_)) return true;
    changed_.wait_until(lock, std::min(std::max(turn, now), now + std::chrono::milliseconds(100)));
  }
}

void Pace::send(int requests) {
  const Clock::time_point now = Clock::now();
  sent_.insert(sent_.end(), requests, now);
  if (rate_ > 0) {
    nextStart_ = std::max(nextStart_, now) +
                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(requests / rate_));
  }
}

void Pace::leave(bool sound) {
  const std::lock_guard lock(mutex_);
  --inFlight_;
  answer(requestsPerItem_, sound);
  changed_.notify_all();
}

void Pace::answered(bool sound) {
  const std::lock_guard lock(mutex_);
  answer(1, sound);
  changed_.notify_all();
}

void Pace::answer(int requests, bool sound) {
  const Clock::time_point now = Clock::now();
  answers_.insert(answers_.end(), requests, now);
  if (sound) sound_.insert(sound_.end(), requests, now);
  forget(now);
  if (sound && rate_ > 0 && now - std::max(lastIncrease_, lastDecrease_) >= kGrowEvery) {
    rate_ += 1;
    lastIncrease_ = now;
    show();
  }
}

void Pace::pushBack(Signal signal, int retryAfterSeconds) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (retryAfterSeconds > 0) notBefore_ = std::max(notBefore_, now + seconds(retryAfterSeconds));
  forget(now);
  if (signal == Signal::Trouble) {
    trouble_.push_back(now);
    const std::size_t wave = std::max<std::size_t>(kWaveAtLeast, (answers_.size() + 3) / 4);
    if (trouble_.size() < wave) return;
  }
  slowDown(now);
}

void Pace::slowDown(Clock::time_point now) {
  if (now - lastDecrease_ < kSecond) return;
  lastDecrease_ = now;
  // What the site took in the last second is the rate it allows; what was
  // sent only when it took nothing.
  const double taken = static_cast<double>(std::max<std::size_t>(1, sound_.empty() ? sent_.size() : sound_.size()));
  rate_ = std::max(1.0, std::floor(kDecrease * (rate_ > 0 ? std::min(rate_, taken) : taken)));
  show();
}

void Pace::forget(Clock::time_point now) {
  for (auto* times : {&sent_, &answers_, &sound_, &trouble_}) {
    while (!times->empty() && now - times->front() > kSecond) times->pop_front();
  }
}

double Pace::rate() const {
  const std::lock_guard lock(mutex_);
  return rate_;
}

void Pace::show() { rateShown_ = static_cast<std::int32_t>(rate_); }

}  // namespace app
