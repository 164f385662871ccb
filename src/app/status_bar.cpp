#include "app/status_bar.h"

#include <chrono>
#include <vector>

#include "platform/codepage.h"

namespace app {
namespace {

constexpr int kMessagePart = 9;
constexpr int kElapsedPart = 10;

// What a search lost after every try, so that it never passes in silence,
// whether the site slows it, and how long the site holds it back.
std::string losses(const RunState& s) {
  std::string text;
  if (s.FailedPageCount > 0) text += " 失败"_gbk + std::to_string(s.FailedPageCount) + "页"_gbk;
  if (s.FailedRowCount > 0) text += " 失败"_gbk + std::to_string(s.FailedRowCount) + "条"_gbk;
  if (s.SlowedTo > 0) text += " 放慢至每秒"_gbk + std::to_string(s.SlowedTo) + "次"_gbk;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  const std::int64_t left = (s.SiteHoldUntilMs - now + 999) / 1000;
  if (left > 0 && s.SiteHold == RunState::kRetryAfter) text += " 网站要求等待"_gbk + std::to_string(left) + "秒"_gbk;
  if (left > 0 && s.SiteHold == RunState::kSiteDown)
    text += " 网站无响应，"_gbk + std::to_string(left) + "秒后重试"_gbk;
  return text;
}

}  // namespace

StatusBar::StatusBar(window::Ui& ui, const RunState& state, window::Handle bar, StatusBoxes boxes)
    : ui_(ui), state_(state), bar_(bar), boxes_(boxes) {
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
    return std::vector<std::string>{
        " 关键字:"_gbk + keyword,
        "过滤字:"_gbk + (task ? task->criteria.FilterWords : ui_.text(boxes_.编辑框_过滤)),
        "地址:"_gbk + (task ? task->name : taskName(keyword, ui_.text(boxes_.组合框2))),
        "共"_gbk + std::to_string(s.PageCount) + "页"_gbk,
        "共"_gbk + std::to_string(s.ResultCount) + "条"_gbk,
        "第"_gbk + std::to_string(s.ProcessedCount) + "条"_gbk,
        "过滤"_gbk + std::to_string(s.FilteredCount) + "条"_gbk,
        "有效"_gbk + std::to_string(s.ValidCount) + "条"_gbk,
        s.Idle ? "状态:未开始"_gbk : "状态:已开始"_gbk,
        "去重复:"_gbk + std::to_string(s.DuplicateCount) + losses(s),
    };
  });
}

void StatusBar::showMessage(const std::string& text) { ui_.setPartText(bar_, kMessagePart, text); }

void StatusBar::showElapsed(std::int64_t seconds) {
  ui_.setPartText(bar_, kElapsedPart, std::to_string(seconds) + "秒"_gbk);
}

}  // namespace app
