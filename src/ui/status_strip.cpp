/*
 * Keeps a small strip window beside the main window that shows whether the server answers. A timer
 * tick, or a busy answer, calls startProbe, which spaces starts through lastProbeStart_ and runs
 * probeServer on a thread of its own. The handles are published under mutex_ and read back through
 * current(), so a destroyed strip reads as absent on every thread. A move of the main window
 * places the strip above or below it, keeps it inside the main window's span, and starts a nudge
 * that a later move cancels through nudgeTurn_.
 */
#include "ui/status_strip.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "net/fetcher.h"
#include "net/text_rules.h"
#include "platform/codepage.h"
#include "platform/threads.h"

namespace ui {
namespace {

using window::Event;
using window::Kind;

// This tolerance is used where integer positions are compared with doubles or differences.
constexpr double kTolerance = 0.0000001;
constexpr int kNudgePauseMs = 1;

std::string retryMessage(std::int32_t count) {
  return "搜索引擎繁忙无响应:继续等待或更换时间段再试  重试"_gbk + std::to_string(count) + "次"_gbk;
}

}  // namespace

StatusStrip::StatusStrip(window::Ui& ui, app::RunState& state, const net::Site& site, window::Handle mainWindow)
    : ui_(ui),
      state_(state),
      site_(site),
      main_(mainWindow),
      lastProbeStart_(std::numeric_limits<window::Millis>::min() / 2) {
  ui.on(main_, Event::Moved, [this] { mainMoved(); });
}

StatusStrip::Handles StatusStrip::current() const {
  const std::lock_guard lock(mutex_);
  return ui_.exists(strip_.window) ? strip_ : Handles{};
}

window::Handle StatusStrip::window() const { return current().window; }
window::Handle StatusStrip::statusLabel() const { return current().标签1; }
window::Handle StatusStrip::busyMessage() const { return current().标签2; }
window::Handle StatusStrip::timer() const { return current().时钟1; }

void StatusStrip::open() {
  Handles strip;
  strip.window = ui_.createWindow("状态窗口"_gbk, {0, 0, kStripCollapsed, kStripHeight}, "服务器状态"_gbk, main_);
  ui_.setLook(strip.window, window::Look::Strip);
  // Left of the status label: the program's emblem and what is watched.
  ui_.add(Kind::PictureBox, strip.window, "图片框1"_gbk, {6, 1, 22, 22});
  ui_.add(Kind::Label, strip.window, "标签3"_gbk, {32, 1, 134, 22}, "瀚岭商谷搜索引擎"_gbk);
  strip.标签1 = ui_.add(Kind::Label, strip.window, "标签1"_gbk, {168, 1, 82, 22}, "服务器?"_gbk);
  strip.标签2 = ui_.add(Kind::Label, strip.window, "标签2"_gbk, {250, 1, 442, 22}, retryMessage(0));
  strip.时钟1 = ui_.add(Kind::Timer, strip.window, "时钟1"_gbk, {});
  // The handles are captured by value, so each tick probes this strip.
  ui_.on(strip.时钟1, Event::Tick, [this, strip] { startProbe(strip); });
  {
    const std::lock_guard lock(mutex_);
    // The handles are published before stripCreated, because placeStrip reads them through
    // window().
    strip_ = strip;
  }
  stripCreated(strip);
  ui_.setVisible(strip.window, true);
}

void StatusStrip::stripCreated(const Handles& strip) {
  placeStrip();
  const window::Rect main = ui_.rect(main_);
  ui_.editRect(strip.window, [&main](window::Rect& r) {
    r.width = kStripCollapsed;
    // The collapsed strip is aligned so that its right edge meets the main window's right edge.
    r.x = main.x + main.width - r.width;
  });
  startProbe(strip);
}

void StatusStrip::ensureStrip() {
  if (window()) return;
  open();
  startNudge();
}

void StatusStrip::destroy() {
  if (const window::Handle strip = window()) ui_.destroy(strip);
}

void StatusStrip::placeStrip() {
  const window::Handle strip = window();
  if (!strip) return;
  const window::Rect main = ui_.rect(main_);
  // When the main window's centre, plus 100, lies below the screen's centre, the strip goes above
  // it, otherwise under it. For example, screen height 768 with main y 300 and height 400 gives
  // 300 + 200 + 100 − 384 = 216, which places it above.
  const double below = main.y + main.height / 2.0 + 100 - ui_.screenSize().height / 2.0;
  ui_.editRect(
      strip, [&main, below](window::Rect& r) { r.y = below > kTolerance ? main.y - r.height : main.y + main.height; });
}

void StatusStrip::keepWithinMain(window::Handle strip) {
  const window::Rect main = ui_.rect(main_);
  ui_.editRect(strip, [&main](window::Rect& r) {
    if (r.x < main.x) r.x = main.x;
    // This clamps the right edge after the left edge, so a strip wider than the main window ends
    // up right-aligned.
    if (r.x - (main.x + main.width - r.width) > kTolerance) r.x = main.x + main.width - r.width;
  });
}

void StatusStrip::setWidth(window::Handle strip, int width) {
  ui_.editRect(strip, [width](window::Rect& r) { r.width = width; });
}

void StatusStrip::mainMoved() {
  // The turn is bumped before the check, so a running nudge stops even when no strip exists.
  ++nudgeTurn_;
  const window::Handle strip = window();
  if (!strip) return;
  placeStrip();
  keepWithinMain(strip);
  startNudge();
}

void StatusStrip::startNudge() {
  const std::uint64_t turn = nudgeTurn_;
  // Only a flourish: when no thread starts, the strip simply stays.
  platform::startThread([this, turn] { nudgeStrip(turn); });
}

void StatusStrip::nudgeStrip(std::uint64_t turn) {
  const window::Handle strip = window();
  if (!strip) return;
  // A nudge whose turn has passed leaves the strip at once, back-steps
  // included: the next nudge alone moves it.
  auto moveBy = [&](int dx) {
    if (nudgeTurn_ != turn) return false;
    ui_.editRect(strip, [dx](window::Rect& r) { r.x += dx; });
    ui_.pause(kNudgePauseMs);
    return true;
  };
  // Away from the edge in steps of 16, 15, … 2, then 15 single pixels back;
  // `direction` is 1 away from the left edge and -1 away from the right one.
  auto nudge = [&](int direction) {
    for (int i = 1; i <= 15; ++i) {
      placeStrip();
      // The steps run 16 down to 2 pixels, 135 in all, and the 15 steps back leave the strip 120
      // pixels off the edge. placeStrip keeps its top in place if the main window moves meanwhile.
      if (!moveBy(direction * (17 - i))) return;
    }
    for (int i = 0; i < 15; ++i) {
      if (!moveBy(-direction)) return;
    }
  };
  if (ui_.rect(strip).x == ui_.rect(main_).x) nudge(1);
  const window::Rect main = ui_.rect(main_);
  const window::Rect r = ui_.rect(strip);
  // A strip as wide as the main window meets both edges and is nudged both ways in turn.
  if (std::abs(r.x - (main.x + main.width - r.width)) <= kTolerance) nudge(-1);
  placeStrip();
}

void StatusStrip::startProbe(const Handles& strip) {
  window::Millis due;
  {
    const std::lock_guard lock(mutex_);
    // A start is due no sooner than one spacing after the last one, and the due time is stored at
    // once so that concurrent callers queue. With a spacing of 1000, a last start at 5000 and now
    // at 5200, the start is due at 6000.
    due = std::max(ui_.now(), lastProbeStart_ + kProbeSpacingMs);
    lastProbeStart_ = due;
  }
  auto start = [this, strip] {
    // When no thread starts, another probe is scheduled one spacing later.
    if (!platform::startThread([this, strip] { probeServer(strip); })) startProbe(strip);
  };
  if (due <= ui_.now()) {
    start();
  } else {
    ui_.loop().postAt(due, start);
  }
}

void StatusStrip::probeServer(const Handles& strip) {
  // A strip destroyed meanwhile ends its chain of probes.
  if (!ui_.exists(strip.window)) return;
  const std::string page = net::pageText(
      net::fetchPage(net::serverProbeAddress(site_), {.proxy = site_.proxy, .timeoutSeconds = kProbeTimeoutSeconds}));
  // An empty or all-space answer counts as busy, as does a page with "系统繁忙".
  const bool busy = net::removeAllSpaces(page).empty() || net::findText(page, "系统繁忙"_gbk) > 0;
  if (busy) {
    if (ui_.text(strip.标签1) != "服务器×"_gbk) ui_.setText(strip.标签1, "服务器×"_gbk);
    // While the server is busy, the timer is stopped and the chain from the last line spaces the
    // retries instead; ServerRetryCount grows by one for each busy answer.
    ui_.setPeriod(strip.时钟1, 0);
    setWidth(strip.window, kStripExpanded);
    ui_.setText(strip.标签2, retryMessage(++state_.ServerRetryCount));
  } else {
    state_.ServerRetryCount = 0;
    if (ui_.text(strip.标签1) != "服务器√"_gbk) ui_.setText(strip.标签1, "服务器√"_gbk);
    // An answer resets the count and restarts the timer at the regular interval.
    ui_.setPeriod(strip.时钟1, kProbeIntervalMs);
    setWidth(strip.window, kStripCollapsed);
  }
  keepWithinMain(strip.window);
  // Only a busy answer chains the next probe, and only while the strip still exists.
  if (busy && ui_.exists(strip.window)) startProbe(strip);
}

}  // namespace ui
