// The window layer on the headless driver.

#include "platform/window/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/headless/headless_driver.h"

namespace {

namespace window = platform::window;

// Each test gets a headless driver, a Ui that uses it as both of its drivers, and a window made
// visible in the constructor, because a hidden control ignores user input (see the edit box
// below). Members are built in declaration order, so driver must stay before ui, and ui before
// window.
class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    // Whatever the driver reports as unexpected is collected here, so a test can assert on it
    // instead of losing it.
    driver.onUnexpected = [this](const std::string& what) { unexpected.push_back(what); };
    ui.setVisible(window, true);
  }

  window::HeadlessDriver driver;
  window::Ui ui{driver, driver};
  window::Handle window = ui.createWindow("w", {0, 0, 300, 200}, "caption");
  std::vector<std::string> unexpected;
};

// The worker's message and saveFile calls block until the interface thread, driven by runUntil,
// answers them from the answers queued beforehand.
TEST_F(UiTest, DialogsFromAWorkerWaitForTheInterfaceThread) {
  driver.answerNext(window::Answer::Yes);
  driver.answerNextSave(std::string("/tmp/out.csv"));
  std::atomic<bool> done{false};
  window::Answer answer = window::Answer::No;
  std::optional<window::SaveChoice> choice;
  std::thread worker([&] {
    answer = ui.message(window, "continue?", "title", window::MessageKind::Question);
    choice = ui.saveFile(window, {.title = "save", .filter = "csv|*.csv|", .fileName = "x.csv", .folder = "/tmp"});
    done = true;
  });
  // Nothing runs the interface thread during this sleep, so the worker must still be waiting in
  // its first dialog.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done) << "the worker waits until the interface thread has answered";
  ASSERT_TRUE(driver.runUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer, window::Answer::Yes);
  EXPECT_EQ(choice, (window::SaveChoice{"/tmp/out.csv", 0}));
  EXPECT_EQ(driver.messages.at(0).kind, window::MessageKind::Question);

  // With the queued answers used up, a question asked on the interface thread gets No and the
  // driver reports it as unexpected.
  EXPECT_EQ(ui.message(window, "again?", "title", window::MessageKind::Question), window::Answer::No);
  EXPECT_EQ(unexpected, std::vector<std::string>{"question: again?"});
}

// With a period of 100, advancing 1,050 ms ticks at 100, 200, …, 1,000: ten ticks. A period of
// 1,000 set at 1,050 first ticks at 2,050, so 999 ms later nothing has happened and one more ms
// gives the eleventh tick. A period of 0 stops the timer.
TEST_F(UiTest, TimersTickOnTheClockAndStop) {
  const window::Handle timer = ui.add(window::Kind::Timer, window, "t", {});
  int ticks = 0;
  ui.on(timer, window::Event::Tick, [&] { ++ticks; });
  ui.setPeriod(timer, 100);
  driver.advance(1'050);
  EXPECT_EQ(ticks, 10);
  ui.setPeriod(timer, 1'000);  // restarts from now
  driver.advance(999);
  EXPECT_EQ(ticks, 10);
  driver.advance(1);
  EXPECT_EQ(ticks, 11);
  ui.setPeriod(timer, 0);
  driver.advance(10'000);
  EXPECT_EQ(ticks, 11);
}

// The check box sits in the group and is disabled with it, so a user click neither fires Click nor
// checks it. The edit box belongs to the window, not the group; it ignores typing only because it
// is hidden.
TEST_F(UiTest, DisabledGroupBoxDisablesWhatItHoldsAndInputIsIgnored) {
  const window::Handle group = ui.add(window::Kind::GroupBox, window, "g", {10, 10, 100, 100});
  const window::Handle box = ui.add(window::Kind::CheckBox, group, "c", {1, 1, 50, 16});
  const window::Handle edit = ui.add(window::Kind::EditBox, window, "e", {1, 1, 50, 16});
  int clicks = 0;
  ui.on(box, window::Event::Click, [&] { ++clicks; });
  ui.setEnabled(group, false);
  EXPECT_FALSE(ui.enabled(box));
  ui.userClick(box);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(ui.checked(box));
  ui.setEnabled(group, true);
  ui.userClick(box);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(ui.checked(box));

  ui.setVisible(edit, false);
  ui.userType(edit, "typed");
  EXPECT_EQ(ui.text(edit), "");
}

// Cells and rows past the end read as empty. Texts past the last column are dropped, writes and
// deletes on missing rows change nothing, and deleting the selected row clears the selection back
// to -1.
TEST_F(UiTest, GridsAnswerOutsideTheirRowsWithEmptyText) {
  const window::Handle grid = ui.add(window::Kind::Grid, window, "grid", {0, 0, 100, 100});
  ui.setColumns(grid, {{"a", 10}, {"b", 0}});
  EXPECT_EQ(ui.cell(grid, 0, 0), "");
  EXPECT_EQ(ui.selectedRow(grid), -1);
  const int row = ui.appendRow(grid);
  ui.setCells(grid, row, 0, {"x", "y", "beyond"});
  EXPECT_EQ(ui.row(grid, 0), (std::vector<std::string>{"x", "y"}));
  ui.setCell(grid, 5, 0, "nowhere");
  ui.deleteRow(grid, 7);
  EXPECT_EQ(ui.rowCount(grid), 1);
  ui.userSelectRow(grid, 0);
  ui.deleteRow(grid, 0);
  EXPECT_EQ(ui.selectedRow(grid), -1);
  EXPECT_EQ(ui.columnTitle(grid, 2), "");
}

// A window moved on one thread while another changes its width (the status
// strip's nudges against its probes): neither change is lost.
// What a grid watcher hears, replayed in order, is the grid, also while
// threads change it at once in every way there is.
TEST_F(UiTest, GridWatchersHearEveryChangeInTheOrderItHappened) {
  using Rows = std::vector<std::vector<std::string>>;
  const window::Handle grid = ui.add(window::Kind::Grid, window, "g", {});
  ui.setColumns(grid, {{"a", 10}, {"b", 10}});
  Rows replayed;
  ui.watchGrid(grid, [&replayed](const window::GridChange& change) {
    using Kind = window::GridChange::Kind;
    // Appended, Changed and Deleted use this position. For Appended it is the current end, because
    // change.row must equal the replayed row count.
    const auto at = replayed.begin() + change.row;
    switch (change.kind) {
      case Kind::Appended:
        ASSERT_EQ(change.row, static_cast<int>(replayed.size()));
        replayed.insert(replayed.end(), change.rows.begin(), change.rows.end());
        break;
      case Kind::Changed:
        *at = change.rows.at(0);
        break;
      case Kind::Deleted:
        replayed.erase(at);
        break;
      case Kind::Replaced:
        replayed = change.rows;
        break;
      // The refill markers carry no rows, so the replay skips them.
      case Kind::RefillBegins:
      case Kind::RefillEnds:
        break;
    }
  });
  // Only two columns exist, so "cut" must be absent both from the rows the watcher is given and
  // from the grid.
  ui.appendRows(grid, {{"x"}, {"y", "z", "cut"}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, grid, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string text = std::to_string(t) + "-" + std::to_string(i);
        // Rows 0 to 6 may not exist at the time of the call. As the previous test shows, such
        // changes leave the grid as it is.
        const int row = i % 7;
        switch (i % 6) {
          case 0:
          case 1:
            ui.appendRowWith(grid, [&text](int count) {
              return std::vector<std::string>{std::to_string(count), text};
            });
            break;
          case 2:
            ui.setCell(grid, row, 1, text);
            break;
          case 3:
            ui.setCellsWhere(grid, row, 1, ui.cell(grid, row, 1), 0, {text, text});
            break;
          case 4:
            ui.deleteRow(grid, row);
            break;
          default:
            // The default case runs when i % 6 is 5. Within each 60 turns, i = 5 halves the rows,
            // i = 11 clears them and i = 17 appends two; the other turns of this case do nothing.
            if (i % 60 == 5) ui.editRows(grid, [](Rows& rows) { rows.resize(rows.size() / 2); });
            if (i % 60 == 11) ui.clearRows(grid);
            if (i % 60 == 17) ui.appendRows(grid, {{"bulk"}, {"bulk"}});
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The comparison is made only after every thread has been joined.
  EXPECT_EQ(replayed, ui.rows(grid));
  EXPECT_GT(replayed.size(), 0U);
}

// The mover only changes x and the main thread only widens the window. Each of the 100,000
// editRect calls adds 1, so any lost update would leave the width short of 100 + 100,000. The
// moving flag makes the two loops overlap.
TEST_F(UiTest, RectangleChangesFromTwoThreadsAllStand) {
  const window::Handle w = ui.createWindow("w", {0, 0, 100, 20}, "w");
  constexpr int kChanges = 100'000;
  std::atomic<bool> moving{false};
  std::thread mover([&] {
    moving = true;
    for (int i = 0; i < kChanges; ++i) ui.move(w, i % 50, 0);
  });
  while (!moving) std::this_thread::yield();
  for (int i = 0; i < kChanges; ++i) ui.editRect(w, [](window::Rect& r) { ++r.width; });
  mover.join();
  EXPECT_EQ(ui.rect(w).width, 100 + kChanges);
}

}  // namespace
