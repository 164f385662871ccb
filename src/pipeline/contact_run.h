#pragma once
// The contact collection run: every company of the grid whose contact cells
// are still empty has its contact page fetched and read into its row; the
// last row handled ends the run and offers the export.

#include <string>
#include <vector>

#include "app/controls.h"
#include "app/run_control.h"
#include "app/run_state.h"
#include "app/status_bar.h"
#include "app/tables.h"
#include "contacts/contact_parser.h"
#include "net/site.h"
#include "results/results.h"

namespace pipeline {

namespace window = platform::window;

class ContactRun {
 public:
  ContactRun(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
             app::CompanyTable& companies, const net::Site& site, app::PipelineControls controls,
             contacts::ContactParser& parser, results::Results& results);

  // De-duplicates when asked, sweeps the blank rows, captures every row's ID
  // and hands the rows to the workers (with failedOnly, those marked failed);
  // returns the run. Nothing begins when no row is left, or while a worker of
  // an earlier run may still write the grid (the status bar says so). Any
  // thread.
  app::RunPtr startContactRun(bool failedOnly = false);
  // One try of row rowNumber (1-based) of run, whose IDs are ids: fetched
  // and read unless it has a contact person already. An answer that is no
  // contact page fails the try; after the last, the row keeps its company
  // with empty contacts and its serial the failed mark. Counts towards run
  // only while it is the current one, once its last try is in; its last row
  // ends the run. Worker thread.
  app::Try contactWorkItem(app::Run& run, const std::vector<std::string>& ids, int rowNumber, bool lastTry);

 private:
  // Whether row rowNumber (1-based) has no contact person yet.
  bool needsContactPage(int rowNumber) const;
  void complete(const app::Run& run);

  window::Ui& ui_;
  app::RunState& state_;
  app::RunControl& runs_;
  app::StatusBar& status_;
  app::CompanyTable& companies_;
  const net::Site& site_;
  const app::PipelineControls controls_;
  contacts::ContactParser& parser_;
  results::Results& results_;
};

}  // namespace pipeline
