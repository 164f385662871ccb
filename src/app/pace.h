#pragma once
// The pace of runs against the site. At most the worker count of items are
// at the site at once, and, once the site has pushed back, no faster than a
// rate learnt from it: nine tenths of what the site had just answered as
// asked (of what the run had sent, when it answered nothing so), at most
// once a second since a burst of pushback is one signal, growing by one
// request a second every two seconds without pushback. Additive increase and
// multiplicative decrease settle just under whatever rate the site allows
// without knowing it, from the site's own signals rather than from latencies
// that also move with the machine's load; the rate, not the number in
// flight, is what moves, since at a few milliseconds an answer two items in
// flight may be under a site's limit and three far over it.
//
// "429" and "503" are the site's word and count at once; a Retry-After of up
// to two minutes holds every item back until it has passed. Time-outs and
// verification pages are also what a failing site sends now and then: they
// count once they are a quarter or more of the last second's answers (five at
// least), a wave rather than noise. A rate not pushed against for a minute is
// forgotten.
//
// The site is down on evidence from several of its addresses: trouble (no
// answer, a time-out, 429, 5xx, a verification page) from at least three
// different addresses with nothing answered as asked in between, five such
// answers or over five seconds of them; or a Retry-After longer than two
// minutes. One address's own trouble, however long it lasts, is that item's:
// it spends its tries as any failure does.
// Then one item at a time asks, 5 s after the last trouble, then 10, 20, 40
// and 60 s, and with it the site's own page, one that always exists (see
// RunControl::SiteCheck); the first sound answer lets every item go again at
// the rate learnt. Whoever failed meanwhile holds its item rather than spend a
// try. When the site's own page answers while items still fail, their
// addresses are dead, not the site: their trouble is no evidence any more
// until they answer, so that a run left with dead addresses alone ends.
//
// What the pace learnt belongs to the site, not to a run: a rate, a
// Retry-After and an outage hold for the next run, probe and first page too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "app/run_state.h"
#include "net/fetcher.h"

namespace app {

class Pace {
 public:
  enum class Signal {
    SlowDown,  // 429 or 503
    Trouble,   // a time-out or a verification page
  };

  using Clock = std::chrono::steady_clock;

  // The longest Retry-After honoured as asked; a longer one is an outage.
  static constexpr auto kRetryAfterCeiling = std::chrono::seconds(120);

  // Shows in shown.SlowedTo the rate, in requests a second, while it slows
  // a run (0 otherwise), in SiteHold and SiteHoldUntilMs what holds the
  // runs back, and counts in SiteOutages each outage as it begins.
  explicit Pace(RunState& shown) : shown_(shown) {}

  // A run of `workers` workers begins, each of its items asking the site
  // requestsPerItem times: the rate counts requests, so that what one run
  // learnt holds for the next, and so does a Retry-After or an outage. Any
  // thread.
  void start(int workers, int requestsPerItem = 1);
  // A probe or a first page begins, asking alone (see nextAsk). Any thread.
  void begin();
  // The run has ended: nothing is shown until the next one starts. Any thread.
  void stop();
  // Waits for a place at the site, its turn under the rate, any Retry-After
  // and, while the site is down, the turn of one item to ask; false when
  // stopped() said so first (checked every 100 ms). An item enters and leaves
  // on one thread. Worker thread.
  bool enter(const std::function<bool()>& stopped);
  // Whether the item of the calling thread asks for the outage: the site is
  // down and this item took its turn in enter(). Worker thread.
  bool asksForOutage() const;
  // The item left the site; sound says that the site answered as asked.
  // Unheard (its run stopped meanwhile), it frees its place and teaches the
  // pace nothing. Only the item that asked for an outage gives up its turn.
  void leave(bool sound, bool heard = true);
  // One more request of an item that holds its place (a contact page read
  // with its listing): waits for its turn under the rate, any Retry-After and
  // an outage's next ask; false when stopped() said so first. Worker thread.
  bool enterAgain(const std::function<bool()>& stopped);

  // What a fetch was, for answer().
  enum class Asked {
    ForItem,  // an item's own request, which leave() counts
    Again,    // a request after enterAgain
    Alone,    // a page asked outside the items (a probe, a first page): no part of the rate
    Site,     // the site's own page, asked with an outage's ask: no part of the rate
  };
  // How the site answered one fetch of address; isPage says that it is a page
  // of its kind. Returns whether the site is down now: the caller then holds
  // what failed rather than spend a try. Any thread.
  bool answer(const net::FetchReport& report, bool isPage, std::string_view address, Asked asked = Asked::ForItem);
  // The site pushed back, asking to wait retryAfterSeconds (0: no wait).
  void pushBack(Signal signal, int retryAfterSeconds);
  // When a lone fetch outside the items (a keyword probe, a first page) may
  // ask: after any Retry-After, and while the site is down at its next turn.
  Clock::time_point nextAsk() const;
  // Whether the site is down.
  bool down() const;
  // Requests a second while slowed, 0 at full pace.
  double rate() const;
  // Wake-ups of enter() while it waited.
  std::int64_t wakeUps() const { return wakeUps_; }

 private:
  // Until the turn has come, and a place is free when place says so; false
  // when stopped() said so first.
  bool waitForTurn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& stopped, bool place);
  void send(int requests);                                       // mutex_ held
  void record(int requests, bool sound);                         // mutex_ held
  void slowDown(Clock::time_point now);                          // mutex_ held
  void forget(Clock::time_point now);                            // mutex_ held: the last second only
  void holdFor(Clock::time_point now, int retryAfterSeconds);    // mutex_ held
  void goDown(Clock::time_point now, Clock::duration interval);  // mutex_ held
  void show();                                                   // mutex_ held

  RunState& shown_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  int workers_ = 1;
  int requestsPerItem_ = 1;
  int inFlight_ = 0;
  double rate_ = 0;
  Clock::time_point nextStart_;
  Clock::time_point notBefore_;
  Clock::time_point lastDecrease_;
  Clock::time_point lastIncrease_;
  // The last second's requests sent, answered, answered soundly, and trouble.
  std::deque<Clock::time_point> sent_, answers_, sound_, trouble_;
  // The outage: the last sound answer, the trouble since and the addresses
  // it came from, whether the site is down, the wait before the next ask,
  // when it is due, whether an item asks now and on which thread.
  Clock::time_point lastSound_;
  int troubleSinceSound_ = 0;
  int verificationSinceSound_ = 0;  // of that trouble, verification pages
  std::set<std::string, std::less<>> troubled_;
  bool down_ = false;
  Clock::duration interval_{};
  Clock::time_point nextProbe_;
  bool probing_ = false;
  std::thread::id asker_;
  // Addresses that failed while the site's own page answered: dead, not the
  // site. Their trouble is no evidence until they answer as asked.
  std::set<std::string, std::less<>> dead_;
  std::atomic<std::int64_t> wakeUps_{0};
};

// The signal of an answer that pushed back (see net::pushedBack).
inline Pace::Signal paceSignal(int status) {
  return status == 429 || status == 503 ? Pace::Signal::SlowDown : Pace::Signal::Trouble;
}

}  // namespace app
