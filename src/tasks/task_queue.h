#pragma once
// The task queue: the rows of the task grid, run alone or one after another.
// What follows a task's end is the pipeline's to decide.

#include "app/controls.h"
#include "app/run_state.h"
#include "app/status_bar.h"
#include "app/tables.h"
#include "pipeline/pipeline.h"
#include "search/company_search.h"

namespace tasks {

namespace window = platform::window;

class TaskQueue {
 public:
  // Connects the queue's buttons and the task grid's double- and right-click.
  TaskQueue(window::Ui& ui, app::RunState& state, app::StatusBar& status, app::TaskTable& tasks,
            app::TaskControls controls, search::CompanySearch& search, pipeline::Pipeline& pipeline);

 private:
  void startSelectedTask();
  void deleteSelectedTask();

  window::Ui& ui_;
  app::TaskTable& tasks_;
  const app::TaskControls controls_;
  pipeline::Pipeline& pipeline_;
};

}  // namespace tasks
