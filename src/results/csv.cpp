/*
 * Turns column titles and grid rows into CSV text. csvText writes the header and then each row
 * through appendLine. appendLine copies a cell as it stands unless the cell holds a separator, a
 * quote or a line break, or would read as a formula; only then does csvField guard and quote it.
 */
#include "results/csv.h"

namespace results {
namespace {

// A line of `count` fields; a row shorter than that ends in empty fields.
void appendLine(std::string& text, const std::vector<std::string>& fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    // A missing field still gets its comma, so every line has exactly count fields; cells past
    // count are dropped.
    if (i >= fields.size()) continue;
    const std::string& cell = fields[i];
    if (cell.find_first_of(",\"\r\n") == std::string::npos && !readAsFormula(cell)) {
      text += cell;
    } else {
      text += csvField(cell);
    }
  }
  text += "\r\n";
}

}  // namespace

bool readAsFormula(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell[0] == '=' || cell[0] == '@') return true;
  // "-12 (3)" stays a value, while "-A1" holds other characters and counts as a formula.
  return (cell[0] == '+' || cell[0] == '-') && cell.find_first_not_of("0123456789 +-()") != std::string_view::npos;
}

std::string csvField(std::string_view cell) {
  const std::string guarded = readAsFormula(cell) ? "'" + std::string(cell) : std::string(cell);
  if (guarded.find_first_of(",\"\r\n") == std::string::npos) return guarded;
  std::string quoted = "\"";
  for (const char c : guarded) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string csvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows) {
  if (titles.empty() || rows.empty()) return {};
  std::string text;
  appendLine(text, titles, titles.size());
  for (const std::vector<std::string>& row : rows) appendLine(text, row, titles.size());
  return text;
}

}  // namespace results
