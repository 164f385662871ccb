#include "results/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/files.h"

namespace results {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr std::size_t kSheetNameLength = 31;  // Excel's limit, in characters
#ifdef _WIN32
constexpr const char* kFolderSeparators = "\\/";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Column widths are in Excel's unit, about a digit; a GBK character of two
// bytes takes about two. A title leaves room for the filter's button.
constexpr std::size_t kFilterButton = 3;
constexpr double kNarrowest = 6, kWidest = 60;

std::vector<double> columnWidths(const std::vector<std::string>& titles, const Rows& rows) {
  std::vector<std::size_t> longest;
  for (const std::string& title : titles) longest.push_back(title.size() + kFilterButton);
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t c = 0; c < std::min(row.size(), longest.size()); ++c)
      longest[c] = std::max(longest[c], row[c].size());
  }
  std::vector<double> widths;
  for (const std::size_t bytes : longest)
    widths.push_back(std::clamp(static_cast<double>(bytes) + 1, kNarrowest, kWidest));
  return widths;
}

// A cell's text in UTF-8. ASCII reads the same in both, and most cells
// (numbers, mail addresses) hold nothing else: they pass the converter by.
std::string utf8Of(const std::string& gbk) {
  const bool ascii = std::ranges::none_of(gbk, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return ascii ? gbk : platform::gbkToUtf8(gbk);
}

// Excel reads "_x", four hex digits and "_" in a text as the character of
// that code; the library writes CR and other control characters so. An
// underscore that begins such a run in a cell is itself written as "_x005F_",
// so that the run reads as it stands.
std::string keepCodeRuns(std::string text) {
  const auto beginsRun = [&text](std::size_t at) {
    return text.size() - at >= 7 && text.compare(at, 2, "_x") == 0 && text[at + 6] == '_' &&
           std::ranges::all_of(std::string_view(text).substr(at + 2, 4),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  };
  if (text.find("_x") == std::string::npos) return text;
  std::string kept;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (beginsRun(at)) {
      kept += "_x005F_";
    } else {
      kept += text[at];
    }
  }
  return kept;
}

// Why the library failed, in the user's language: its own texts are English.
std::string reasonOf(lxw_error error) {
  switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      return "内存不足";
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_CLOSE:
      return "无法写入文件，可能没有写入权限或磁盘已满";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
      return "无法在所选文件夹里写入临时文件，可能没有写入权限或磁盘已满";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
      return "有单元格的文字超过 Excel 的上限（32767 个字符）";
    default:
      return "工作簿库出错（代码 " + std::to_string(static_cast<int>(error)) + "）";
  }
}

// Writes the workbook into file, which exists. The library opens its files
// by narrow names (narrowPath).
std::string fill(const std::string& file, const std::string& name, const std::vector<std::string>& titles,
                 const Rows& rows) {
  // Rows go to a scratch file of the library's as they are written, not into
  // memory; its scratch files go beside the export rather than to a /tmp that
  // may live in memory.
  const std::size_t slash = file.find_last_of(kFolderSeparators);
  std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  // A root keeps its separator: "C:" alone is the drive's current folder.
  if (folder.empty() || folder.back() == ':') folder += file[slash];
  const std::string narrowFile = platform::narrowPath(file);
  std::string narrowFolder = platform::narrowPath(folder);
  if (narrowFile.empty() || narrowFolder.empty()) return "文件夹的名字含有本机代码页没有的字符，工作簿库无法打开它";
  lxw_workbook_options options{.constant_memory = LXW_TRUE, .tmpdir = narrowFolder.data(), .use_zip64 = LXW_FALSE};
  lxw_workbook* book = workbook_new_opt(narrowFile.c_str(), &options);
  lxw_worksheet* sheet = book ? workbook_add_worksheet(book, sheetName(name).c_str()) : nullptr;
  if (!sheet) {
    if (book) lxw_workbook_free(book);
    return reasonOf(book ? LXW_ERROR_CREATING_TMPFILE : LXW_ERROR_MEMORY_MALLOC_FAILED);
  }

  const std::vector<double> widths = columnWidths(titles, rows);
  for (std::size_t c = 0; c < widths.size(); ++c) {
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr);
  }
  if (!titles.empty()) {
    const auto lastRow = static_cast<lxw_row_t>(rows.size());
    const auto lastColumn = static_cast<lxw_col_t>(titles.size() - 1);
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_autofilter(sheet, 0, 0, lastRow, lastColumn);
    char range[LXW_MAX_CELL_RANGE_LENGTH];
    lxw_rowcol_to_range(range, 0, 0, lastRow, lastColumn);
    worksheet_ignore_errors(sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, range);
  }

  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_error error = LXW_NO_ERROR;
  const auto put = [&](std::size_t row, std::size_t column, const std::string& text, lxw_format* format) {
    if (text.empty() || error != LXW_NO_ERROR) return;
    error = worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                   keepCodeRuns(utf8Of(text)).c_str(), format);
  };
  for (std::size_t c = 0; c < titles.size(); ++c) put(0, c, titles[c], bold);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < std::min(rows[r].size(), titles.size()); ++c) put(r + 1, c, rows[r][c], nullptr);
  }
  if (error != LXW_NO_ERROR) {
    // The library frees a sheet without closing its scratch file, which on
    // Windows would stay in the export's folder until the program ends.
    std::fclose(sheet->optimize_tmpfile);
    lxw_workbook_free(book);
    return reasonOf(error);
  }
  error = workbook_close(book);
  return error == LXW_NO_ERROR ? std::string() : reasonOf(error);
}

}  // namespace

std::string sheetName(const std::string& name) {
  std::string utf8;
  std::size_t characters = 0;
  for (const char c : platform::gbkToUtf8(name)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80 && ++characters > kSheetNameLength) break;
    utf8 += byte < 0x20 || std::string_view("\\/?*:[]").find(c) != std::string_view::npos ? '_' : c;
  }
  const std::size_t first = utf8.find_first_not_of('\'');
  if (first == std::string::npos) return "采集";  // UTF-8, as the library takes it
  return utf8.substr(first, utf8.find_last_not_of('\'') - first + 1);
}

std::string writeWorkbook(const std::string& path, const std::string& sheet, const std::vector<std::string>& titles,
                          const Rows& rows) {
  return platform::replaceFileBy(path,
                                 [&](const std::string& temporary) { return fill(temporary, sheet, titles, rows); });
}

}  // namespace results
