#pragma once
// The export as an Excel workbook: every cell a text, so that Excel shows IDs,
// mobiles, telephones and QQ numbers with every digit and leading zero, and
// never reads "+86 …" or "=…" as a formula, as it does with a CSV.

#include <string>
#include <string_view>
#include <vector>

namespace results {

// A sheet name Excel accepts, in UTF-8, from name (GBK): each control
// character and each of \ / ? * : [ ] becomes "_", the name is cut to 31
// characters, apostrophes at either end go, and 采集 stands for what is then
// empty.
std::string sheetName(const std::string& name);

// Makes a workbook the whole content of the file at path, as
// platform::replaceFile does: one sheet named after sheet, a bold, frozen
// header row of titles with a filter over the columns, then the rows in order,
// each cell the text of the grid (GBK) and empty cells left blank. Returns an
// empty text on success, else the reason. Any thread.
std::string writeWorkbook(const std::string& path, const std::string& sheet, const std::vector<std::string>& titles,
                          const std::vector<std::vector<std::string>>& rows);

}  // namespace results
