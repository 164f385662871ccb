#pragma once
// What the user does with the collected companies: de-duplicate them, clear
// the grid or its contact cells, export it to a CSV file or a workbook.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "app/controls.h"
#include "app/run_control.h"
#include "app/run_state.h"
#include "app/status_bar.h"
#include "app/tables.h"

namespace results {

namespace window = platform::window;

// "2015年03月09日-abc.csv": the local date and the keyword's token (GBK).
std::string defaultExportName(const std::tm& date, const std::string& keywordSlug);

// The file a name chosen in the save dialog stands for. A name that ends in
// ".csv" or ".xlsx" (in any case) is that type's file, whatever type is
// picked; so is the proposed name (GBK) left as it was, but with the ending
// of the type picked; any other name gets the picked type's ending.
struct ExportFile {
  std::string path;
  bool workbook = false;
};
ExportFile exportFile(const std::string& path, const std::string& proposedName, bool workbookPicked);

// Why the name of path (its last part) is no file name on Windows: it holds
// one of \ / : * ? " < > |, is a device's name (CON, NUL, COM1 …, with any
// ending), or ends in a dot or a space. A message (GBK), or empty when the
// name is sound. The same rule on every system, so that a file is never
// written under a name Windows cannot open.
std::string refusedFileName(const std::string& path);

// The CSV text of a grid: its column titles, then its rows.
std::string buildCsvText(const app::GridTable& grid);

class Results {
 public:
  // Connects the four buttons.
  Results(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
          app::CompanyTable& companies, app::ResultsControls controls);

  // Removes every company row whose ID stands in an earlier row and rebuilds
  // the grid, keeping the window responsive meanwhile. Returns the number of
  // rows removed, or nothing when a run may still write the grid (then
  // nothing changes). Any thread.
  std::optional<int> dedupeCompanies();
  // The same for a caller that has the grid alone already
  // (app::RunControl::withGridsAlone).
  int dedupeCompaniesAlone();
  // The handler of 按钮_去除重复: the removed count after "去重复:", the rows
  // left after "有效".
  void dedupeButton();
  // Deletes every row whose ID is blank, and numbers the rest 1, 2, 3 …, in
  // one step. Any thread.
  void sweepBlankRows();
  // Deletes every row; the counters stay. Rows not yet exported are cleared
  // only once mayDiscard() says so.
  void clearAllCompanies();
  // Empties columns 3 to 9 of every row, so a contact run fetches them again;
  // asks as clearAllCompanies does.
  void clearContactCells();
  // Whether the grid holds rows that changed since they were last exported.
  // Any thread.
  bool unexported() const;
  // Whether what the grid holds may go: nothing unexported, or the user
  // answers "采集结果尚未导出，是否导出？" with 否, or with 是 and the export
  // is written. 取消 keeps it. An export under way on another thread is
  // waited for first, events flowing. Interface thread.
  bool mayDiscard();
  // The part of mayDiscard that asks; for a caller that has waited for the
  // exports already and may hold the grids alone, which an export waits for.
  bool askToDiscard();
  // Waits, events flowing, until no export is under way on another thread (the
  // one at a contact run's end): its rows count as exported only once its file
  // is written. Interface thread.
  void awaitExports();
  // Offers the dated name on the desktop and writes the grid there, as a CSV
  // or a workbook by exportFile; a name refusedFileName refuses is said so
  // and the dialog comes again. A file the name would replace, which the
  // dialog did not ask about, is replaced only when the user says so. A
  // write that fails leaves any old file as it was and says so. Returns
  // whether the file was written. Any thread: the dialogs are carried to the
  // interface thread.
  bool exportCsv();

  // Today's local date; tests put a fixed one.
  std::function<std::tm()> today;

 private:
  // exportCsv, counted in exporting_ from its dialog to its file.
  bool writeExport();
  // Runs change alone with the grid, or says why it cannot.
  bool aloneWithGrid(const std::function<void()>& change);

  window::Ui& ui_;
  app::RunState& state_;
  app::RunControl& runs_;
  app::StatusBar& status_;
  app::CompanyTable& companies_;
  const app::ResultsControls controls_;
  // The grid's version when its rows were last written to a file.
  std::atomic<std::uint64_t> exportedVersion_{0};
  // Exports under way, on any thread.
  std::atomic<int> exporting_{0};
};

}  // namespace results
