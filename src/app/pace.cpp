#include "app/pace.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

using std::chrono::seconds;

constexpr auto kSecond = seconds(1);
constexpr auto kGrowEvery = seconds(2);
constexpr auto kForgetAfter = seconds(60);
constexpr auto kLook = std::chrono::milliseconds(100);
constexpr double kDecrease = 0.9;
constexpr std::size_t kWaveAtLeast = 5;
constexpr auto kDownAfter = seconds(5);
constexpr int kDownAtOnce = 5;
// Trouble from fewer addresses is theirs, not the site's.
constexpr std::size_t kDownFromAddresses = 3;
// Dead addresses kept at most; a run with more forgets them and learns anew.
constexpr std::size_t kDeadKept = 10'000;
constexpr auto kFirstAsk = seconds(5);
constexpr auto kLongestAsk = seconds(60);

std::int64_t steadyMs(Pace::Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The site's verification page ("访问验证"): answered, and no page of its kind.
bool verification(const net::FetchReport& report, bool isPage) { return report.status == 200 && !isPage; }

// An answer that says nothing of the item and much of the site.
bool trouble(const net::FetchReport& report, bool isPage) {
  return report.timedOut || report.status == 0 || report.status == 429 || report.status >= 500 ||
         verification(report, isPage);
}

}  // namespace

void Pace::start(int workers, int requestsPerItem) {
  {
    const std::lock_guard lock(mutex_);
    workers_ = std::max(1, workers);
    requestsPerItem_ = std::max(1, requestsPerItem);
  }
  begin();
}

void Pace::begin() {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  running_ = true;
  if (now - lastDecrease_ > kForgetAfter) rate_ = 0;
  // An outage belongs to the site: the new run waits for its next ask too.
  // Otherwise the run begins with the site answering, and its first trouble
  // is counted anew.
  if (!down_) {
    lastSound_ = now;
    troubleSinceSound_ = 0;
    verificationSinceSound_ = 0;
    troubled_.clear();
  }
  probing_ = false;
  asker_ = {};
  show();
  changed_.notify_all();
}

void Pace::stop() {
  const std::lock_guard lock(mutex_);
  running_ = false;
  show();
  changed_.notify_all();
}

bool Pace::enter(const std::function<bool()>& stopped) {
  std::unique_lock lock(mutex_);
  if (!waitForTurn(lock, stopped, true)) return false;
  ++inFlight_;
  if (down_) {
    probing_ = true;
    asker_ = std::this_thread::get_id();
  }
  send(requestsPerItem_);
  return true;
}

bool Pace::asksForOutage() const {
  const std::lock_guard lock(mutex_);
  return down_ && probing_ && asker_ == std::this_thread::get_id();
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
    Clock::time_point turn = std::max(notBefore_, rate_ > 0 ? nextStart_ : now);
    if (down_) turn = std::max(turn, nextProbe_);
    const bool free = !place || (inFlight_ < workers_ && !(down_ && probing_));
    if (now >= turn && free) return true;
    // A freed place is notified; a turn to come is waited for, and stopped()
    // looked at, no less than every 100 ms.
    changed_.wait_until(lock, free ? std::min(turn, now + kLook) : now + kLook);
    ++wakeUps_;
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

void Pace::leave(bool sound, bool heard) {
  const std::lock_guard lock(mutex_);
  --inFlight_;
  // The asker that leaves lets the next ask come when it is due; an item
  // sent before the outage leaves no turn to anyone.
  if (probing_ && asker_ == std::this_thread::get_id()) {
    probing_ = false;
    asker_ = {};
  }
  if (heard) record(requestsPerItem_, sound);
  changed_.notify_all();
}

void Pace::record(int requests, bool sound) {
  const Clock::time_point now = Clock::now();
  answers_.insert(answers_.end(), requests, now);
  if (sound) sound_.insert(sound_.end(), requests, now);
  forget(now);
  if (rate_ > 0 && now - lastDecrease_ > kForgetAfter) {
    rate_ = 0;
    show();
  }
  if (sound && rate_ > 0 && now - std::max(lastIncrease_, lastDecrease_) >= kGrowEvery) {
    rate_ += 1;
    lastIncrease_ = now;
    show();
  }
}

bool Pace::answer(const net::FetchReport& report, bool isPage, std::string_view address, Asked asked) {
  const bool alone = asked == Asked::Alone || asked == Asked::Site;
  if (!report.cancelled && !alone && net::pushedBack(report, isPage))
    pushBack(paceSignal(report.status), report.retryAfterSeconds);
  const std::lock_guard lock(mutex_);
  if (report.cancelled) return down_;
  const Clock::time_point now = Clock::now();
  if (asked == Asked::Again) {
    record(1, isPage);
    changed_.notify_all();
  }
  // A lone fetch is no part of the rate, but the site's word holds for it.
  if (alone) holdFor(now, report.retryAfterSeconds);
  if (!trouble(report, isPage)) {
    // The site's own page answers while the addresses that failed since
    // still fail: those are dead.
    if (asked == Asked::Site && down_) {
      if (dead_.size() + troubled_.size() > kDeadKept) dead_.clear();
      dead_.insert(troubled_.begin(), troubled_.end());
    }
    if (const auto found = dead_.find(address); found != dead_.end()) dead_.erase(found);
    lastSound_ = now;
    troubleSinceSound_ = 0;
    verificationSinceSound_ = 0;
    troubled_.clear();
    if (down_) {
      down_ = false;
      show();
      changed_.notify_all();
    }
    return false;
  }
  // A dead address's trouble says nothing of the site; the item spends its try.
  if (asked != Asked::Site && dead_.contains(address)) return false;
  ++troubleSinceSound_;
  if (verification(report, isPage)) ++verificationSinceSound_;
  troubled_.emplace(address);
  if (down_) {
    // The first trouble after an ask was due is its answer; later ones are
    // of the same ask or of items sent before the site went down.
    if (now >= nextProbe_) {
      interval_ = std::min<Clock::duration>(interval_ * 2, kLongestAsk);
      nextProbe_ = now + interval_;
    }
    // Whether the outage is a wall of verification pages may change with it.
    show();
  } else if (troubled_.size() >= kDownFromAddresses &&
             (troubleSinceSound_ >= kDownAtOnce || now - lastSound_ >= kDownAfter)) {
    goDown(now, kFirstAsk);
  }
  return down_;
}

void Pace::pushBack(Signal signal, int retryAfterSeconds) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  holdFor(now, retryAfterSeconds);
  forget(now);
  if (signal == Signal::Trouble) {
    trouble_.push_back(now);
    const std::size_t wave = std::max<std::size_t>(kWaveAtLeast, (answers_.size() + 3) / 4);
    if (trouble_.size() < wave) return;
  }
  slowDown(now);
}

Pace::Clock::time_point Pace::nextAsk() const {
  const std::lock_guard lock(mutex_);
  return down_ ? std::max(notBefore_, nextProbe_) : notBefore_;
}

bool Pace::down() const {
  const std::lock_guard lock(mutex_);
  return down_;
}

void Pace::holdFor(Clock::time_point now, int retryAfterSeconds) {
  if (seconds(retryAfterSeconds) > kRetryAfterCeiling) {
    goDown(now, kLongestAsk);
  } else if (retryAfterSeconds > 0) {
    notBefore_ = std::max(notBefore_, now + seconds(retryAfterSeconds));
    show();
  }
}

void Pace::goDown(Clock::time_point now, Clock::duration interval) {
  if (down_) return;
  down_ = true;
  ++shown_.SiteOutages;
  probing_ = false;
  asker_ = {};
  interval_ = interval;
  nextProbe_ = now + interval;
  show();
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

void Pace::show() {
  shown_.SlowedTo = running_ ? static_cast<std::int32_t>(rate_) : 0;
  const bool asked = notBefore_ > Clock::now();
  shown_.SiteHoldUntilMs = steadyMs(down_ ? std::max(notBefore_, nextProbe_) : notBefore_);
  // An outage is a wall when most of its trouble is the verification page.
  const bool wall = verificationSinceSound_ * 2 > troubleSinceSound_;
  shown_.SiteHold = !running_ ? RunState::kNotHeld
                    : down_   ? (wall ? RunState::kVerification : RunState::kSiteDown)
                    : asked   ? RunState::kRetryAfter
                              : RunState::kNotHeld;
}

}  // namespace app
