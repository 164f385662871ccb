#pragma once
// The main window's own title bar and what a frame would give it: dragging,
// minimising, closing with its slide out, the slide in at creation, the
// usage window, and a company's page opened from the grid. Interface thread.

#include "app/controls.h"
#include "app/run_control.h"
#include "app/tables.h"
#include "net/site.h"
#include "results/results.h"
#include "ui/status_strip.h"
#include "ui/usage_window.h"

namespace ui {

class Chrome {
 public:
  Chrome(window::Ui& ui, app::RunControl& runs, app::CompanyTable& companies, results::Results& results,
         const net::Site& site, app::ChromeControls controls, StatusStrip& strip);
  Chrome(const Chrome&) = delete;
  Chrome& operator=(const Chrome&) = delete;

  // The end of the main window's creation: slides it in from beyond the
  // screen's right edge, then hides the cover.
  void slideInMain();
  // "×": stops the run, then, once results::Results::mayDiscard lets the
  // rows go, slides the windows out and destroys the main window, whose end
  // ends the process. The run state's lock is never released: a
  // worker still running may use it until the process ends.
  void closeMain();

  UsageWindow Usage;

 private:
  void openCompanyPage();

  window::Ui& ui_;
  app::RunControl& runs_;
  app::CompanyTable& companies_;
  results::Results& results_;
  const net::Site& site_;
  const app::ChromeControls controls_;
  StatusStrip& strip_;
  bool closing_ = false;
};

}  // namespace ui
