// CSV of arbitrary cells, read back by a strict RFC 4180 reader: what it reads
// is exactly the cells, those a spreadsheet would read as a formula behind an
// apostrophe.
// Input: the number of columns (one byte, 1 to 16), then cells apart by zero
// bytes: the titles, then row after row, the last one maybe short.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fuzz_support.h"
#include "results/csv.h"

namespace {

using fuzz::check;
using Records = std::vector<std::vector<std::string>>;

// Records of lines ending in CR LF; a field is bare (no comma, quote, CR or LF)
// or quoted with inner quotes doubled. Anything else is no CSV.
std::optional<Records> readCsv(std::string_view text) {
  Records records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> record;
    while (true) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at == text.size()) return std::nullopt;
          if (text[at] != '"') {
            field += text[at];
          } else if (at + 1 < text.size() && text[at + 1] == '"') {
            field += text[++at];
          } else {
            ++at;
            break;
          }
        }
      } else {
        for (; at < text.size() && std::string_view(",\"\r\n").find(text[at]) == std::string_view::npos; ++at) {
          field += text[at];
        }
      }
      record.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (text.substr(at, 2) != "\r\n") return std::nullopt;
      at += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// A cell as the CSV holds it.
std::string written(const std::string& cell) { return results::readAsFormula(cell) ? "'" + cell : cell; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t columns = data[0] % 16U + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> titles;
  Records rows;
  for (std::size_t from = 0; from <= input.size();) {
    const std::size_t end = std::min(input.find('\0', from), input.size());
    const std::string cell(input.substr(from, end - from));
    from = end + 1;
    check(readCsv(results::csvField(cell) + "\r\n") == Records{{written(cell)}}, "a field reads back as its cell");
    if (titles.size() < columns) {
      titles.push_back(cell);
    } else {
      if (rows.empty() || rows.back().size() == columns) rows.emplace_back();
      rows.back().push_back(cell);
    }
  }

  const std::string text = results::csvText(titles, rows);
  if (rows.empty()) {
    check(text.empty(), "no rows, no text");
    return 0;
  }
  // A short row ends in empty fields.
  Records expected = {titles};
  for (std::vector<std::string> row : rows) {
    row.resize(columns);
    expected.push_back(std::move(row));
  }
  for (std::vector<std::string>& record : expected) std::ranges::transform(record, record.begin(), written);
  check(readCsv(text) == expected, "the text reads back as the titles and rows");
  return 0;
}
