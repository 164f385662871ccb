#include "pipeline/contact_run.h"

#include <memory>

#include "net/answer_kind.h"
#include "net/fetcher.h"
#include "net/text_rules.h"
#include "platform/codepage.h"

namespace pipeline {

ContactRun::ContactRun(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
                       app::CompanyTable& companies, const net::Site& site, app::PipelineControls controls,
                       contacts::ContactParser& parser, results::Results& results)
    : ui_(ui),
      state_(state),
      runs_(runs),
      status_(status),
      companies_(companies),
      site_(site),
      controls_(controls),
      parser_(parser),
      results_(results) {}

app::RunPtr ContactRun::startContactRun(bool failedOnly) {
  // Captured after the sweep, so that row numbers and IDs name the same
  // companies; every worker of this run reads its own copy.
  auto ids = std::make_shared<std::vector<std::string>>();
  std::vector<int> items;
  const app::RunPtr run = runs_.beginContactRun([&] {
    if (ui_.checked(controls_.选择框_采集自动去重)) results_.dedupeCompaniesAlone();
    // Swept before the test: a grid of blank rows leaves none to run over.
    results_.sweepBlankRows();
    for (const std::vector<std::string>& row : companies_.rows()) {
      ids->push_back(row[app::CompanyTable::Id]);
      if (!failedOnly || row[app::CompanyTable::Serial].ends_with(app::CompanyTable::failedMark()))
        items.push_back(static_cast<int>(ids->size()));
    }
    return !items.empty();
  });
  if (!run) {
    if (companies_.rowCount() > 0 && !failedOnly) status_.showMessage("请等待采集结束"_gbk);
    return nullptr;
  }
  const int rows = static_cast<int>(items.size());
  run->itemCount = rows;
  state_.resetCounters(app::RunState::kContactRun);
  state_.ResultCount = rows;
  status_.showMessage("正在开始"_gbk);
  runs_.runItems(
      run, std::move(items), runs_.workerCount(), 1, app::Pace::Host::Shops, {site_.deferredTries, site_.retryPauseMs},
      [this, run, ids](int row, bool lastTry) { return contactWorkItem(*run, *ids, row, lastTry); },
      [this](int row) { return needsContactPage(row); });
  return run;
}

app::Try ContactRun::contactWorkItem(app::Run& run, const std::vector<std::string>& ids, int rowNumber, bool lastTry) {
  const std::string& id = ids[static_cast<std::size_t>(rowNumber - 1)];
  bool failed = false;
  bool closed = false;
  // A row with a contact person already is not fetched again, but it counts,
  // so that a run over such rows still completes.
  if (needsContactPage(rowNumber)) {
    const std::string address = net::contactPageAddress(site_, id);
    net::FetchReport report;
    // The stop cancels the fetch.
    const std::string page = address.empty() ? std::string()
                                             : net::pageText(net::fetchPage(address, {.proxy = site_.proxy,
                                                                                      .completeOnly = true,
                                                                                      .retries = site_.pageRetries,
                                                                                      .reportOut = &report,
                                                                                      .cancel = &run.stopped}));
    // An answer that came after the stop changes no row: the row stays
    // empty, for a later 采集信息② to fetch.
    if (run.stopped) {
      runs_.stopRun(run);
      return app::Try::Cut;
    }
    const net::AnswerKind kind =
        address.empty() ? net::AnswerKind::Page : net::answerKind(report, page, contacts::isContactPage(page));
    const bool down = !address.empty() && runs_.pace().answer(report, kind, address, app::Pace::Host::Shops);
    if (kind == net::AnswerKind::Page) {
      run.unreadable.read();
      const bool written = runs_.writeUnlessStopped(run, [&] {
        parser_.parseContactPage(page, rowNumber, id);
        parser_.mark(rowNumber, id, {});
      });
      if (!written) return app::Try::Cut;
    } else if (kind == net::AnswerKind::Closed) {
      // The shop's own answer: no try would change it.
      closed = true;
      if (!runs_.writeUnlessStopped(run, [&] { parser_.mark(rowNumber, id, app::CompanyTable::closedMark()); }))
        return app::Try::Cut;
    } else if (kind == net::AnswerKind::Unreadable && run.unreadable.unreadable(id)) {
      // Ten shops in a row whose contact page no reader knows: the site has
      // changed, and every further row would be lost the same way. The rows
      // stay as they are, to be exported.
      runs_.stopRun(run);
      ui_.message(0, "网站的联系页无法识别，可能已改版"_gbk, "完成"_gbk, window::MessageKind::Notice);
      return app::Try::Cut;
    } else if (down) {
      return app::Try::Held;
    } else if (!lastTry) {
      return app::Try::Failed;
    } else {
      // Never read as a page: the required fields would blank the company.
      failed = true;
      if (!runs_.writeUnlessStopped(run, [&] { parser_.mark(rowNumber, id, app::CompanyTable::failedMark()); }))
        return app::Try::Cut;
    }
  }
  // Decided on this worker's own count: another worker's increment between
  // the two would otherwise let both end the run.
  const int handled = ++run.itemsHandled;
  const app::Try result = failed ? app::Try::Failed : app::Try::Done;
  if (!runs_.isCurrent(run)) return result;
  if (failed) ++state_.FailedRowCount;
  if (closed) ++state_.ClosedRowCount;
  ++state_.ProcessedCount;
  status_.refreshStatus();
  if (run.stopped) runs_.stopRun(run);
  if (handled == run.itemCount && !run.Finishing.exchange(true)) complete(run);
  return result;
}

bool ContactRun::needsContactPage(int rowNumber) const {
  return companies_.cellText(rowNumber - 1, app::CompanyTable::Person).empty();
}

void ContactRun::complete(const app::Run& run) {
  // The end holds the grid as a write of the run does, so that nothing
  // rebuilds it between the stop and the sweep; a stop of the user's just
  // before ends the run with nothing after it. The question and the export
  // come after the write: the grids are free while the user answers, and the
  // export reads them at rest.
  bool ask = false;
  runs_.writeUnlessStopped(run, [this, &run, &ask] {
    // Set before the stop refreshes the status bar, which then tells the end.
    if (runs_.isCurrent(run)) state_.Finished = true;
    runs_.stopRun(run);
    // The harvest ends: a person who turned to other work is called back.
    ui_.alert(controls_.window);
    if (!ui_.checked(controls_.选择框_导出提示) || !runs_.isCurrent(run)) return;
    // Swept to its end before the export reads the grid.
    results_.sweepBlankRows();
    ask = true;
  });
  if (!ask) return;
  const window::Answer answer =
      ui_.message(0, "采集信息已完成\r\n是否导出"_gbk, "完成"_gbk, window::MessageKind::Question);
  // A run begun while the question was open has the grid now.
  if (answer == window::Answer::Yes && runs_.isCurrent(run)) results_.exportCsv();
}

}  // namespace pipeline
