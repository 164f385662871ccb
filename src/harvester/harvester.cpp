#include "harvester/harvester.h"

#include <charconv>
#include <chrono>

#include "net/answer_kind.h"
#include "net/fetcher.h"
#include "platform/codepage.h"
#include "platform/process.h"

namespace harvester {
namespace {

// The check of a host while it seems down, one try within the request
// limit: for the search engine its answer to the status strip's fixed
// query, which exists whatever else of the site is dead; for the shops a
// contact page that answered as asked. Before any has, the fixed query
// stands in: an engine that answers, busy or not, says that the site's
// server does.
app::SiteCheck siteCheck(const net::Site& site, const app::RunState& state) {
  return [&site, &state](app::Pace::Host host, const std::string& known, const std::atomic<bool>& cancel) {
    const bool shop = host == app::Pace::Host::Shops && !known.empty();
    app::SiteAnswer answer{.address = shop ? known : net::serverProbeAddress(site)};
    const std::string page = net::pageText(net::fetchPage(answer.address, {.proxy = site.proxy,
                                                                           .timeoutSeconds = state.RequestTimeout,
                                                                           .completeOnly = true,
                                                                           .reportOut = &answer.report,
                                                                           .cancel = &cancel}));
    answer.kind =
        net::answerKind(answer.report, page, shop ? contacts::isContactPage(page) : search::isProbePage(page));
    if (host == app::Pace::Host::Shops && !shop && answer.kind == net::AnswerKind::Busy)
      answer.kind = net::AnswerKind::Page;
    return answer;
  };
}

// What the journal keeps beside the grids, by name: the main window's boxes
// and settings, the counters, the task of the run going on (for the status
// bar and the export's name).
const std::string kBox = "box:", kCount = "count:", kTask = "task:";
constexpr platform::window::Millis kKeepEveryMs = 250;

std::vector<std::pair<std::string, std::atomic<std::int32_t>*>> counters(app::RunState& s) {
  return {{"pages", &s.PageCount},
          {"results", &s.ResultCount},
          {"processed", &s.ProcessedCount},
          {"filtered", &s.FilteredCount},
          {"valid", &s.ValidCount},
          {"duplicates", &s.DuplicateCount},
          {"failedPages", &s.FailedPageCount},
          {"failedRows", &s.FailedRowCount},
          {"closedRows", &s.ClosedRowCount},
          {"taskRow", &s.CurrentTaskRow}};
}

std::optional<int> number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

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
                  // The window has slid out; a journal that could not be
                  // finished is said before the process goes, since the next
                  // start may offer what it holds.
                  if (Journal && !Journal->closeNormally(journalCloseBound)) {
                    Main.Ui.message(0, "采集记录未能正常结束，下次启动时可能会提示恢复本次采集"_gbk, "关闭"_gbk,
                                    window::MessageKind::Notice);
                  }
                  if (end) {
                    end();
                  } else {
                    platform::endProcess(0);
                  }
                }}),
      Runs(ui, State, Main.Companies, Main.Tasks, Main.Status, Main.runControls(), siteCheck(Site, State)),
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
  journal::Found found;
  const bool restore = Journal && offerWhatWasLeft(found);
  Main.create();
  if (!Journal) return;
  if (restore) restoreValues(found.values);
  Journal->begin(Main.Ui, {Main.Companies.handle(), Main.Tasks.handle()}, restore);
  keepValues();
  // The end stopped the task that was running: 开始任务 runs it again.
  for (int row = 0; restore && row < Main.Tasks.rowCount(); ++row) {
    if (Main.Tasks.cellText(row, app::TaskTable::Status) == "进行"_gbk)
      Main.Tasks.setCell(row, app::TaskTable::Status, "停止"_gbk);
  }
}

bool Harvester::offerWhatWasLeft(journal::Found& found) {
  window::Ui& ui = Main.Ui;
  found = Journal->open();
  for (const journal::SetAside& aside : found.setAside) {
    const std::string why = aside.why == journal::SetAside::Why::Newer ? "上次采集的记录来自更新的版本，无法恢复，"_gbk
                                                                       : "上次采集的记录已损坏，无法恢复，"_gbk;
    const std::string where =
        aside.failure.empty() ? "已移至："_gbk : "也无法移开（"_gbk + aside.failure + "），仍在："_gbk;
    ui.message(0, why + where + platform::utf8ToGbk(aside.path), "恢复"_gbk, window::MessageKind::Notice);
  }
  if (found.left.empty()) return false;
  found.left.resize(2);
  const std::string question = "上次采集未正常结束（"_gbk + std::to_string(found.left[0].size()) + "家公司，"_gbk +
                               std::to_string(found.left[1].size()) + "个任务），是否恢复？"_gbk;
  // A start the user did not watch (at logon, after the session ended) waits here.
  ui.alert(0);
  if (ui.message(0, question, "恢复"_gbk, window::MessageKind::Question) != window::Answer::Yes) return false;
  Main.Companies.appendRows(std::move(found.left[0]));
  Main.Tasks.appendRows(std::move(found.left[1]));
  return true;
}

void Harvester::keepValues() {
  Journal->keep(keptValues());
  Main.Ui.loop().postAt(Main.Ui.now() + kKeepEveryMs, [this] { keepValues(); });
}

journal::Values Harvester::keptValues() {
  window::Ui& ui = Main.Ui;
  journal::Values values;
  for (const window::Handle box : ui.controls(Main.window)) {
    const window::Kind kind = ui.kind(box);
    const std::string name = kBox + ui.state(box).name;
    if (kind == window::Kind::EditBox) values[name] = ui.text(box);
    if (kind == window::Kind::ComboBox) values[name] = std::to_string(ui.selected(box));
    if (kind == window::Kind::CheckBox) values[name] = ui.checked(box) ? "1" : "0";
  }
  for (const auto& [name, counter] : counters(State)) values[kCount + name] = std::to_string(counter->load());
  if (const std::optional<app::Task> task = State.CurrentTask.get()) {
    const std::vector<std::string> cells = app::TaskTable::rowOf(*task);
    for (std::size_t i = 0; i < cells.size(); ++i) values[kTask + std::to_string(i)] = cells[i];
  }
  return values;
}

void Harvester::restoreValues(const journal::Values& values) {
  window::Ui& ui = Main.Ui;
  // The region boxes get their entries on a thread of their own.
  ui.loop().processEventsUntil([this] { return Regions.loaded(); },
                               std::chrono::steady_clock::now() + std::chrono::seconds(10));
  // As the user set them, in the layout's order (a province before its
  // city), so that the settings handlers set the codes and the run state.
  for (const window::Handle box : ui.controls(Main.window)) {
    const auto found = values.find(kBox + ui.state(box).name);
    if (found == values.end()) continue;
    const std::string& value = found->second;
    switch (ui.kind(box)) {
      case window::Kind::EditBox:
        if (ui.text(box) != value) ui.userType(box, value);
        break;
      case window::Kind::ComboBox:
        if (const std::optional<int> index = number(value); index && ui.selected(box) != *index)
          ui.userSelect(box, *index);
        break;
      case window::Kind::CheckBox:
        if (ui.checked(box) != (value == "1")) ui.userClick(box);
        break;
      default:
        break;
    }
  }
  for (const auto& [name, counter] : counters(State)) {
    const auto found = values.find(kCount + name);
    if (found == values.end()) continue;
    if (const std::optional<int> count = number(found->second)) *counter = *count;
  }
  std::vector<std::string> task;
  for (auto found = values.find(kTask + "0"); found != values.end();
       found = values.find(kTask + std::to_string(task.size()))) {
    task.push_back(found->second);
  }
  if (!task.empty()) State.CurrentTask.set(app::TaskTable::taskOf(std::move(task)));
  Main.Status.refreshStatus();
}

}  // namespace harvester
