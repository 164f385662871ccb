#include "ui/slide.h"

namespace ui {
namespace {

constexpr int kPauseMs = 1;

// Overshoots target by steps of `over` to the left, comes back in steps of
// `back` that do not pass it, and settles on it. The top never changes.
void slideTo(window::Ui& ui, window::Handle window, int target, int over, int back) {
  auto left = [&] { return ui.rect(window).x; };
  auto moveTo = [&](int x) { ui.move(window, x, ui.rect(window).y); };
  while (left() > target) {
    moveTo(left() - over);
    ui.pause(kPauseMs);
  }
  while (left() != target && left() + back <= target) {
    moveTo(left() + back);
    ui.pause(kPauseMs);
  }
  moveTo(target);
}

}  // namespace

void slideIn(window::Ui& ui, window::Handle window) {
  // Halves before the difference, truncated toward zero: 1366 and 1033 give 166.
  const double target = ui.screenSize().width / 2.0 - ui.rect(window).width / 2.0;
  slideTo(ui, window, static_cast<int>(target), 160, 20);
}

void slideOut(window::Ui& ui, window::Handle window) { slideTo(ui, window, -ui.rect(window).width, 200, 5); }

}  // namespace ui
