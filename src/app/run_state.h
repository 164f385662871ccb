#pragma once
// The values that the interface thread and every worker share. Counters are
// atomic; texts are replaced whole under their own lock. What belongs to one
// run (its pages, its end) is kept by the run itself (app/run.h).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/shared_text.h"
#include "app/task.h"

namespace app {

struct RunState {
  // The counters a stage resets when it begins, all in one step.
  enum Counter : unsigned {
    Processed = 1,
    Result = 2,
    Page = 4,
    Valid = 8,
    Duplicate = 16,
    Filtered = 32,
    RunDuplicate = 64,
    FailedPages = 128,
    FailedRows = 256,
    ClosedRows = 512,
  };
  // A new search (the keyword probe) and a whole queue run: the losses
  // count for the whole search or queue.
  static constexpr unsigned kNewSearch =
      Processed | Result | Page | Valid | Duplicate | FailedPages | FailedRows | ClosedRows;
  // A company run of a task.
  static constexpr unsigned kCompanyRun = Processed | RunDuplicate;
  // A contact run; its result count is then the number of rows.
  static constexpr unsigned kContactRun = Processed | Valid | Filtered | Duplicate | FailedRows | ClosedRows;

  void resetCounters(unsigned which) {
    for (const auto& [counter, value] :
         {std::pair{Processed, &ProcessedCount}, std::pair{Result, &ResultCount}, std::pair{Page, &PageCount},
          std::pair{Valid, &ValidCount}, std::pair{Duplicate, &DuplicateCount}, std::pair{Filtered, &FilteredCount},
          std::pair{RunDuplicate, &RunDuplicateCount}, std::pair{FailedPages, &FailedPageCount},
          std::pair{FailedRows, &FailedRowCount}, std::pair{ClosedRows, &ClosedRowCount}}) {
      if ((which & counter) != 0) *value = 0;
    }
  }

  std::atomic<bool> Idle{false};
  // The harvest came to its end by itself: the status bar says so until the
  // next run begins.
  std::atomic<bool> Finished{false};
  std::atomic<bool> RunAllTasks{false};

  // The codes the criteria boxes give and the category picked for the
  // keyword last probed: what a task added now records. Only the boxes and
  // the picker write them.
  SharedText ProvinceCode;
  SharedText CityCode;
  SharedText BusinessModeCode;
  SharedText VerifiedCode;
  SharedText StaffSizeCode;
  SharedText TurnoverCode;
  SharedText CategoryId;
  // The task of the company run going on, or of the last one: the status bar
  // shows it during a run, and the export is named by its token.
  SharedValue<std::optional<Task>> CurrentTask;

  std::atomic<std::int32_t> RequestTimeout{0};
  std::atomic<std::int32_t> ProcessedCount{0};
  std::atomic<std::int32_t> FilteredCount{0};
  std::atomic<std::int32_t> ResultCount{0};
  // The pages of the current company run as the status bar shows them; 0
  // once the run is finished.
  std::atomic<std::int32_t> PageCount{0};
  std::atomic<std::int32_t> ValidCount{0};
  std::atomic<std::int32_t> DuplicateCount{0};
  std::atomic<std::int32_t> CurrentTaskRow{0};
  std::atomic<std::int32_t> RunDuplicateCount{0};
  // What the current search or queue lost: result pages and contact rows
  // that failed every try.
  std::atomic<std::int32_t> FailedPageCount{0};
  std::atomic<std::int32_t> FailedRowCount{0};
  // Rows whose shop is closed: the shop's own answer, no loss.
  std::atomic<std::int32_t> ClosedRowCount{0};
  // Requests a second the site lets the run make, while it has slowed it.
  std::atomic<std::int32_t> SlowedTo{0};
  // What holds the runs back, and until when (steady clock, milliseconds):
  // a Retry-After, the site down, the site down behind its verification
  // page, which a person may pass in a browser, or the search engine busy.
  enum Hold : std::int32_t { kNotHeld, kRetryAfter, kSiteDown, kVerification, kEngineBusy };
  std::atomic<std::int32_t> SiteHold{kNotHeld};
  std::atomic<std::int64_t> SiteHoldUntilMs{0};
  // The outages the site has had since the program began.
  std::atomic<std::int32_t> SiteOutages{0};
  // Busy answers of the server probe in a row since its last good one.
  std::atomic<std::int32_t> ServerRetryCount{0};
  // Milliseconds on the interface loop's clock; 64 bits, so it never wraps.
  std::atomic<std::int64_t> RunStartMs{0};
};

}  // namespace app
