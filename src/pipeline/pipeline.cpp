#include "pipeline/pipeline.h"

#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/threads.h"

namespace pipeline {

using app::TaskTable;
using window::Event;

int taskValidCount(const app::TaskTable& tasks, int validCount, int taskRow) {
  int earlier = 0;
  for (int row = 0; row < taskRow; ++row)
    earlier += app::truncated(app::numberOf(tasks.cellText(row, TaskTable::Valid)));
  return validCount - earlier;
}

Pipeline::Pipeline(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
                   app::TaskTable& tasks, app::PipelineControls controls, search::CompanySearch& search,
                   results::Results& results, ContactRun& contactRun)
    : ui_(ui),
      state_(state),
      runs_(runs),
      status_(status),
      tasks_(tasks),
      controls_(controls),
      search_(search),
      results_(results),
      contactRun_(contactRun) {
  ui.on(controls.按钮_开始公司, Event::Click, [this] { startSearch(); });
  ui.on(controls.按钮_开始信息, Event::Click, [this] { startContactRun(); });
  ui.on(controls.时钟5, Event::Tick, [this] { superviseCompanyRun(); });
}

void Pipeline::startSearch() {
  const int row = search_.addSearchTask();
  if (row < 0) return;
  state_.RunAllTasks = false;
  status_.showMessage("正在开始"_gbk);
  // The probe kept events flowing: another run may have begun meanwhile,
  // and the grid is emptied only for a run that begins.
  runTask(row, ui_.checked(controls_.选择框_采集清空));
}

void Pipeline::runTask(int row, bool clearGrid) {
  const search::TaskStart start = search_.startTaskRun(row, clearGrid);
  switch (start.outcome) {
    case search::TaskStart::Outcome::NoResult:
      endEmptyTask(*start.run);
      break;
    case search::TaskStart::Outcome::PagesStarted:
      ui_.setPeriod(controls_.时钟5, 100);
      break;
    case search::TaskStart::Outcome::NotBegun:
    case search::TaskStart::Outcome::Stopped:
      break;
  }
}

void Pipeline::endEmptyTask(const app::Run& run) {
  if (!runs_.isCurrent(run)) return;
  runs_.stopRun(run);
  const int row = run.taskRow;
  tasks_.setCell(row, TaskTable::Status, "0条"_gbk);
  if (!state_.RunAllTasks) {
    ui_.message(controls_.window, "没有采集结果"_gbk, "结果"_gbk, window::MessageKind::Notice);
    tasks_.deleteRow(row);
    status_.refreshStatus();
  } else if (row + 1 < tasks_.rowCount()) {
    runTask(row + 1);
  }
}

void Pipeline::superviseCompanyRun() {
  const app::RunPtr run = runs_.current();
  if (!run || run->kind != app::Run::Kind::Company) return;
  // Only once no worker may append or fill a row: the de-duplication and the
  // contact run that follow rebuild the grid.
  if (runs_.writers() > 0) return;
  const int pages = run->PageCount;
  if (pages == 0 || run->pagesDone < pages || run->Finishing.exchange(true)) return;
  finish(run);
}

void Pipeline::finish(const app::RunPtr& run) {
  app::RunState& s = state_;
  const bool singlePage = run->SinglePageRun;
  runs_.stopRun(*run);
  const int row = run->taskRow;
  tasks_.setCell(row, TaskTable::Status, "完成"_gbk);
  ui_.setPeriod(controls_.时钟5, 0);
  s.PageCount = 0;
  if (ui_.checked(controls_.选择框_采集自动去重)) {
    s.RunDuplicateCount = results_.dedupeCompanies().value_or(0);
    s.DuplicateCount += s.RunDuplicateCount;
  }
  if (!s.RunAllTasks) {
    tasks_.setCell(row, TaskTable::Valid, std::to_string(s.ValidCount - s.RunDuplicateCount));
    tasks_.deleteRow(row);
    offerContactRun(run, singlePage);
    return;
  }
  tasks_.setCell(row, TaskTable::Valid, std::to_string(taskValidCount(tasks_, s.ValidCount, row) - s.DuplicateCount));
  if (row + 1 >= tasks_.rowCount()) {
    offerContactRun(run, singlePage);
    return;
  }
  s.CurrentTaskRow = row + 1;
  platform::runOnNewThread([this, next = row + 1] { runTask(next); });
}

void Pipeline::offerContactRun(const app::RunPtr& run, bool singlePage) {
  if (ui_.checked(controls_.选择框_同时采集)) return;
  if (ui_.checked(controls_.选择框_采集确认) &&
      ui_.message(controls_.window, "采集公司已完成\r\n是否开始采集信息"_gbk, "完成"_gbk,
                  window::MessageKind::Question) != window::Answer::Yes) {
    return;
  }
  // A run begun while the question was open is not followed by this one's.
  if (!runs_.isCurrent(*run)) return;
  if (singlePage) {
    startContactRun();
  } else {
    platform::runOnNewThread([this] { startContactRun(); });
  }
}

void Pipeline::startContactRun() {
  if (contactRun_.startContactRun()) ui_.setPeriod(controls_.时钟5, 0);
}

}  // namespace pipeline
