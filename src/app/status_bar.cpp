#include "app/status_bar.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/codepage.h"

namespace app {
namespace {

constexpr int kMessagePart = 9;
constexpr int kElapsedPart = 10;

std::int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The wait the site imposes, while it holds the run back.
std::string waitText(const RunState& s) {
  const std::int64_t left = (s.SiteHoldUntilMs - steadyNowMs() + 999) / 1000;
  if (left <= 0) return {};
  if (s.SiteHold == RunState::kRetryAfter) return "网站要求等待"_gbk + std::to_string(left) + "秒"_gbk;
  if (s.SiteHold == RunState::kSiteDown) return "网站无响应，"_gbk + std::to_string(left) + "秒后重试"_gbk;
  if (s.SiteHold == RunState::kVerification) return "网站要求验证，"_gbk + std::to_string(left) + "秒后重试"_gbk;
  if (s.SiteHold == RunState::kEngineBusy) return "搜索引擎繁忙，"_gbk + std::to_string(left) + "秒后重试"_gbk;
  return {};
}

// What a search lost after every try, so that it never passes in silence,
// and whether the site slows it.
std::string losses(const RunState& s) {
  std::string text;
  if (s.FailedPageCount > 0 || s.FailedRowCount > 0) text += " 失败"_gbk;
  if (s.FailedPageCount > 0) text += std::to_string(s.FailedPageCount) + "页"_gbk;
  if (s.FailedRowCount > 0) text += std::to_string(s.FailedRowCount) + "条"_gbk;
  // Closed shops are no loss, but a row without contacts all the same.
  if (s.ClosedRowCount > 0) text += " 关闭"_gbk + std::to_string(s.ClosedRowCount) + "条"_gbk;
  if (s.SlowedTo > 0) text += " 限速"_gbk + std::to_string(s.SlowedTo) + "/秒"_gbk;
  return text;
}

}  // namespace

StatusBar::StatusBar(window::Ui& ui, const RunState& state, window::Handle bar, StatusBoxes boxes)
    : ui_(ui), state_(state), bar_(bar), window_(ui.state(bar).window), boxes_(boxes) {
  ui.setParts(bar, {100, 150, 70, 90, 80, 80, 90, 80, 100, -1, 213});
  const char* const initial[] = {" 关键字:", "过滤字:", "地址:",       "共0页",   "共0条", "第0条",
                                 "过滤0条",  "有效0条", "状态:未开始", "去重复:", ""};
  for (int part = 0; part < 11; ++part) ui.setPartText(bar, part, platform::utf8ToGbk(initial[part]));
}

void StatusBar::refreshStatus() {
  // Workers refresh at once; each reads the state in the same step as it
  // writes, so the last to write shows the newest counts.
  ui_.setPartTexts(bar_, [this] {
    const RunState& s = state_;
    const std::optional<Task> task = s.Idle ? std::nullopt : s.CurrentTask.get();
    const std::string keyword = task ? task->criteria.Keyword : ui_.text(boxes_.编辑框_关键词);
    const std::string wait = waitText(s);
    return std::vector<std::string>{
        " 关键字:"_gbk + keyword,
        "过滤字:"_gbk + (task ? task->criteria.FilterWords : ui_.text(boxes_.编辑框_过滤)),
        "地址:"_gbk + (task ? task->name : taskName(keyword, ui_.text(boxes_.组合框2))),
        "共"_gbk + std::to_string(s.PageCount) + "页"_gbk,
        "共"_gbk + std::to_string(s.ResultCount) + "条"_gbk,
        "第"_gbk + std::to_string(s.ProcessedCount) + "条"_gbk,
        "过滤"_gbk + std::to_string(s.FilteredCount) + "条"_gbk,
        "有效"_gbk + std::to_string(s.ValidCount) + "条"_gbk,
        !s.Idle      ? "状态:已开始"_gbk
        : s.Finished ? "状态:已完成"_gbk
                     : "状态:未开始"_gbk,
        // A wait the site imposes is all the part shows while it lasts, so
        // that it is never cut; the counts come back when it is over.
        withNotice(wait.empty() ? "去重复:"_gbk + std::to_string(s.DuplicateCount) + losses(s) : wait),
    };
  });
  showProgress();
  // A run that ended keeps its seconds, without an estimate.
  if (state_.Idle && elapsed_ >= 0) ui_.setPartText(bar_, kElapsedPart, std::to_string(elapsed_) + "秒"_gbk);
}

void StatusBar::showProgress() {
  const RunState& s = state_;
  using State = window::Progress::State;
  const std::int64_t total = s.ResultCount;
  const int permille =
      total > 0 ? static_cast<int>(std::min<std::int64_t>(1000, s.ProcessedCount * 1000LL / total)) : 0;
  const bool lost = s.FailedPageCount > 0 || s.FailedRowCount > 0;
  const State state = !s.Idle ? (s.SiteHold != RunState::kNotHeld ? State::Paused : State::Running)
                      : lost  ? State::Failed
                              : State::None;
  ui_.setProgress(window_, {state, permille});
}

void StatusBar::showMessage(const std::string& text) { ui_.setPartText(bar_, kMessagePart, withNotice(text)); }

void StatusBar::showElapsed(std::int64_t nowMs) {
  const RunState& s = state_;
  const std::optional<std::int64_t> left = timeLeft_.sample(nowMs, s.RunStartMs, s.ProcessedCount, s.ResultCount);
  elapsed_ = (nowMs - s.RunStartMs) / 1000;
  // The estimate stays while the site holds the run back, beside the wait
  // in part 9; a run that is over has none. Written close, as Chinese is, so
  // that the bar holds it beside the rest.
  const bool estimate = left && !s.Idle;
  ui_.setPartText(bar_, kElapsedPart, std::to_string(elapsed_) + "秒"_gbk + (estimate ? timeLeftText(*left) : ""));
}

void StatusBar::showJournalLost() {
  journalLost_ = true;
  showMessage({});
}

std::string StatusBar::withNotice(const std::string& text) const {
  if (!journalLost_) return text;
  return "记录失败"_gbk + (text.empty() ? "" : " " + text);
}

}  // namespace app
