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
// Trouble from fewer addresses is theirs, not the host's.
constexpr std::size_t kDownFromAddresses = 3;
// Suspect and dead addresses kept at most; a run with more forgets them and
// learns anew.
constexpr std::size_t kJudgedKept = 10'000;
constexpr auto kFirstAsk = seconds(5);
constexpr auto kLongestAsk = seconds(60);

std::int64_t steadyMs(Pace::Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

void keep(std::set<std::string, std::less<>>& into, const std::set<std::string, std::less<>>& more) {
  if (into.size() + more.size() > kJudgedKept) into.clear();
  into.insert(more.begin(), more.end());
}

}  // namespace

void Pace::start(int workers, int requestsPerItem, Host host) {
  {
    const std::lock_guard lock(mutex_);
    workers_ = std::max(1, workers);
    requestsPerItem_ = std::max(1, requestsPerItem);
  }
  begin();
  const std::lock_guard lock(mutex_);
  runningHost_ = host;
  show();
}

void Pace::begin() {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  running_ = true;
  runningHost_ = Host::Search;
  readsShops_ = false;
  if (now - lastDecrease_ > kForgetAfter) rate_ = 0;
  // An outage belongs to its host: the new run waits for its next ask too.
  // Otherwise the run begins with the host answering, and its first trouble
  // is counted anew.
  for (Health& h : hosts_) {
    if (h.down) continue;
    h.lastSound = now;
    h.troubleSinceSound = 0;
    h.wallsSinceSound = 0;
    h.busySinceSound = 0;
    h.troubled.clear();
  }
  for (Health& h : hosts_) {
    h.probing = false;
    h.asker = {};
  }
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
  const Host host = runningHost_;
  if (!waitForTurn(lock, stopped, host, true)) return false;
  ++inFlight_;
  Health& h = of(host);
  if (h.down) {
    h.probing = true;
    h.asker = std::this_thread::get_id();
  }
  send(requestsPerItem_);
  return true;
}

bool Pace::asksForOutage() const {
  const std::lock_guard lock(mutex_);
  const Health& h = of(runningHost_);
  return h.down && h.probing && h.asker == std::this_thread::get_id();
}

bool Pace::enterAgain(const std::function<bool()>& stopped, Host host) {
  std::unique_lock lock(mutex_);
  if (host != runningHost_ && !readsShops_) {
    readsShops_ = true;
    show();
  }
  if (!waitForTurn(lock, stopped, host, false)) return false;
  send(1);
  return true;
}

bool Pace::waitForTurn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& stopped, Host host,
                       bool place) {
  for (;;) {
    if (stopped && stopped()) return false;
    const Clock::time_point now = Clock::now();
    const Health& h = of(host);
    Clock::time_point turn = std::max(h.notBefore, rate_ > 0 ? nextStart_ : now);
    if (h.down) turn = std::max(turn, h.nextProbe);
    const bool free = !place || (inFlight_ < workers_ && !(h.down && h.probing));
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
  for (Health& h : hosts_) {
    if (h.probing && h.asker == std::this_thread::get_id()) {
      h.probing = false;
      h.asker = {};
    }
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

bool Pace::answer(const net::FetchReport& report, net::AnswerKind kind, std::string_view address, Host host,
                  Asked asked) {
  const bool alone = asked == Asked::Alone || asked == Asked::Site;
  if (!report.cancelled && !alone && net::pushedBack(report, kind))
    pushBack(paceSignal(report.status), report.retryAfterSeconds, host);
  const std::lock_guard lock(mutex_);
  Health& h = of(host);
  if (report.cancelled) return h.down;
  const Clock::time_point now = Clock::now();
  if (asked == Asked::Again) {
    record(1, kind == net::AnswerKind::Page);
    changed_.notify_all();
  }
  // A lone fetch is no part of the rate, but the host's word holds for it.
  if (alone) holdFor(h, now, report.retryAfterSeconds);
  if (!net::hostTrouble(report, kind)) {
    if (kind == net::AnswerKind::Page) {
      if (asked != Asked::Site) h.known = address;
      if (const auto found = h.dead.find(address); found != h.dead.end()) h.dead.erase(found);
      if (const auto found = h.suspects.find(address); found != h.suspects.end()) h.suspects.erase(found);
    }
    // The host's check answers an outage in which it never failed: what
    // failed in it failed while the host answered.
    if (asked == Asked::Site && h.down) comeBack(h);
    h.lastSound = now;
    h.troubleSinceSound = 0;
    h.wallsSinceSound = 0;
    h.busySinceSound = 0;
    h.troubled.clear();
    if (h.down) {
      h.down = false;
      show();
      changed_.notify_all();
    }
    return false;
  }
  // A dead address's trouble says nothing of the host; the item spends its try.
  if (asked != Asked::Site && h.dead.contains(address)) return false;
  if (asked == Asked::Site && h.down) h.confirmed = true;
  ++h.troubleSinceSound;
  if (kind == net::AnswerKind::Wall) ++h.wallsSinceSound;
  if (kind == net::AnswerKind::Busy) ++h.busySinceSound;
  h.troubled.emplace(address);
  if (h.down) {
    // The first trouble after an ask was due is its answer; later ones are
    // of the same ask or of items sent before the host went down.
    if (now >= h.nextProbe) {
      h.interval = std::min<Clock::duration>(h.interval * 2, kLongestAsk);
      h.nextProbe = now + h.interval;
    }
    // What the outage is shown as may change with it.
    show();
  } else if (h.troubled.size() >= kDownFromAddresses &&
             (h.troubleSinceSound >= kDownAtOnce || now - h.lastSound >= kDownAfter)) {
    goDown(h, now, kFirstAsk);
  }
  return h.down;
}

void Pace::comeBack(Health& h) {
  if (h.confirmed) {
    // The host was down: its addresses failed with it.
    h.suspects.clear();
    return;
  }
  std::set<std::string, std::less<>> dead, suspects;
  for (const std::string& address : h.troubled) (h.suspects.contains(address) ? dead : suspects).insert(address);
  keep(h.dead, dead);
  keep(h.suspects, suspects);
}

void Pace::holdHost(Host host) {
  const std::lock_guard lock(mutex_);
  Health& h = of(host);
  goDown(h, Clock::now(), kFirstAsk);
  h.confirmed = true;
  changed_.notify_all();
}

void Pace::pushBack(Signal signal, int retryAfterSeconds, Host host) {
  const std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  holdFor(of(host), now, retryAfterSeconds);
  forget(now);
  if (signal == Signal::Trouble) {
    trouble_.push_back(now);
    const std::size_t wave = std::max<std::size_t>(kWaveAtLeast, (answers_.size() + 3) / 4);
    if (trouble_.size() < wave) return;
  }
  slowDown(now);
}

Pace::Clock::time_point Pace::nextAsk(Host host) const {
  const std::lock_guard lock(mutex_);
  const Health& h = of(host);
  return h.down ? std::max(h.notBefore, h.nextProbe) : h.notBefore;
}

bool Pace::down(Host host) const {
  const std::lock_guard lock(mutex_);
  return of(host).down;
}

std::string Pace::knownPage(Host host) const {
  const std::lock_guard lock(mutex_);
  return of(host).known;
}

Pace::Host Pace::runningHost() const {
  const std::lock_guard lock(mutex_);
  return runningHost_;
}

void Pace::holdFor(Health& h, Clock::time_point now, int retryAfterSeconds) {
  if (seconds(retryAfterSeconds) > kRetryAfterCeiling) {
    // The host's own word that it is away.
    goDown(h, now, kLongestAsk);
    h.confirmed = true;
  } else if (retryAfterSeconds > 0) {
    h.notBefore = std::max(h.notBefore, now + seconds(retryAfterSeconds));
    show();
  }
}

void Pace::goDown(Health& h, Clock::time_point now, Clock::duration interval) {
  if (h.down) return;
  h.down = true;
  h.confirmed = false;
  ++shown_.SiteOutages;
  h.probing = false;
  h.asker = {};
  h.interval = interval;
  h.nextProbe = now + interval;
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

RunState::Hold Pace::holdOf(const Health& h) const {
  if (h.down) {
    // An outage is a wall, or a busy engine, when most of its trouble is.
    return h.wallsSinceSound * 2 > h.troubleSinceSound  ? RunState::kVerification
           : h.busySinceSound * 2 > h.troubleSinceSound ? RunState::kEngineBusy
                                                        : RunState::kSiteDown;
  }
  return h.notBefore > Clock::now() ? RunState::kRetryAfter : RunState::kNotHeld;
}

void Pace::show() {
  shown_.SlowedTo = running_ ? static_cast<std::int32_t>(rate_) : 0;
  // The running host's hold; while it holds nothing, that of the shops the
  // run reads besides (contact pages read with the listing).
  const Health* h = &of(runningHost_);
  if (holdOf(*h) == RunState::kNotHeld && readsShops_) h = &of(Host::Shops);
  shown_.SiteHoldUntilMs = steadyMs(h->down ? std::max(h->notBefore, h->nextProbe) : h->notBefore);
  shown_.SiteHold = running_ ? holdOf(*h) : RunState::kNotHeld;
}

}  // namespace app
