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
// "429" and "503" are the site's word and count at once; a Retry-After holds
// every item back until it has passed. Time-outs and verification pages are
// also what a failing site sends now and then: they count once they are a
// quarter or more of the last second's answers (five at least), a wave
// rather than noise. A rate not pushed against for a minute is forgotten.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace app {

class Pace {
 public:
  enum class Signal {
    SlowDown,  // 429 or 503
    Trouble,   // a time-out or a verification page
  };

  // rateShown gets the rate, in requests a second, while the site has slowed
  // the runs; 0 otherwise.
  explicit Pace(std::atomic<std::int32_t>& rateShown) : rateShown_(rateShown) {}

  // A run of `workers` workers begins, each of its items asking the site
  // requestsPerItem times: the rate counts requests, so that what one run
  // learnt holds for the next. Any thread.
  void start(int workers, int requestsPerItem = 1);
  // Waits for a place at the site, its turn under the rate and any
  // Retry-After; false when stopped() said so first (checked every 100 ms at
  // least). Worker thread.
  bool enter(const std::function<bool()>& stopped);
  // The item left the site; sound says that the site answered as asked.
  void leave(bool sound);
  // One more request of an item that holds its place (a contact page read
  // with its listing): waits for its turn under the rate and any
  // Retry-After; false when stopped() said so first. Worker thread.
  bool enterAgain(const std::function<bool()>& stopped);
  // The answer to that request.
  void answered(bool sound);
  // The site pushed back, asking to wait retryAfterSeconds (0: no wait).
  void pushBack(Signal signal, int retryAfterSeconds);
  // Requests a second while slowed, 0 at full pace.
  double rate() const;

 private:
  using Clock = std::chrono::steady_clock;
  // Until the turn has come, and a place is free when place says so; false
  // when stopped() said so first.
  bool waitForTurn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& stopped, bool place);
  void send(int requests);                // mutex_ held
  void answer(int requests, bool sound);  // mutex_ held
  void slowDown(Clock::time_point now);   // mutex_ held
  void forget(Clock::time_point now);     // mutex_ held: the last second only
  void show();                            // mutex_ held

  std::atomic<std::int32_t>& rateShown_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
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
};

// The signal of an answer that pushed back (see net::pushedBack).
inline Pace::Signal paceSignal(int status) {
  return status == 429 || status == 503 ? Pace::Signal::SlowDown : Pace::Signal::Trouble;
}

}  // namespace app
