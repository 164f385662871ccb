// The journal of the grids in the process: what it sets aside and refuses,
// what it keeps when, and the window's close.

#include "journal/journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "headless_harvester.h"
#include "journal_folders.h"
#include "sqlite_close_hook.h"
#include "temp_paths.h"

namespace {

namespace fs = std::filesystem;
namespace window = platform::window;
using journal_testing::freshDataFolder;
using journal_testing::journals;
using testing_support::utf8Path;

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
       [](const std::string& path) { std::ofstream(utf8Path(path)) << std::string(5000, 'x'); }},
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
    fs::create_directories(utf8Path(dir));
    const std::string path = dir + "/journal-1.db";
    c.make(path);
    // Read and closed: Windows moves no file that is open.
    const std::string before = [&path] {
      std::ifstream in(utf8Path(path), std::ios::binary);
      return std::string{std::istreambuf_iterator<char>(in), {}};
    }();

    journal::Journal journal(dir, [] { ADD_FAILURE() << "a new journal is kept"; });
    const journal::Found found = journal.open();
    EXPECT_TRUE(found.left.empty());
    ASSERT_EQ(found.setAside.size(), 1U);
    EXPECT_EQ(found.setAside[0].why, c.why);
    std::ifstream aside(utf8Path(found.setAside[0].path), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), before) << "set aside as it was";
    journal.begin(ui, {grid}, false);
    EXPECT_EQ(utf8Path(journal.path()), utf8Path(path)) << "the slot is free again";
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
  EXPECT_EQ(journals(data), std::vector<fs::path>{utf8Path(second.path())});
}

TEST_F(JournalTest, AFolderThatCannotBeMadeFailsOnceAndTheGridsGoOn) {
  const std::string file = data + "/plain-file";
  std::ofstream(utf8Path(file)) << "x";
  int failures = 0;
  journal::Journal journal(file + "/harvester", [&failures] { ++failures; });
  EXPECT_TRUE(journal.open().left.empty());
  journal.begin(ui, {grid}, false);
  ui.setColumns(grid, {{"a", 10}});
  ui.appendRows(grid, {{"1"}, {"2"}});
  EXPECT_EQ(ui.rowCount(grid), 2);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(journal.path().empty());
  EXPECT_FALSE(journal.closeNormally()) << "the close says that the journal failed";
}

// Reads the journal at path as it stands on disk now, from a copy of its files
// (the journal itself is locked while it runs).
void readOnDisk(const std::string& path, const char* query, const std::function<void(sqlite3_stmt*)>& row) {
  const std::string copy = testing_support::freshTempPath("copy") + ".db";
  std::error_code ignored;
  fs::copy_file(utf8Path(path), utf8Path(copy), ignored);
  fs::copy_file(utf8Path(path + "-wal"), utf8Path(copy + "-wal"), ignored);
  sqlite3* db = nullptr;
  sqlite3_open(copy.c_str(), &db);
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db, query, -1, &read, nullptr);
  while (read && sqlite3_step(read) == SQLITE_ROW) row(read);
  sqlite3_finalize(read);
  sqlite3_close(db);
}

// The rows of each grid that the journal at path holds on disk now.
std::map<int, int> rowsOnDisk(const std::string& path) {
  std::map<int, int> rows;
  readOnDisk(path, "SELECT grid, count(*) FROM grid_row GROUP BY grid",
             [&rows](sqlite3_stmt* r) { rows[sqlite3_column_int(r, 0)] = sqlite3_column_int(r, 1); });
  return rows;
}

journal::Values valuesOnDisk(const std::string& path) {
  journal::Values values;
  readOnDisk(path, "SELECT name, value FROM value", [&values](sqlite3_stmt* r) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(r, 1));
    values[reinterpret_cast<const char*>(sqlite3_column_text(r, 0))] =
        std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(r, 1)));
  });
  return values;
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
// once whole, whatever else changes meanwhile, and the values kept with it
// (the counters) are those of the grid on disk.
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

  journal.keep({{"count:duplicates", "0"}});
  ui.appendRows(grid, {{"1"}, {"2"}, {"3"}});
  ASSERT_TRUE(comesToHold(journal.path(), {{0, 3}}));
  ui.markRefill(grid, true);
  ui.clearRows(grid);
  ui.appendRows(grid, {{"1"}});
  ui.appendRows(other, {{"x"}});
  journal.keep({{"count:duplicates", "1"}});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(rowsOnDisk(journal.path()), (std::map<int, int>{{0, 3}})) << "half a rebuild was kept";
  EXPECT_EQ(valuesOnDisk(journal.path()), (journal::Values{{"count:duplicates", "0"}})) << "values ahead of the grid";
  ui.appendRows(grid, {{"2"}});
  ui.markRefill(grid, false);
  EXPECT_TRUE(comesToHold(journal.path(), {{0, 2}, {1, 1}}));
  EXPECT_EQ(valuesOnDisk(journal.path()), (journal::Values{{"count:duplicates", "1"}}));
  EXPECT_TRUE(journal.closeNormally());
}

// A damaged journal that cannot be moved aside says why, in Chinese, and
// stays where it was.
TEST_F(JournalTest, ASetAsideThatFailsSaysWhy) {
  fs::create_directories(utf8Path(folder));
  const std::string path = folder + "/journal-1.db";
  std::ofstream(utf8Path(path)) << std::string(5000, 'x');
  // Every name the set-aside may take in the next seconds is a folder in use.
  for (std::time_t t = std::time(nullptr); t < std::time(nullptr) + 5; ++t) {
    fs::create_directories(utf8Path(folder + "/journal-1-damaged-" + std::to_string(t) + ".db/in-use"));
  }
  journal::Journal journal(folder, [] {});
  const journal::Found found = journal.open();
  ASSERT_EQ(found.setAside.size(), 1U);
  EXPECT_FALSE(found.setAside[0].failure.empty());
  EXPECT_TRUE(platform::gbkToUtf8(found.setAside[0].failure).starts_with("系统错误")) << found.setAside[0].failure;
  EXPECT_EQ(utf8Path(found.setAside[0].path), utf8Path(path));
  EXPECT_TRUE(fs::exists(utf8Path(path)));
  EXPECT_NE(utf8Path(journal.path()), utf8Path(path)) << "its slot is not taken";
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
    seen.filesAtClose = fs::exists(utf8Path(path)) || fs::exists(utf8Path(path + "-wal"));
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

// A writer stuck past the close's bound: the close says so, before the
// process goes, and waits no longer.
TEST(JournalClose, AWriterStuckPastTheBoundIsSaidAndTheCloseEnds) {
  struct Seen {
    std::atomic<bool> closing{false}, closeDone{false};
    std::string path;
  };
  auto& seen = testing_support::lasting<Seen>();
  testing_support::SqliteCloseHook::install([&seen](const std::string& path) {
    // By its name alone: SQLite hands Windows' own form of the path.
    if (!seen.closing || utf8Path(path).filename() != utf8Path(seen.path).filename()) return;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    seen.closeDone = true;
  });
  const std::string data = freshDataFolder();
  auto& driver = testing_support::lasting<window::HeadlessDriver>();
  driver.onUnexpected = [](const std::string& what) { ADD_FAILURE() << "unexpected " << what; };
  auto& ui = testing_support::lasting<window::Ui>(driver, driver);
  bool ended = false, writerDoneAtEnd = false;
  auto& system = testing_support::lasting<harvester::Harvester>(
      ui, net::Site{"search.localhost:1", ".shop.localhost:1"},
      [&] {
        ended = true;
        writerDoneAtEnd = seen.closeDone;
      },
      data + "/harvester");
  system.journalCloseBound = std::chrono::milliseconds(500);
  system.start();
  seen.path = system.Journal->path();
  seen.closing = true;
  ui.userPress(ui.find(system.Main.window, platform::utf8ToGbk("标签7")));
  ASSERT_TRUE(ended);
  EXPECT_FALSE(writerDoneAtEnd) << "the close waited for the writer";
  ASSERT_EQ(driver.messages.size(), 1U);
  EXPECT_EQ(platform::gbkToUtf8(driver.messages[0].text), "采集记录未能正常结束，下次启动时可能会提示恢复本次采集");
}

}  // namespace
