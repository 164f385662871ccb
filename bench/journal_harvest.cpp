// A whole harvest on the headless system against a directory site on this
// machine, with the journal in $XDG_DATA_HOME (or ~/.local/share; on Windows
// %LOCALAPPDATA%), for the crash tables of the tests and for bench/journal.
// It says on stdout, flushed at once, where it stands, so that the caller can
// kill it at a moment:
//
//   journal-harvest harvest PORT KILL-POINT CSV [--no-journal] [--report] [--whole] [--stay] [--workers N]
//     two queued tasks (one keyword, business models 1 and 3; with --whole
//     one task of every business model) at N workers (15), the contact run,
//     the export into CSV, then the window's own close. At KILL-POINT it
//     prints "kill": company (in the second task's company run), between (a
//     task done, the next not begun), contact (in the contact run), dedupe
//     (the de-duplication has emptied the grid to rebuild it), export (as the
//     export begins), none. It holds at between, contact and dedupe, saying
//     first "shown DIGEST", DIGEST standing for every cell of both grids. At the end
//     "done MS [journal-failed N]" (N: how often the status bar said that the
//     journal is not kept) and, once closed, "closed". --report prints
//     "state IDS CELLS" every 100 ms: distinct IDs and filled contact cells.
//     --stay holds at the end instead of closing, so that a kill meant for a
//     moment of the harvest that comes after its end kills it there.
//   journal-harvest restore PORT CSV
//     answers 是 to the offer (which calls the user first), prints "restored COMPANIES TASKS IDS CELLS BAD"
//     (BAD: rows whose serial is not their place), "grids DIGEST" and "kept
//     KEYWORD WORKERS NUMBER-RULES MODEL" (the boxes restored), runs every task not done
//     with 开始任务, then 采集信息② and the export into CSV; "done",
//     "export-name NAME" (the name the save dialog proposed), "closed".
//
// A dialog nobody expected ends it with status 3.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "bench_system.h"
#include "local_site.h"
#include "platform/process.h"

namespace {

using platform::window::GridChange;
using Kind = GridChange::Kind;
using app::CompanyTable;
using app::TaskTable;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void holdForKill() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

net::Site siteAt(const std::string& port) {
  return testing_support::localSite({.searchHost = "search.localhost:" + port, .shopDomain = ".shop.localhost:" + port},
                                    std::stoi(port));
}

struct System {
  System(const std::string& port, bool journal)
      : harvester(
            ui, siteAt(port),
            [] {
              say("closed");
              platform::endProcess(0);
            },
            journal ? std::optional(journal::defaultFolder()) : std::nullopt) {
    driver.onUnexpected = [](const std::string& what) {
      std::fprintf(stderr, "unexpected %s\n", platform::gbkToUtf8(what).c_str());
      std::_Exit(3);
    };
  }
  void start() {
    harvester.start();
    driver.runUntil([this] { return harvester.Regions.loaded(); });
  }
  // The settings of every harvest here.
  void setUp() {
    setChecked(control("选择框_手机电话识别"), false);
    setChecked(control("选择框_手机号强过滤"), false);
    setChecked(control("选择框_采集自动去重"), true);
    setChecked(control("选择框_采集清空"), false);
    setChecked(control("选择框_导出提示"), true);
  }
  platform::window::Handle control(const char* nameUtf8) {
    return ui.find(harvester.Main.window, platform::utf8ToGbk(nameUtf8));
  }
  void setChecked(platform::window::Handle box, bool checked) {
    if (ui.checked(box) != checked) ui.userClick(box);
  }
  void runTicking(const std::function<bool()>& condition) {
    while (!condition()) {
      driver.advance(100);
      driver.runUntil(condition, 2);
    }
  }
  void exportInto(const std::string& csv) {
    driver.answerNext(platform::window::Answer::Yes);
    driver.answerNextSave(csv);
  }
  bool exported(const std::string& csv) {
    std::error_code error;
    return std::filesystem::exists(csv, error) && harvester.State.Idle;
  }
  // Ends as the user's × does, as soon as the file is there: the export
  // may still be under way, and the × waits for it without asking again.
  [[noreturn]] void close() {
    ui.userPress(control("标签7"));
    std::fprintf(stderr, "the close did not end the process\n");
    std::_Exit(4);
  }
  // Every cell of both grids, in order, as one number: what stood on screen.
  std::string digest() {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const app::GridTable* grid : {static_cast<app::GridTable*>(&harvester.Main.Companies),
                                       static_cast<app::GridTable*>(&harvester.Main.Tasks)}) {
      for (const auto& row : grid->rows()) {
        for (const std::string& cell : row) {
          for (const char c : cell + '\x1f') hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        hash = (hash ^ 0x1e) * 1099511628211ULL;
      }
      hash = (hash ^ 0x1d) * 1099511628211ULL;
    }
    return std::to_string(hash);
  }
  std::pair<int, int> idsAndCells() {
    std::set<std::string> ids;
    int cells = 0;
    for (const auto& row : harvester.Main.Companies.rows()) {
      if (!row[CompanyTable::Id].empty()) ids.insert(row[CompanyTable::Id]);
      cells += static_cast<int>(std::count_if(row.begin() + CompanyTable::Person, row.end(),
                                              [](const std::string& cell) { return !cell.empty(); }));
    }
    return {static_cast<int>(ids.size()), cells};
  }

  platform::window::HeadlessDriver driver;
  platform::window::Ui ui{driver, driver};
  harvester::Harvester harvester;
};

// Says "kill" at the moment asked for, seen as the grids change, as the
// journal sees them; where it holds, after the digest of the grids shown.
void watchForKillPoint(System& system, const std::string& point) {
  struct Seen {
    bool said = false, firstTaskDone = false, contactRun = false;
    int appended = 0, contacts = 0;
  };
  auto seen = std::make_shared<Seen>();
  auto kill = [seen, &system](bool hold) {
    if (seen->said) return;
    seen->said = true;
    if (hold) say("shown " + system.digest());
    say("kill");
    if (hold) holdForKill();
  };
  platform::window::Ui& ui = system.ui;
  ui.watchGrid(system.harvester.Main.Tasks.handle(), [seen, kill, point](const GridChange& change) {
    if (change.kind != Kind::Changed || change.row != 0 || change.rows[0][TaskTable::Valid].empty()) return;
    seen->firstTaskDone = true;
    if (point == "between") kill(true);
  });
  ui.watchGrid(system.harvester.Main.Companies.handle(), [seen, kill, point](const GridChange& change) {
    switch (change.kind) {
      case Kind::Appended:
        if (seen->firstTaskDone) seen->appended += static_cast<int>(change.rows.size());
        if (point == "company" && seen->appended >= 100) kill(false);
        break;
      case Kind::Changed:
        if (change.rows[0][CompanyTable::Person].empty()) break;
        seen->contactRun = true;
        if (point == "contact" && ++seen->contacts >= 100) kill(true);
        break;
      case Kind::Replaced:
        if (point == "dedupe" && change.rows.empty()) kill(true);
        if (point == "export" && !change.rows.empty() && seen->contactRun) kill(false);
        break;
      case Kind::Deleted:
      case Kind::RefillBegins:
      case Kind::RefillEnds:
        break;
    }
  });
}

int harvest(int argc, char** argv) {
  const std::string port = argv[2], point = argv[3], csv = argv[4];
  bool journal = true, report = false, whole = false, stay = false;
  std::string workers = "15";
  for (int i = 5; i < argc; ++i) {
    const std::string_view option = argv[i];
    journal = journal && option != "--no-journal";
    report = report || option == "--report";
    whole = whole || option == "--whole";
    stay = stay || option == "--stay";
    if (option == "--workers" && i + 1 < argc) workers = argv[++i];
  }
  std::filesystem::remove(csv);
  auto& system = *new System(port, journal);
  // How often the status bar came to say that the journal is not kept.
  auto failures = std::make_shared<std::atomic<int>>(0);
  const platform::window::Handle bar = system.control("状态条1");
  system.driver.onChanged(
      [&system, bar, failures, said = std::make_shared<std::atomic<bool>>(false)](platform::window::Handle handle) {
        if (handle != bar) return;
        const bool saying = system.ui.partText(bar, 9).starts_with("记录失败"_gbk);
        if (saying && !said->exchange(true)) ++*failures;
        if (!saying) *said = false;
      });
  system.start();
  system.setUp();
  if (system.harvester.Main.Tasks.rowCount() != 0 || !system.driver.messages.empty()) {
    std::fprintf(stderr, "a harvest began with an offer\n");
    return 5;
  }
  watchForKillPoint(system, point);
  if (report) {
    std::thread([&system] {
      for (;;) {
        const auto [ids, cells] = system.idsAndCells();
        say("state " + std::to_string(ids) + " " + std::to_string(cells));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }).detach();
  }
  system.ui.userType(system.control("编辑框_线程"), workers);
  for (const int mode : whole ? std::vector<int>{0} : std::vector<int>{1, 2}) {  // 0: every model; 1 and 2: 1 and 3
    system.driver.onNextModal(
        [&system](platform::window::Handle picker) { system.ui.userPress(system.ui.find(picker, "标签1"_gbk)); });
    system.ui.userType(system.control("编辑框_关键词"), "阀门"_gbk);
    system.ui.userSelect(system.control("组合框3"), mode);
    system.ui.userClick(system.control("按钮_加入任务"));
  }
  // The queue and the boxes stand in the journal before the harvest begins
  // (the boxes are handed to it on the loop's clock).
  if (journal) {
    system.driver.advance(500);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto start = std::chrono::steady_clock::now();
  system.exportInto(csv);
  system.ui.userClick(system.control("按钮_开始全部任务"));
  system.runTicking([&] { return system.exported(csv); });
  say("done " + std::to_string(bench::millisSince(start)) +
      (*failures > 0 ? " journal-failed " + std::to_string(failures->load()) : ""));
  while (stay) std::this_thread::sleep_for(std::chrono::seconds(1));
  system.close();
}

int restore(char** argv) {
  const std::string port = argv[2], csv = argv[3];
  std::filesystem::remove(csv);
  auto& system = *new System(port, true);
  system.driver.answerNext(platform::window::Answer::Yes);
  system.start();
  const bool offered = !system.driver.messages.empty() &&
                       platform::gbkToUtf8(system.driver.messages.back().text).starts_with("上次采集未正常结束（");
  if (!offered) {
    std::fprintf(stderr, "nothing was offered\n");
    return 5;
  }
  // Before the window shows, the offer itself calls the user.
  if (system.driver.alerts != std::vector<platform::window::Handle>{0}) {
    std::fprintf(stderr, "the offer called nobody\n");
    return 5;
  }
  app::MainWindow& main = system.harvester.Main;
  int bad = 0;
  for (const app::GridTable* grid :
       {static_cast<app::GridTable*>(&main.Companies), static_cast<app::GridTable*>(&main.Tasks)}) {
    const auto rows = grid->rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string serial = std::to_string(r + 1);
      bad += rows[r][0] == serial || rows[r][0] == serial + CompanyTable::failedMark() ? 0 : 1;
    }
  }
  const auto [ids, cells] = system.idsAndCells();
  say("restored " + std::to_string(main.Companies.rowCount()) + " " + std::to_string(main.Tasks.rowCount()) + " " +
      std::to_string(ids) + " " + std::to_string(cells) + " " + std::to_string(bad));
  say("grids " + system.digest());
  // What the harvest ran with: the keyword, the worker count, both number
  // rules and the business model.
  const auto box = [&](const char* name) { return platform::gbkToUtf8(system.ui.text(system.control(name))); };
  const auto checked = [&](const char* name) { return system.ui.checked(system.control(name)) ? "1" : "0"; };
  say("kept " + box("编辑框_关键词") + " " + box("编辑框_线程") + " " + checked("选择框_手机电话识别") +
      checked("选择框_手机号强过滤") + " " + std::to_string(system.ui.selected(system.control("组合框3"))));
  system.setUp();

  // Every task not done runs again; each, run alone, asks about the contact run.
  system.setChecked(system.control("选择框_采集确认"), true);
  for (int tries = 0; tries < 10; ++tries) {
    int row = 0;
    while (row < main.Tasks.rowCount() && main.Tasks.cellText(row, TaskTable::Status) == "完成"_gbk) ++row;
    if (row == main.Tasks.rowCount()) break;
    const int rowsBefore = main.Tasks.rowCount();
    system.driver.answerNext(platform::window::Answer::No);
    const std::size_t asked = system.driver.messages.size();
    system.ui.userSelectRow(main.Tasks.handle(), row);
    system.ui.userClick(system.control("按钮_开始单条任务"));
    system.runTicking([&] {
      return system.harvester.State.Idle && system.harvester.Runs.writers() == 0 &&
             (system.driver.messages.size() > asked || main.Tasks.rowCount() != rowsBefore);
    });
  }
  system.exportInto(csv);
  system.ui.userClick(system.control("按钮_开始信息"));
  system.runTicking([&] { return system.exported(csv); });
  say("done");
  say("export-name " + platform::gbkToUtf8(system.driver.saveDialogs.back().fileName));
  system.close();
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> ended = platform::endAsked(argc, argv)) return *ended;
  if (argc >= 5 && std::strcmp(argv[1], "harvest") == 0) return harvest(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "restore") == 0) return restore(argv);
  std::fprintf(stderr,
               "usage: journal-harvest harvest PORT KILL-POINT CSV [--no-journal] [--report]\n"
               "       journal-harvest restore PORT CSV\n");
  return 2;
}
