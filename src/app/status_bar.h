#pragma once
// The status bar of the main window: eleven parts, rewritten from the run
// state by refreshStatus.

#include <atomic>
#include <string>

#include "app/run_state.h"
#include "app/time_left.h"
#include "platform/window/ui.h"

namespace app {

namespace window = platform::window;

// The boxes whose search the status bar shows while no run goes.
struct StatusBoxes {
  window::Handle 编辑框_关键词 = 0, 编辑框_过滤 = 0, 组合框2 = 0;
};

class StatusBar {
 public:
  // Lays out the parts with their initial texts.
  StatusBar(window::Ui& ui, const RunState& state, window::Handle bar, StatusBoxes boxes);

  // Writes parts 0 to 9 from the current values: the keyword, filter words
  // and task name of the current task during a run, of the boxes otherwise.
  // Any thread.
  void refreshStatus();
  // Part 9: the short messages of a run ("连接中..", "正在开始", …). Any thread.
  void showMessage(const std::string& text);
  // Part 10: the seconds the run has lasted at nowMs (the loop's clock) and,
  // once known, the time its phase still needs. Interface thread.
  void showElapsed(std::int64_t nowMs);
  // The journal is given up: part 9 says "记录失败" in front of whatever it
  // shows, until the program ends. Any thread.
  void showJournalLost();

 private:
  // The window's taskbar button: the share done while a run goes, paused
  // while the site holds it, failed once a run ended with losses (until the
  // next search), nothing otherwise.
  void showProgress();
  // Part 9's text, after "记录失败" once the journal is given up.
  std::string withNotice(const std::string& text) const;

  window::Ui& ui_;
  const RunState& state_;
  const window::Handle bar_;
  const window::Handle window_;
  const StatusBoxes boxes_;
  TimeLeft timeLeft_;
  std::atomic<std::int64_t> elapsed_{-1};  // the seconds part 10 shows; -1 before any run
  std::atomic<bool> journalLost_{false};
};

}  // namespace app
