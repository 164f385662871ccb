#include "harvester/harvester.h"

#include <cstdlib>

#include "platform/codepage.h"

namespace harvester {

Harvester::Harvester(window::Ui& ui, net::Site site, std::function<void()> endProcess,
                     std::optional<std::string> journalFolder)
    : Site(std::move(site)),
      Main(ui, State,
           {.slideIn = [this](app::MainWindow&) { Chrome.slideInMain(); },
            .startRegionLoad = [this](app::MainWindow&) { Regions.startLoad(); },
            .openStatusStrip = [this](app::MainWindow&) { Strip.open(); },
            .statusStripTick = [this](app::MainWindow&) { Strip.ensureStrip(); },
            // Only the program's own close is a normal end: whatever else ends
            // the process leaves the journal to be offered.
            .endProcess =
                [this, end = std::move(endProcess)] {
                  if (Journal) Journal->closeNormally();
                  if (end) {
                    end();
                  } else {
                    std::_Exit(0);
                  }
                }}),
      Runs(ui, State, Main.Companies, Main.Tasks, Main.Status, Main.runControls()),
      Regions(ui, State, Main.regionControls().组合框1, Main.regionControls().组合框2),
      Probe(ui, State, Runs, Site, Main.window),
      Results(ui, State, Runs, Main.Status, Main.Companies, Main.resultsControls()),
      Contacts(ui, State, Main.Companies, Main.fieldRuleControls()),
      Search(ui, State, Runs, Main.Status, Main.Companies, Main.Tasks, Site, Main.searchControls(), Probe, Contacts),
      ContactRun(ui, State, Runs, Main.Status, Main.Companies, Site, Main.pipelineControls(), Contacts, Results),
      Pipeline(ui, State, Runs, Main.Status, Main.Tasks, Main.pipelineControls(), Search, Results, ContactRun),
      Queue(ui, State, Main.Status, Main.Tasks, Main.taskControls(), Search, Pipeline),
      Strip(ui, State, Site, Main.window),
      Chrome(ui, Runs, Main.Companies, Results, Site, Main.chromeControls(), Strip),
      Journal(journalFolder
                  ? std::make_unique<journal::Journal>(*journalFolder, [this] { Main.Status.showJournalLost(); })
                  : nullptr) {}

void Harvester::start() {
  if (Journal) offerWhatWasLeft();
  Main.create();
}

void Harvester::offerWhatWasLeft() {
  window::Ui& ui = Main.Ui;
  journal::Found found = Journal->open();
  for (const journal::SetAside& aside : found.setAside) {
    const std::string why = aside.why == journal::SetAside::Why::Newer
                                ? "上次采集的记录来自更新的版本，无法恢复，已移至："_gbk
                                : "上次采集的记录已损坏，无法恢复，已移至："_gbk;
    ui.message(0, why + platform::utf8ToGbk(aside.path), "恢复"_gbk, window::MessageKind::Notice);
  }
  bool restore = false;
  if (!found.left.empty()) {
    found.left.resize(2);
    const std::string question = "上次采集未正常结束（"_gbk + std::to_string(found.left[0].size()) + "家公司，"_gbk +
                                 std::to_string(found.left[1].size()) + "个任务），是否恢复？"_gbk;
    restore = ui.message(0, question, "恢复"_gbk, window::MessageKind::Question) == window::Answer::Yes;
  }
  if (restore) {
    Main.Companies.appendRows(std::move(found.left[0]));
    Main.Tasks.appendRows(std::move(found.left[1]));
  }
  Journal->begin(ui, {Main.Companies.handle(), Main.Tasks.handle()}, restore);
  // The end stopped the task that was running: 开始任务 runs it again.
  for (int row = 0; restore && row < Main.Tasks.rowCount(); ++row) {
    if (Main.Tasks.cellText(row, app::TaskTable::Status) == "进行"_gbk)
      Main.Tasks.setCell(row, app::TaskTable::Status, "停止"_gbk);
  }
}

}  // namespace harvester
