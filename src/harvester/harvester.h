#pragma once
// The whole system behind the main window, put together: what the program
// runs inside the Qt shell and what tests run on the headless driver. Each
// part gets what it uses, and its own controls from the main window.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/run_control.h"
#include "app/run_state.h"
#include "contacts/contact_parser.h"
#include "journal/journal.h"
#include "net/site.h"
#include "pipeline/contact_run.h"
#include "pipeline/pipeline.h"
#include "results/results.h"
#include "search/company_search.h"
#include "search/keyword_probe.h"
#include "search/region_table.h"
#include "tasks/task_queue.h"
#include "ui/chrome.h"
#include "ui/status_strip.h"

namespace harvester {

namespace window = platform::window;

class Harvester {
 public:
  // endProcess runs when the main window goes; by default the process ends.
  // With a journal folder the grids are kept there while the program runs
  // (journal::defaultFolder() for the program).
  Harvester(window::Ui& ui, net::Site site, std::function<void()> endProcess = {},
            std::optional<std::string> journalFolder = {});
  Harvester(const Harvester&) = delete;
  Harvester& operator=(const Harvester&) = delete;

  // Offers what the journal holds of a harvest that ended abnormally, then
  // runs the main window's creation sequence. Interface thread.
  void start();

  const net::Site Site;
  app::RunState State;
  app::MainWindow Main;
  app::RunControl Runs;
  search::RegionTable Regions;
  search::KeywordProbe Probe;
  results::Results Results;
  contacts::ContactParser Contacts;
  search::CompanySearch Search;
  pipeline::ContactRun ContactRun;
  pipeline::Pipeline Pipeline;
  tasks::TaskQueue Queue;
  ui::StatusStrip Strip;
  ui::Chrome Chrome;
  const std::unique_ptr<journal::Journal> Journal;
  // How long the close waits for the journal's writer; tests shorten it.
  std::chrono::milliseconds journalCloseBound = journal::Journal::kCloseBound;

 private:
  // Asks whether to restore what the journal found left; on 是 the grids
  // hold it again.
  bool offerWhatWasLeft(journal::Found& found);
  // Hands the journal what it keeps beside the grids, now and every quarter
  // second, on the interface thread, which reads the boxes.
  void keepValues();
  journal::Values keptValues();
  // Sets the boxes, settings, counters and task as the journal kept them.
  void restoreValues(const journal::Values& values);
};

}  // namespace harvester
