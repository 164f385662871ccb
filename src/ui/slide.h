#pragma once
// The slides of the frameless windows: in from the screen's right edge to its
// centre, and out over its left edge, in fixed steps with a pause after each.
// Interface thread; events keep being processed during every pause, so the
// window repaints and other handlers run between steps.

#include "platform/window/ui.h"

namespace ui {

namespace window = platform::window;

// Moves the window's left edge to the screen's horizontal centre: 160 pixels
// a step past it, back in steps of 20 that do not pass it, then onto it.
void slideIn(window::Ui& ui, window::Handle window);
// Moves the window to lie just beyond the screen's left edge: 200 pixels a
// step past it, back in steps of 5 that do not pass it, then onto it.
void slideOut(window::Ui& ui, window::Handle window);

}  // namespace ui
