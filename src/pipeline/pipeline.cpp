#include "pipeline/pipeline.h"

#include "app/settings.h"
#include "platform/codepage.h"
#include "platform/threads.h"
#include "search/page_tries.h"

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

void Pipeline::runTask(int row, bool clearGrid, const app::Run* after) {
  const search::TaskStart start = search_.startTaskRun(row, clearGrid, after);
  switch (start.outcome) {
    case search::TaskStart::Outcome::NoResult:
      endEmptyTask(start.run, std::nullopt);
      break;
    case search::TaskStart::Outcome::Failed:
      endEmptyTask(start.run, start.failedAs);
      break;
    case search::TaskStart::Outcome::PagesStarted:
      ui_.setPeriod(controls_.时钟5, 100);
      break;
    case search::TaskStart::Outcome::NotBegun:
    case search::TaskStart::Outcome::Stopped:
      break;
  }
}

void Pipeline::endEmptyTask(const app::RunPtr& runPtr, std::optional<net::AnswerKind> failedAs) {
  const app::Run& run = *runPtr;
  if (!runs_.isCurrent(run)) return;
  const bool failed = failedAs.has_value();
  runs_.stopRun(run);
  const int row = run.taskRow;
  tasks_.setCell(row, TaskTable::Status, failed ? "失败"_gbk : "0条"_gbk);
  if (!state_.RunAllTasks) {
    if (failed) {
      // The row stays, to be run again. A first page that came and no
      // reader knows is a result page of a changed site.
      const bool unreadable = *failedAs == net::AnswerKind::Unreadable;
      ui_.message(controls_.window, search::failedPage(*failedAs).message, unreadable ? "结果"_gbk : "连接"_gbk,
                  window::MessageKind::Notice);
    } else {
      ui_.message(controls_.window, "没有采集结果"_gbk, "结果"_gbk, window::MessageKind::Notice);
      tasks_.deleteRow(row);
    }
  }
  status_.refreshStatus();
  if (!state_.RunAllTasks || runs_.stoppedSince(run)) return;
  if (row + 1 < tasks_.rowCount()) {
    runTask(row + 1, false, &run);
  } else if (state_.ValidCount > 0) {
    // The queue's last task found nothing or failed: the companies the
    // tasks before it listed still go on to their contacts.
    offerContactRun(runPtr, false);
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
  // A stop during the de-duplication, which keeps events flowing, ends the
  // queue; one after the hand-off is refused by the next run's begin.
  if (runs_.stoppedSince(*run)) return;
  s.CurrentTaskRow = row + 1;
  platform::runOnNewThread([this, run, next = row + 1] { runTask(next, false, run.get()); });
}

void Pipeline::endHarvest(const app::Run& run) {
  if (!runs_.isCurrent(run)) return;
  state_.Finished = true;
  status_.refreshStatus();
  ui_.alert(controls_.window);
}

void Pipeline::offerContactRun(const app::RunPtr& run, bool singlePage) {
  if (runs_.stoppedSince(*run)) return;
  if (ui_.checked(controls_.选择框_同时采集)) {
    // Contact pages that failed while listing get the contact run's tries.
    if (state_.FailedRowCount > 0) {
      startRun([this] { contactRun_.startContactRun(true); }, singlePage);
    } else {
      endHarvest(*run);
    }
    return;
  }
  if (ui_.checked(controls_.选择框_采集确认)) {
    ui_.alert(controls_.window);
    if (ui_.message(controls_.window, "采集公司已完成\r\n是否开始采集信息"_gbk, "完成"_gbk,
                    window::MessageKind::Question) != window::Answer::Yes) {
      endHarvest(*run);
      return;
    }
  }
  // A run begun or a stop while the question was open is not followed by
  // this one's.
  if (!runs_.isCurrent(*run) || runs_.stoppedSince(*run)) return;
  startRun([this] { startContactRun(); }, singlePage);
}

void Pipeline::startRun(std::function<void()> start, bool here) {
  if (here) {
    start();
  } else {
    platform::runOnNewThread(std::move(start));
  }
}

void Pipeline::startContactRun() {
  if (contactRun_.startContactRun()) ui_.setPeriod(controls_.时钟5, 0);
}

}  // namespace pipeline
