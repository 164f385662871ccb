#pragma once
// A run: a value made when a company or contact run begins. Its workers, the
// supervisor's ticks, the hand-off to the next stage and the end of the run
// capture it, so nothing of a run that is no longer the current one can act
// on a later one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "app/task.h"

namespace app {

// Pages of the site that no reader could read since the last one read: ten
// of them, from ten addresses, tell a changed site rather than a page gone
// wrong now and then.
class UnreadableStreak {
 public:
  static constexpr std::size_t kChanged = 10;
  // One more unreadable page, of key (its shop, its page number). True once:
  // when it makes the tenth.
  bool unreadable(const std::string& key) {
    const std::lock_guard lock(mutex_);
    keys_.insert(key);
    if (told_ || keys_.size() < kChanged) return false;
    told_ = true;
    return true;
  }
  // A page was read.
  void read() {
    const std::lock_guard lock(mutex_);
    keys_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
  bool told_ = false;
};

struct Run {
  enum class Kind { Company, Contact };

  Run(Kind kindOfRun, std::uint64_t itsNumber, int itsTaskRow, Task itsTask, std::uint64_t userStopsBefore)
      : kind(kindOfRun),
        number(itsNumber),
        taskRow(itsTaskRow),
        task(std::move(itsTask)),
        userStopsAtBegin(userStopsBefore) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const Kind kind;
  const std::uint64_t number;  // no other run of the process has it
  const int taskRow;           // the task row a company run runs
  const Task task;             // what a company run searches
  // The user's stops before the run began: one since ends whatever would
  // follow it (see RunControl::stoppedSince).
  const std::uint64_t userStopsAtBegin;

  // Set by the stop of this run.
  std::atomic<bool> stopped{false};
  // Taken once, by exchange(true), by whatever ends the run as complete, so
  // that its end runs once.
  std::atomic<bool> Finishing{false};
  // Company run: its result pages (0 until the first page told), whether its
  // one page runs outside the distributor, and the pages whose worker has
  // appended their rows.
  std::atomic<int> PageCount{0};
  std::atomic<bool> SinglePageRun{false};
  std::atomic<int> pagesDone{0};
  // Contact run: its rows, and those handled so far.
  std::atomic<int> itemCount{0};
  std::atomic<int> itemsHandled{0};
  // Its pages that no reader could read (result pages or contact pages).
  UnreadableStreak unreadable;
};

}  // namespace app
