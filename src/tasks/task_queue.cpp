/*
 * Connects the task controls to the search and the pipeline. Adding a task goes through
 * CompanySearch::addSearchTask. Starting all sets RunAllTasks and runs row 0, while a start button
 * or a double-click runs the selected row. A right-click deletes a row once the user confirms.
 */
#include "tasks/task_queue.h"

#include "platform/codepage.h"

namespace tasks {

TaskQueue::TaskQueue(window::Ui& ui, app::RunState& state, app::StatusBar& status, app::TaskTable& tasks,
                     app::TaskControls controls, search::CompanySearch& search, pipeline::Pipeline& pipeline)
    : ui_(ui), tasks_(tasks), controls_(controls), pipeline_(pipeline) {
  ui.on(controls.按钮_加入任务, window::Event::Click, [&search, &status] {
    // The status is cleared only when a row was added, so a refused keyword's message stays.
    if (search.addSearchTask() != -1) status.showMessage("");
  });
  ui.on(controls.按钮_开始全部任务, window::Event::Click, [this, &state] {
    state.RunAllTasks = true;
    // The counters are reset before row 0 starts, and the checked state of 选择框_采集清空 is passed as
    // runTask's second argument.
    state.resetCounters(app::RunState::kNewSearch);
    pipeline_.runTask(0, ui_.checked(controls_.选择框_采集清空));
  });
  ui.on(controls.按钮_开始单条任务, window::Event::Click, [this] { startSelectedTask(); });
  ui.on(tasks.handle(), window::Event::DoubleClick, [this] { startSelectedTask(); });
  ui.on(tasks.handle(), window::Event::RightClick, [this] { deleteSelectedTask(); });
  ui.on(controls.按钮_清空任务, window::Event::Click, [this] { tasks_.clearRows(); });
}

void TaskQueue::startSelectedTask() {
  const int row = tasks_.selectedRow();
  // With no row selected, nothing starts.
  if (row != -1) pipeline_.runTask(row);
}

void TaskQueue::deleteSelectedTask() {
  if (tasks_.selectedRow() == -1) return;
  if (ui_.message(controls_.window, "是否确认删除该项任务？"_gbk, "告警:"_gbk, window::MessageKind::Question) !=
      window::Answer::Yes) {
    return;
  }
  // The selection may have changed while the question was open.
  const int row = tasks_.selectedRow();
  if (row == -1) return;
  tasks_.deleteRow(row);
  // The remaining rows are renumbered once the row is gone.
  tasks_.renumberRows();
}

}  // namespace tasks
