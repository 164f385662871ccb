#pragma once
// The main window's own title bar and what a frame would give it: dragging,
// minimising, closing with its slide out, the slide in at creation, the
// usage window, and a company's page opened from the grid. Interface thread.

#include "app/context.h"
#include "ui/status_strip.h"
#include "ui/usage_window.h"

namespace ui {

struct ChromeControls {
  window::Handle window = 0;
  window::Handle 标签5 = 0, 图片框1 = 0;  // drag the window
  window::Handle 标签6 = 0;               // "－"
  window::Handle 标签8 = 0;               // "□"
  window::Handle 标签7 = 0;               // "×"
  window::Handle 标签3 = 0;               // the cover while the window slides
  window::Handle 按钮_使用说明 = 0;
};

class Chrome {
 public:
  Chrome(app::RunContext context, ChromeControls controls, StatusStrip& strip);
  Chrome(const Chrome&) = delete;
  Chrome& operator=(const Chrome&) = delete;

  // The end of the main window's creation: slides it in from beyond the
  // screen's right edge, then hides the cover.
  void slideInMain();
  // "×": stops the run, slides the windows out and destroys the main window,
  // whose end ends the process. The run state's lock is never released: a
  // worker still running may use it until the process ends.
  void closeMain();

  UsageWindow Usage;

 private:
  void openCompanyPage();

  app::RunContext context_;
  const ChromeControls controls_;
  StatusStrip& strip_;
  bool closing_ = false;
};

}  // namespace ui
