#pragma once
// What follows what in a harvest, decided in this one place: a search becomes
// a task and runs; a task whose site counts nothing ends empty; a company run
// whose pages are all in is finished by the supervisor (时钟5), which
// de-duplicates, stores the task's count and moves on to the queue's next
// task or to the contact run; the contact run ends with the export. Every
// decision is taken for a run (app::Run) and only while it is the current
// one, so nothing of an ended run acts on a later one.

#include <functional>
#include <optional>

#include "app/controls.h"
#include "app/run_control.h"
#include "app/run_state.h"
#include "app/status_bar.h"
#include "app/tables.h"
#include "pipeline/contact_run.h"
#include "results/results.h"
#include "search/company_search.h"

namespace pipeline {

// The valid count of task row taskRow of a queue run: validCount less the
// counts stored in column 4 of the rows before it (a cell that is no number
// counts 0).
int taskValidCount(const app::TaskTable& tasks, int validCount, int taskRow);

class Pipeline {
 public:
  // Connects 按钮_开始公司, 按钮_开始信息 and 时钟5.
  Pipeline(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status, app::TaskTable& tasks,
           app::PipelineControls controls, search::CompanySearch& search, results::Results& results,
           ContactRun& contactRun);

  // 按钮_开始公司: a new task from the criteria, run at once. Interface thread.
  void startSearch();
  // Runs task row `row` when idle, the company grid emptied first with
  // clearGrid, and decides what follows its first page; nothing when the
  // user stopped since `after`, the run the queue moves on from. Interface
  // thread, or a thread of its own when the queue moves on.
  void runTask(int row, bool clearGrid = false, const app::Run* after = nullptr);
  // The tick of 时钟5: finishes the current company run once every page of
  // it is in and no worker of any run writes the grid. Interface thread.
  void superviseCompanyRun();
  // 按钮_开始信息, and the contact run that follows a company run. Any thread.
  void startContactRun();

 private:
  // Ends a task whose first page told no results ("0条"), or failed
  // ("失败") answered as failedAs says; in a queue the next task follows, or
  // after the last one the contact run over what the others listed.
  void endEmptyTask(const app::RunPtr& run, std::optional<net::AnswerKind> failedAs);
  void finish(const app::RunPtr& run);
  void offerContactRun(const app::RunPtr& run, bool singlePage);
  // The harvest ends after its company run: the status bar says so and the
  // window calls for attention.
  void endHarvest(const app::Run& run);
  // Starts a run here, or on a thread of its own so that a finishing tick
  // does not wait for it.
  static void startRun(std::function<void()> start, bool here);

  window::Ui& ui_;
  app::RunState& state_;
  app::RunControl& runs_;
  app::StatusBar& status_;
  app::TaskTable& tasks_;
  const app::PipelineControls controls_;
  search::CompanySearch& search_;
  results::Results& results_;
  ContactRun& contactRun_;
};

}  // namespace pipeline
