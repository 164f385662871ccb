#pragma once
// A run: a value made when a company or contact run begins. Its workers, the
// supervisor's ticks, the hand-off to the next stage and the end of the run
// capture it, so nothing of a run that is no longer the current one can act
// on a later one.

#include <atomic>
#include <cstdint>

#include "app/task.h"

namespace app {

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
};

}  // namespace app
