// The journal of the grids: what it sets aside and refuses in-process, and
// whole harvests in processes of their own, killed at each stage and
// restored by the next process, against the stand-in site.

#include "journal/journal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "csv_reader.h"
#include "ctest_environment.h"
#include "headless_harvester.h"
#include "server.h"
#include "sqlite_close_hook.h"
#include "sqlite_integrity.h"
#include "temp_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace window = platform::window;
using testing_support::integrityOf;
using testing_support::Records;

// A freeze guard: only a hang comes near it.
constexpr auto kFreezeGuard = std::chrono::seconds(120);

fs::path u8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// A data folder under a user name in Chinese, as a Chinese Windows or Linux
// user has it.
std::string freshDataFolder() {
  const std::string folder = testing_support::freshTempPath("用户") + "/share";
  fs::create_directories(u8(folder));
  return folder;
}

std::vector<fs::path> journals(const std::string& dataFolder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(u8(dataFolder) / "harvester", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("journal-") && name.ends_with(".db")) found.push_back(entry.path());
  }
  return found;
}

// --- In the process ----------------------------------------------------------

class JournalTest : public ::testing::Test {
 protected:
  window::HeadlessDriver driver;
  window::Ui ui{driver, driver};
  window::Handle window = ui.createWindow("w", {0, 0, 300, 200}, "caption");
  window::Handle grid = ui.add(window::Kind::Grid, window, "g", {});
  std::string data = freshDataFolder();
  std::string folder = data + "/harvester";
};

TEST_F(JournalTest, AJournalThatCannotBeReadIsSetAsideWholeAndANewOneKept) {
  struct Case {
    const char* what;
    journal::SetAside::Why why;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"not a database", journal::SetAside::Why::Damaged,
       [](const std::string& path) { std::ofstream(u8(path)) << std::string(5000, 'x'); }},
      {"a newer program's", journal::SetAside::Why::Newer,
       [](const std::string& path) {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1); PRAGMA user_version=99", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = freshDataFolder() + "/harvester";
    fs::create_directories(u8(dir));
    const std::string path = dir + "/journal-1.db";
    c.make(path);
    std::ifstream in(u8(path), std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};

    journal::Journal journal(dir, [] { ADD_FAILURE() << "a new journal is kept"; });
    const journal::Found found = journal.open();
    EXPECT_TRUE(found.left.empty());
    ASSERT_EQ(found.setAside.size(), 1U);
    EXPECT_EQ(found.setAside[0].why, c.why);
    std::ifstream aside(u8(found.setAside[0].path), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), before) << "set aside as it was";
    journal.begin(ui, {grid}, false);
    EXPECT_EQ(journal.path(), path) << "the slot is free again";
  }
}

TEST_F(JournalTest, TwoCopiesKeepAJournalEachAndAClosedOneLeavesNothing) {
  ui.setColumns(grid, {{"a", 10}});
  journal::Journal first(folder, [] { ADD_FAILURE(); });
  ASSERT_TRUE(first.open().left.empty());
  first.begin(ui, {grid}, false);
  ui.appendRows(grid, {{"1"}});
  journal::Journal second(folder, [] { ADD_FAILURE(); });
  EXPECT_TRUE(second.open().left.empty()) << "a journal in use is not offered";
  EXPECT_NE(second.path(), first.path());
  EXPECT_FALSE(second.path().empty());
  EXPECT_EQ(journals(data).size(), 2U);
  first.closeNormally();
  EXPECT_EQ(journals(data), std::vector<fs::path>{u8(second.path())});
}

TEST_F(JournalTest, AFolderThatCannotBeMadeFailsOnceAndTheGridsGoOn) {
  const std::string file = data + "/plain-file";
  std::ofstream(u8(file)) << "x";
  int failures = 0;
  journal::Journal journal(file + "/harvester", [&failures] { ++failures; });
  EXPECT_TRUE(journal.open().left.empty());
  journal.begin(ui, {grid}, false);
  ui.setColumns(grid, {{"a", 10}});
  ui.appendRows(grid, {{"1"}, {"2"}});
  EXPECT_EQ(ui.rowCount(grid), 2);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(journal.path().empty());
}

// The rows of each grid that the journal at path holds on disk now, read from
// a copy of its files (the journal itself is locked while it runs).
std::map<int, int> rowsOnDisk(const std::string& path) {
  const std::string copy = testing_support::freshTempPath("copy") + ".db";
  std::error_code ignored;
  fs::copy_file(u8(path), u8(copy), ignored);
  fs::copy_file(u8(path + "-wal"), u8(copy + "-wal"), ignored);
  std::map<int, int> rows;
  sqlite3* db = nullptr;
  sqlite3_open(copy.c_str(), &db);
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db, "SELECT grid, count(*) FROM grid_row GROUP BY grid", -1, &read, nullptr);
  while (read && sqlite3_step(read) == SQLITE_ROW) rows[sqlite3_column_int(read, 0)] = sqlite3_column_int(read, 1);
  sqlite3_finalize(read);
  sqlite3_close(db);
  return rows;
}

// Whether the journal comes to hold `rows` within a few seconds.
bool comesToHold(const std::string& path, const std::map<int, int>& rows) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (rowsOnDisk(path) != rows) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The user's clear is kept at the next batch; a rebuild in steps is kept only
// once whole, whatever else changes meanwhile.
TEST_F(JournalTest, ClearsAreKeptAtOnceAndARebuildOnlyWhole) {
  const window::Handle other = ui.add(window::Kind::Grid, window, "other", {});
  for (const window::Handle g : {grid, other}) ui.setColumns(g, {{"a", 10}});
  journal::Journal journal(folder, [] { ADD_FAILURE(); });
  ASSERT_TRUE(journal.open().left.empty());
  journal.begin(ui, {grid, other}, false);
  ui.appendRows(grid, {{"1"}, {"2"}, {"3"}});
  ASSERT_TRUE(comesToHold(journal.path(), {{0, 3}}));
  ui.clearRows(grid);
  EXPECT_TRUE(comesToHold(journal.path(), {})) << "the clear waits";

  ui.appendRows(grid, {{"1"}, {"2"}, {"3"}});
  ASSERT_TRUE(comesToHold(journal.path(), {{0, 3}}));
  ui.markRefill(grid, true);
  ui.clearRows(grid);
  ui.appendRows(grid, {{"1"}});
  ui.appendRows(other, {{"x"}});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(rowsOnDisk(journal.path()), (std::map<int, int>{{0, 3}})) << "half a rebuild was kept";
  ui.appendRows(grid, {{"2"}});
  ui.markRefill(grid, false);
  EXPECT_TRUE(comesToHold(journal.path(), {{0, 2}, {1, 1}}));
  journal.closeNormally();
}

// A damaged journal that cannot be moved aside says why, in Chinese, and
// stays where it was.
TEST_F(JournalTest, ASetAsideThatFailsSaysWhy) {
  fs::create_directories(u8(folder));
  const std::string path = folder + "/journal-1.db";
  std::ofstream(u8(path)) << std::string(5000, 'x');
  // Every name the set-aside may take in the next seconds is a folder in use.
  for (std::time_t t = std::time(nullptr); t < std::time(nullptr) + 5; ++t) {
    fs::create_directories(u8(folder + "/journal-1-damaged-" + std::to_string(t) + ".db/in-use"));
  }
  journal::Journal journal(folder, [] {});
  const journal::Found found = journal.open();
  ASSERT_EQ(found.setAside.size(), 1U);
  EXPECT_FALSE(found.setAside[0].failure.empty());
  EXPECT_TRUE(platform::gbkToUtf8(found.setAside[0].failure).starts_with("系统错误")) << found.setAside[0].failure;
  EXPECT_EQ(found.setAside[0].path, path);
  EXPECT_TRUE(fs::exists(u8(path)));
  EXPECT_NE(journal.path(), path) << "its slot is not taken";
}

// The window's own close: the window has slid out when the close waits for
// the journal's writer, however long its last step takes (here longer than
// the three seconds the close once waited, after which the next start offered
// a harvest closed as the user wanted). The files are removed before the
// database closes and its lock goes, so that a copy starting in between never
// takes a journal about to be removed.
TEST(JournalClose, WaitsForTheWriterWithTheWindowGoneAndRemovesTheFilesBeforeTheLockGoes) {
  struct Seen {
    std::atomic<bool> closing{false}, filesAtClose{false}, closeDone{false};
    std::string path;
  };
  auto& seen = testing_support::lasting<Seen>();
  testing_support::SqliteCloseHook::install([&seen](const std::string& path) {
    if (!seen.closing || path != seen.path) return;
    seen.filesAtClose = fs::exists(u8(path)) || fs::exists(u8(path + "-wal"));
    std::this_thread::sleep_for(std::chrono::seconds(6));
    seen.closeDone = true;
  });
  struct AtEnd {
    bool ended = false, windowGone = false, writerDone = false;
    std::size_t journalsLeft = 1;
  };
  AtEnd atEnd;
  const std::string data = freshDataFolder();
  auto& driver = testing_support::lasting<window::HeadlessDriver>();
  driver.onUnexpected = [](const std::string& what) { ADD_FAILURE() << "unexpected " << what; };
  auto& ui = testing_support::lasting<window::Ui>(driver, driver);
  harvester::Harvester* system = nullptr;
  system = &testing_support::lasting<harvester::Harvester>(
      ui, net::Site{"search.localhost:1", ".shop.localhost:1"},
      [&] {
        const window::Rect r = ui.rect(system->Main.window);
        atEnd = {.ended = true,
                 .windowGone = r.x + r.width <= 0,
                 .writerDone = seen.closeDone,
                 .journalsLeft = journals(data).size()};
      },
      data + "/harvester");
  system->start();
  seen.path = system->Journal->path();
  system->Main.Companies.appendNumberedRow({"x", "n"});
  ASSERT_TRUE(comesToHold(seen.path, {{0, 1}}));

  seen.closing = true;
  driver.answerNext(window::Answer::No);  // the row goes unexported
  ui.userPress(ui.find(system->Main.window, platform::utf8ToGbk("标签7")));
  ASSERT_TRUE(atEnd.ended);
  EXPECT_TRUE(atEnd.windowGone);
  EXPECT_TRUE(atEnd.writerDone) << "the close ended before the writer";
  EXPECT_EQ(atEnd.journalsLeft, 0U);
  EXPECT_FALSE(seen.filesAtClose) << "the files were there when the lock went";
}

// --- Processes killed and restored -------------------------------------------

constexpr int kListings = 1000;

// A harvest program of its own, its standard output read line by line.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& dataFolder) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + dataFolder};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    const std::string program = testing_support::fromCtest("JOURNAL_HARVEST");
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) kill();
    ::close(out_);
  }
  // The next line that begins with prefix; empty when the output ends first.
  std::string lineStarting(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + kFreezeGuard;
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.starts_with(prefix)) return line;
        continue;
      }
      pollfd ready{out_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      char bytes[4096];
      const ssize_t n = ::read(out_, bytes, sizeof bytes);
      if (n <= 0) return {};
      buffer_.append(bytes, static_cast<std::size_t>(n));
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

class JournalCrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = &testing_support::lasting<site::DirectorySite>(
        site::SiteOptions{.pinnedCounts = {{"阀门", kListings}}, .latencyMs = 20});
    ASSERT_GT(site->start(0), 0);
  }
  std::string port() const { return std::to_string(site->port()); }

  // Cells 1 to 9 by ID: the site's ground truth of both tasks, every ID once.
  using ById = std::map<std::string, std::vector<std::string>>;
  static ById truth() {
    ById rows;
    for (const char* mode : {"1", "3"}) {
      const Records records = testing_support::readCsvWithPython(
          testing_support::fromCtest("DIRECTORY_SITE") + " --dump 阀门 --results 阀门=" + std::to_string(kListings) +
              " --busmode " + mode,
          "utf-8");
      for (std::size_t r = 1; r < records.size(); ++r)
        rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end()));
    }
    return rows;
  }
  static ById exported(const std::string& csv) {
    const Records records = testing_support::readCsvFile(csv);
    ById rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
      EXPECT_EQ(records[r][0], std::to_string(r));
      EXPECT_TRUE(
          rows.emplace(records[r][1], std::vector<std::string>(records[r].begin() + 1, records[r].end())).second)
          << records[r][1] << " twice";
    }
    return rows;
  }

  // A new process restores what the killed one left (when shown is given,
  // the grids exactly as they stood), finishes the harvest and closes as the
  // user does; the export is the site's ground truth.
  void restoreAndFinish(const std::string& data, const std::string& shown = {}) {
    const std::string csv = testing_support::freshTempPath("restored.csv");
    Child restorer({"restore", port(), csv}, data);
    const std::string restored = restorer.lineStarting("restored");
    ASSERT_FALSE(restored.empty()) << "nothing restored";
    EXPECT_TRUE(restored.ends_with(" 0")) << restored << ": a row restored out of its place";
    const std::string grids = restorer.lineStarting("grids ");
    if (!shown.empty()) {
      EXPECT_EQ(grids.substr(6), shown) << "the grids as they stood on screen";
    }
    // The boxes and settings the harvest ran with, so that its rest runs
    // under the same rules and the export is named by its keyword.
    EXPECT_EQ(restorer.lineStarting("kept "), "kept 阀门 12 00 2");
    ASSERT_EQ(restorer.lineStarting("done"), "done");
    const std::string name = restorer.lineStarting("export-name ");
    EXPECT_FALSE(name.ends_with("-.csv")) << name;
    EXPECT_EQ(restorer.lineStarting("closed"), "closed");
    EXPECT_EQ(restorer.wait(), 0);
    EXPECT_EQ(exported(csv), truth());
    EXPECT_TRUE(journals(data).empty()) << "the close left a journal to offer";
  }

  static site::DirectorySite* site;
};
site::DirectorySite* JournalCrashTest::site = nullptr;

// Killed at each stage of a harvest, a process leaves a sound journal, and
// the next restores it and finishes with the same export.
TEST_F(JournalCrashTest, KilledAtEachStageThenRestoredAndFinished) {
  // Where the process holds, the journal has a second to catch up: then it
  // holds what was shown, or, halfway through the de-duplication's rebuild,
  // the grid before it.
  struct Point {
    const char* name;
    bool held, asShown;
  };
  for (const Point point : {Point{"company", false, false}, Point{"between", true, true}, Point{"contact", true, true},
                            Point{"dedupe", true, false}, Point{"export", false, false}}) {
    SCOPED_TRACE(point.name);
    const std::string data = freshDataFolder();
    std::string shown;
    {
      Child harvest({"harvest", port(), point.name, testing_support::freshTempPath("killed.csv"), "--workers", "12"},
                    data);
      if (point.asShown) shown = harvest.lineStarting("shown ").substr(6);
      ASSERT_EQ(harvest.lineStarting("kill"), "kill");
      if (point.held) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      harvest.kill();
    }
    const std::vector<fs::path> left = journals(data);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(integrityOf(left[0]), "ok");
    restoreAndFinish(data, shown);
  }
}

TEST_F(JournalCrashTest, TwoCopiesAtOnceEachKeepTheirOwn) {
  const std::string data = freshDataFolder();
  Child killed({"harvest", port(), "between", testing_support::freshTempPath("killed.csv"), "--workers", "12"}, data);
  ASSERT_EQ(killed.lineStarting("kill"), "kill");
  Child closed({"harvest", port(), "none", testing_support::freshTempPath("closed.csv"), "--report"}, data);
  ASSERT_FALSE(closed.lineStarting("state").empty());
  EXPECT_EQ(journals(data).size(), 2U);
  ASSERT_TRUE(closed.lineStarting("done").starts_with("done"));
  EXPECT_EQ(closed.lineStarting("closed"), "closed");
  closed.wait();
  ASSERT_EQ(journals(data).size(), 1U) << "the copy closed by its user took its own journal along";
  killed.kill();
  restoreAndFinish(data);
}

// A journal that cannot be written costs the harvest nothing: it goes on in
// memory and says so once.
TEST_F(JournalCrashTest, AJournalThatCannotBeWrittenLeavesTheHarvestWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small or read-only folder needs root";
  struct Case {
    const char* what;
    const char* options;
  };
  for (const Case c : {Case{"read-only folder", "ro,size=1m"}, Case{"full disk", "size=48k"}}) {
    SCOPED_TRACE(c.what);
    const std::string data = freshDataFolder();
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, c.options) != 0) GTEST_SKIP() << "no tmpfs to mount";
    const std::string csv = testing_support::freshTempPath("unkept.csv");
    {
      Child harvest({"harvest", port(), "none", csv}, data);
      EXPECT_TRUE(harvest.lineStarting("done").ends_with(" journal-failed 1")) << "said once";
      EXPECT_EQ(harvest.lineStarting("closed"), "closed");
    }
    EXPECT_EQ(exported(csv), truth());
    EXPECT_TRUE(journals(data).empty()) << "a journal that failed is not offered later";
    ::umount(data.c_str());
  }
}

}  // namespace
