#pragma once
// The usage window: fixed help text in a frameless window owned by the main
// window, slid in when it opens and out when it closes. Interface thread.

#include <string>

#include "platform/window/ui.h"

namespace ui {

namespace window = platform::window;

// The help text, GBK.
std::string usageText();

class UsageWindow {
 public:
  UsageWindow(window::Ui& ui, window::Handle mainWindow);
  UsageWindow(const UsageWindow&) = delete;
  UsageWindow& operator=(const UsageWindow&) = delete;

  // Opens the window and slides it in; one already open comes to the front.
  void open();
  // Slides an open window out, leaving it to go with its owner.
  void slideAway();
  // The open window, or 0.
  window::Handle window() const;

 private:
  void close();

  window::Ui& ui_;
  const window::Handle main_;
  window::Handle window_ = 0;
  bool closing_ = false;
};

}  // namespace ui
