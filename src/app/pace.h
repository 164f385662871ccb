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
// to two minutes holds the items of its host back until it has passed.
// Time-outs, the wall and the busy engine are also what a failing site sends
// now and then: they count once they are a quarter or more of the last
// second's answers (five at least), a wave rather than noise. A rate not
// pushed against for a minute is forgotten. The rate is one for the site;
// everything below is kept for each host apart, since the search engine and
// the shops fail apart.
//
// What each kind of answer (net::AnswerKind) does:
//   the page asked for   the host answers: ends its trouble and an outage
//   a closed shop        the host answers; the item ends, no further tries
//   unreadable           the host answers; the item spends a try
//   404 and the like     the host answers; the item spends a try
//   no answer, 429, 5xx  trouble of the host (below)
//   the wall             trouble; an outage of mostly walls is shown as one
//   the busy engine      trouble; an outage of mostly busy pages is shown so
//
// A host is down on evidence from several of its addresses: trouble from at
// least three different addresses with nothing answered in between, five
// such answers or over five seconds of them; or a Retry-After longer than
// two minutes. One address's own trouble, however long it lasts, is that
// item's: it spends its tries as any failure does. Then one item at a time
// asks, 5 s after the last trouble, then 10, 20, 40 and 60 s, and with it a
// page of the host that exists (see RunControl::SiteCheck); the first answer
// lets every item of the host go again at the rate learnt. Whoever failed
// meanwhile holds its item rather than spend a try.
//
// Dead is judged while the host answers. An outage that the host's check
// ends without having failed once was no outage of the host: the addresses
// that failed in it are suspects, and those that fail in two such outages
// with no answer as asked in between are dead, not the host; their trouble
// is no evidence any more until they answer as asked, so that a run left
// with dead addresses alone ends. When the check failed during an outage,
// the host was down: nothing is judged, and the items held ask afresh,
// however often the same addresses go away together.
//
// What the pace learnt belongs to the site, not to a run: a rate, a
// Retry-After and an outage hold for the next run, probe and first page too.

#include <array>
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
#include "net/answer_kind.h"
#include "net/fetcher.h"

namespace app {

class Pace {
 public:
  enum class Signal {
    SlowDown,  // 429 or 503
    Trouble,   // a time-out, the wall or the busy engine
  };
  // The hosts judged apart: the search engine (probe, result pages, the
  // status strip's fixed search) and the shops (contact pages).
  enum class Host { Search, Shops };

  using Clock = std::chrono::steady_clock;

  // The longest Retry-After honoured as asked; a longer one is an outage.
  static constexpr auto kRetryAfterCeiling = std::chrono::seconds(120);

  // Shows in shown.SlowedTo the rate, in requests a second, while it slows
  // a run (0 otherwise), in SiteHold and SiteHoldUntilMs what holds the
  // running host back, and counts in SiteOutages each outage as it begins.
  explicit Pace(RunState& shown) : shown_(shown) {}

  // A run of `workers` workers begins, each of its items asking host
  // requestsPerItem times: the rate counts requests, so that what one run
  // learnt holds for the next, and so does a Retry-After or an outage. Any
  // thread.
  void start(int workers, int requestsPerItem, Host host);
  // A probe or a first page begins, asking the search host alone (see
  // nextAsk). Any thread.
  void begin();
  // The run has ended: nothing is shown until the next one starts. Any thread.
  void stop();
  // Waits for a place at the site, its turn under the rate, and the running
  // host's Retry-After and, while it is down, the turn of one item to ask;
  // false when stopped() said so first (checked every 100 ms). An item
  // enters and leaves on one thread. Worker thread.
  bool enter(const std::function<bool()>& stopped);
  // Whether the item of the calling thread asks for the outage of its host:
  // the host is down and this item took its turn in enter(). Worker thread.
  bool asksForOutage() const;
  // The item left the site; sound says that the site answered as asked.
  // Unheard (its run stopped meanwhile), it frees its place and teaches the
  // pace nothing. Only the item that asked for an outage gives up its turn.
  void leave(bool sound, bool heard = true);
  // One more request of an item that holds its place (a contact page read
  // with its listing), of host: waits for its turn under the rate, host's
  // Retry-After and an outage's next ask; false when stopped() said so
  // first. Worker thread.
  bool enterAgain(const std::function<bool()>& stopped, Host host);

  // What a fetch was, for answer().
  enum class Asked {
    ForItem,  // an item's own request, which leave() counts
    Again,    // a request after enterAgain
    Alone,    // a page asked outside the items (a probe, a first page): no part of the rate
    Site,     // the host's check, asked with an outage's ask: no part of the rate
  };
  // How host answered one fetch of address, sorted as kind. Returns whether
  // the host is down now: the caller then holds what failed rather than
  // spend a try. Any thread.
  bool answer(const net::FetchReport& report, net::AnswerKind kind, std::string_view address, Host host,
              Asked asked = Asked::ForItem);
  // host is down on its check's word, whatever the evidence of its
  // addresses (a lone fetch failed, and the check with it).
  void holdHost(Host host);
  // host pushed back, asking to wait retryAfterSeconds (0: no wait).
  void pushBack(Signal signal, int retryAfterSeconds, Host host);
  // When a lone fetch outside the items of host (a keyword probe, a first
  // page, a check) may ask: after any Retry-After, and while it is down at
  // its next turn.
  Clock::time_point nextAsk(Host host) const;
  // Whether host is down.
  bool down(Host host) const;
  // A page of host that answered as asked lately (empty before any): what
  // its check may ask.
  std::string knownPage(Host host) const;
  // The host of the items running now, or of the lone fetches.
  Host runningHost() const;
  // Requests a second while slowed, 0 at full pace.
  double rate() const;
  // Wake-ups of enter() while it waited.
  std::int64_t wakeUps() const { return wakeUps_; }

 private:
  // What the pace knows of one host's health.
  struct Health {
    Clock::time_point notBefore;  // its Retry-After
    // The last sound answer, the trouble since, of it the walls and the
    // busy pages, and the addresses it came from.
    Clock::time_point lastSound;
    int troubleSinceSound = 0;
    int wallsSinceSound = 0;
    int busySinceSound = 0;
    std::set<std::string, std::less<>> troubled;
    // The outage: whether the host is down, whether its check failed during
    // it, the wait before the next ask, when it is due, whether an item asks
    // now and on which thread.
    bool down = false;
    bool confirmed = false;
    Clock::duration interval{};
    Clock::time_point nextProbe;
    bool probing = false;
    std::thread::id asker;
    // Addresses that failed before the last outage ended, and those judged
    // dead: neither has answered as asked since.
    std::set<std::string, std::less<>> suspects, dead;
    std::string known;
  };

  Health& of(Host host) { return hosts_[static_cast<std::size_t>(host)]; }
  const Health& of(Host host) const { return hosts_[static_cast<std::size_t>(host)]; }
  // Until the turn has come, and a place is free when place says so; false
  // when stopped() said so first.
  bool waitForTurn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& stopped, Host host, bool place);
  void send(int requests);                                                  // mutex_ held
  void record(int requests, bool sound);                                    // mutex_ held
  void slowDown(Clock::time_point now);                                     // mutex_ held
  void forget(Clock::time_point now);                                       // mutex_ held: the last second only
  void holdFor(Health& h, Clock::time_point now, int retryAfterSeconds);    // mutex_ held
  void goDown(Health& h, Clock::time_point now, Clock::duration interval);  // mutex_ held
  void comeBack(Health& h);                                                 // mutex_ held
  RunState::Hold holdOf(const Health& h) const;                             // mutex_ held
  void show();                                                              // mutex_ held

  RunState& shown_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  Host runningHost_ = Host::Search;
  // The running items read the shops too (see enterAgain).
  bool readsShops_ = false;
  int workers_ = 1;
  int requestsPerItem_ = 1;
  int inFlight_ = 0;
  double rate_ = 0;
  Clock::time_point nextStart_;
  Clock::time_point lastDecrease_;
  Clock::time_point lastIncrease_;
  // The last second's requests sent, answered, answered soundly, and trouble.
  std::deque<Clock::time_point> sent_, answers_, sound_, trouble_;
  std::array<Health, 2> hosts_;
  std::atomic<std::int64_t> wakeUps_{0};
};

// The signal of an answer that pushed back (see net::pushedBack).
inline Pace::Signal paceSignal(int status) {
  return status == 429 || status == 503 ? Pace::Signal::SlowDown : Pace::Signal::Trouble;
}

}  // namespace app
