/*
 * Handles the company grid's result buttons: removing duplicate companies, clearing all rows or
 * only the contact cells, and exporting the rows to a CSV file or a workbook. Every change of the
 * grid goes through aloneWithGrid, so it happens only when runs_.withGridsAlone accepts it.
 * exportedVersion_ holds the grid version seen at the last successful export, and exporting_
 * counts exports under way. Together they let askToDiscard offer an export before rows are thrown
 * away.
 */
#include "results/results.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "net/text_rules.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "results/csv.h"
#include "results/dedupe.h"
#include "results/workbook.h"

namespace results {
namespace {

using Clock = std::chrono::steady_clock;

// Rows appended in one step of the rebuild, and how much work may pass
// before the window gets to process what is pending.
constexpr std::size_t kRebuildBatch = 1000;
// The rebuild loop hands control to the window only once at least this long has passed since its
// last turn.
constexpr auto kResponsiveEvery = std::chrono::milliseconds(5);

// Today's local date: the default for `today`, which names the export.
std::tm localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  return date;
}

constexpr std::string_view kCsvEnding = ".csv";
constexpr std::string_view kWorkbookEnding = ".xlsx";

// Where a path's last part begins: Windows takes either slash.
#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";
#else
constexpr std::string_view kSeparators = "/";
#endif

// With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is the
// name; "a/b.csv" gives "b.csv".
std::string fileName(const std::string& path) { return path.substr(path.find_last_of(kSeparators) + 1); }

// Whether text ends in ending, letters in any case.
bool endsWith(std::string_view text, std::string_view ending) {
  // Only text is lowered, so ending must be given in lower case, as both endings here are; "X.CSV"
  // ends with ".csv".
  return text.size() >= ending.size() &&
         std::ranges::equal(text.substr(text.size() - ending.size()), ending,
                            [](char c, char wanted) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

std::vector<std::string> columnTitles(const app::GridTable& grid) {
  std::vector<std::string> titles;
  for (int c = 0; c < grid.columnCount(); ++c) titles.push_back(grid.columnTitle(c));
  return titles;
}

}  // namespace

// Month and day are padded to two digits (tm_mon 2 gives "03"), and the year is written in full.
std::string defaultExportName(const std::tm& date, const std::string& keywordSlug) {
  auto twoDigits = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return std::to_string(date.tm_year + 1900) + "年"_gbk + twoDigits(date.tm_mon + 1) + "月"_gbk +
         twoDigits(date.tm_mday) + "日"_gbk + "-" + keywordSlug + ".csv";
}

// If the user kept the proposed name, its ending is swapped for the picked filter's. Otherwise a
// typed .csv or .xlsx ending decides the type whatever the filter, and a name with neither gets
// the filter's ending. Example: the proposed name "….csv" is kept with the workbook filter picked,
// giving "….xlsx" and true.
ExportFile exportFile(const std::string& path, const std::string& proposedName, bool workbookPicked) {
  const std::string_view picked = workbookPicked ? kWorkbookEnding : kCsvEnding;
  // The dialog's path is UTF-8 and the proposed name is GBK, so the name is converted before the
  // two are compared.
  if (fileName(path) == platform::gbkToUtf8(proposedName)) {
    for (const std::string_view ending : {kCsvEnding, kWorkbookEnding}) {
      if (endsWith(path, ending)) return {path.substr(0, path.size() - ending.size()).append(picked), workbookPicked};
    }
  }
  if (endsWith(path, kCsvEnding)) return {path, false};
  if (endsWith(path, kWorkbookEnding)) return {path, true};
  return {path + std::string(picked), workbookPicked};
}

// Returns a GBK message for a name the file system would refuse, or empty text if the name may be
// used.
std::string refusedFileName(const std::string& path) {
  const std::string name = fileName(path);
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
    return "文件名不能包含下列任何字符：\\ / : * ? \" < > |"_gbk;
  }
  if (name.ends_with('.') || name.ends_with(' ')) return "文件名不能以点或空格结尾"_gbk;
  // A device's name is taken with any ending and with blanks before it.
  std::string stem = name.substr(0, name.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  std::ranges::transform(stem, stem.begin(), [](char c) { return std::toupper(static_cast<unsigned char>(c)); });
  // Only COM1 to COM9 and LPT1 to LPT9 match; "COM0" and "COM10" pass.
  const bool numbered =
      stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
  if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
    return platform::utf8ToGbk(name) + " 是设备的名称，不能用作文件名"_gbk;
  }
  return {};
}

std::string buildCsvText(const app::GridTable& grid) { return csvText(columnTitles(grid), grid.rows()); }

Results::Results(window::Ui& ui, app::RunState& state, app::RunControl& runs, app::StatusBar& status,
                 app::CompanyTable& companies, app::ResultsControls controls)
    : today(localToday),
      ui_(ui),
      state_(state),
      runs_(runs),
      status_(status),
      companies_(companies),
      controls_(controls) {
  ui.on(controls.按钮_去除重复, window::Event::Click, [this] { dedupeButton(); });
  ui.on(controls.按钮_清空公司, window::Event::Click, [this] { clearAllCompanies(); });
  ui.on(controls.按钮_清空信息, window::Event::Click, [this] { clearContactCells(); });
  ui.on(controls.按钮_导出, window::Event::Click, [this] { exportCsv(); });
}

// When withGridsAlone refuses, change does not run, and the status bar asks the user to wait.
bool Results::aloneWithGrid(const std::function<void()>& change) {
  if (runs_.withGridsAlone(change)) return true;
  status_.showMessage("请等待采集结束"_gbk);
  return false;
}

std::optional<int> Results::dedupeCompanies() {
  int removed = 0;
  // removed is set inside the callback. The result is nullopt only when the change was refused, so
  // 0 means a run that found no duplicates.
  if (!aloneWithGrid([this, &removed] { removed = dedupeCompaniesAlone(); })) return std::nullopt;
  return removed;
}

int Results::dedupeCompaniesAlone() {
  app::CompanyTable& companies = companies_;
  Deduped deduped = dedupeRows(companies.rows());
  // Marking the clear and the batched appends as one refill tells grid watchers that the states in
  // between are not the user's.
  ui_.markRefill(companies.handle(), true);
  companies.clearRows();
  auto lastTurn = Clock::now();
  // Batches of kRebuildBatch rows: 2500 rows arrive as 1000, 1000 and 500.
  for (std::size_t from = 0; from < deduped.rows.size(); from += kRebuildBatch) {
    const auto begin = deduped.rows.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end =
        deduped.rows.begin() + static_cast<std::ptrdiff_t>(std::min(from + kRebuildBatch, deduped.rows.size()));
    companies.appendRows({std::make_move_iterator(begin), std::make_move_iterator(end)});
    if (Clock::now() - lastTurn >= kResponsiveEvery) {
      ui_.processPendingEvents();
      lastTurn = Clock::now();
    }
  }
  ui_.markRefill(companies.handle(), false);
  return deduped.removed;
}

// In one editRows step, drops every row with no ID cell or a blank ID, then renumbers the rest
// from 1.
void Results::sweepBlankRows() {
  companies_.editRows([](Rows& rows) {
    std::erase_if(rows, [](const std::vector<std::string>& row) { return row.size() < 2 || net::isBlank(row[1]); });
    // A row whose contact page failed, or whose shop is closed, keeps its
    // mark, so that the user still sees it after the sweep at the end of the
    // run.
    for (std::size_t r = 0; r < rows.size(); ++r)
      rows[r][0] = std::to_string(r + 1) + std::string(app::CompanyTable::markOf(rows[r][0]));
  });
}

void Results::dedupeButton() {
  app::RunState& state = state_;
  const std::optional<int> removed = dedupeCompanies();
  if (!removed) return;
  // DuplicateCount is set only for this one refresh and is reset straight after, so later
  // refreshes do not show it.
  state.DuplicateCount = *removed;
  state.ValidCount = companies_.rowCount();
  status_.refreshStatus();
  state.DuplicateCount = 0;
}

void Results::clearAllCompanies() {
  // A running export must finish first, or unexported() could judge the grid by a stale version.
  awaitExports();
  aloneWithGrid([this] {
    if (askToDiscard()) companies_.clearRows();
  });
}

void Results::clearContactCells() {
  awaitExports();
  aloneWithGrid([this] {
    if (!askToDiscard()) return;
    const int rows = companies_.rowCount();
    for (int row = 0; row < rows; ++row) {
      // Empties the seven cells from the Person column on; the cells before it stay.
      companies_.setCells(row, app::CompanyTable::Person, std::vector<std::string>(7));
    }
  });
}

// False for an empty grid. Otherwise true until an export records the grid's current version, and
// true again after any change of rows or cells.
bool Results::unexported() const {
  return companies_.rowCount() > 0 && ui_.gridVersion(companies_.handle()) != exportedVersion_;
}

void Results::awaitExports() {
  // Keeps processing events, with no time limit, until every exportCsv call under way has
  // returned.
  ui_.loop().processEventsUntil([this] { return exporting_ == 0; }, platform::SteadyTime::max());
}

bool Results::mayDiscard() {
  awaitExports();
  return askToDiscard();
}

bool Results::askToDiscard() {
  // Yes discards only if the export succeeds; No discards at once; any other answer keeps the
  // rows.
  if (!unexported()) return true;
  switch (ui_.message(controls_.window, "采集结果尚未导出，是否导出？"_gbk, "导出"_gbk,
                      window::MessageKind::QuestionOrCancel)) {
    case window::Answer::Yes:
      return exportCsv();
    case window::Answer::No:
      return true;
    default:
      return false;
  }
}

bool Results::exportCsv() {
  // A counter rather than a flag, so an export reached from askToDiscard inside another export
  // keeps it above zero until both return.
  ++exporting_;
  const bool written = writeExport();
  --exporting_;
  return written;
}

bool Results::writeExport() {
  app::CompanyTable& companies = companies_;
  window::Ui& ui = ui_;
  // An empty grid has nothing to write: false, and no dialog is shown.
  if (companies.rowCount() == 0) return false;
  const std::optional<app::Task> task = state_.CurrentTask.get();
  const std::string slug = task ? task->criteria.KeywordSlug : std::string();
  const std::string proposed = defaultExportName(today(), slug);
  // No default extension: the name comes back as typed, so that its own
  // ending can decide the file type.
  window::SaveDialog dialog{.title = "保存采集"_gbk,
                            .filter = "文本文件（*.csv）|*.csv|Excel 工作簿（*.xlsx）|*.xlsx|"_gbk,
                            .fileName = proposed,
                            .folder = ui.desktopFolder(),
                            .defaultExtension = "",
                            .confirmOverwrite = true,
                            .folderMustExist = true};
  std::optional<window::SaveChoice> choice;
  // Reopens the dialog with the refused name filled in, until a name is accepted or the user
  // cancels.
  for (;;) {
    choice = ui.saveFile(controls_.window, dialog);
    if (!choice) return false;
    const std::string refusal = refusedFileName(choice->path);
    if (refusal.empty()) break;
    ui.message(controls_.window, refusal, "保存采集"_gbk, window::MessageKind::Notice);
    dialog.fileName = platform::utf8ToGbk(fileName(choice->path));
  }
  // The dialog's second file type asks for a workbook.
  const auto [path, workbook] = exportFile(choice->path, proposed, choice->filter == 1);
  // The dialog confirmed overwriting only the path the user chose. A path whose ending exportFile
  // changed is asked about here.
  if (path != choice->path && platform::pathExists(path) &&
      ui.message(controls_.window, platform::utf8ToGbk(fileName(path)) + " 已存在。\r\n要替换它吗？"_gbk,
                 "保存采集"_gbk, window::MessageKind::Question) != window::Answer::Yes) {
    return false;
  }
  // Read before the rows: a change in between leaves them unexported. Never
  // halfway through a rebuild of another thread's.
  std::uint64_t version = 0;
  Rows rows;
  runs_.readAtRest([&] {
    version = ui.gridVersion(companies.handle());
    rows = companies.rows();
  });
  // The CSV text is built only for a CSV export; for a workbook it stays empty, so the count below
  // finds nothing.
  const std::string csv = workbook ? std::string() : csvText(columnTitles(companies), rows);
  const std::string failure =
      workbook ? writeWorkbook(path, slug, columnTitles(companies), rows) : platform::replaceFile(path, csv);
  if (failure.empty()) {
    // Recording this version keeps unexported() false until the grid changes again.
    exportedVersion_ = version;
    // Spreadsheets that read a CSV in GBK show these as "?"; the workbook
    // holds them.
    if (const int beyondGbk = net::charactersBeyondGbk(csv); beyondGbk > 0) {
      ui.message(controls_.window,
                 "有"_gbk + std::to_string(beyondGbk) + "个字符需GB18030才能显示，Excel工作簿可完整显示"_gbk,
                 "导出"_gbk, window::MessageKind::Notice);
    }
    return true;
  }
  // Both the path and the failure text are UTF-8, and are converted to GBK for the message box.
  ui.message(controls_.window, "导出失败: "_gbk + platform::utf8ToGbk(path) + "\r\n" + platform::utf8ToGbk(failure),
             "导出"_gbk, window::MessageKind::Notice);
  return false;
}

}  // namespace results
