#pragma once
// The text of an exported CSV file: GB18030 as the grid holds it (the GBK
// file wherever GBK holds the text), "," between fields, CR LF after every
// line.

#include <string>
#include <string_view>
#include <vector>

namespace results {

// Whether a spreadsheet would read cell as a formula: it begins with "=" or
// "@", or with "+" or "-" and holds more than digits, spaces, "+", "-" and
// brackets (what a telephone or a negative number holds).
bool readAsFormula(std::string_view cell);

// A cell read as a formula gets an apostrophe in front, so that text from a
// site never runs in the user's spreadsheet. A cell holding a comma, a double
// quote, CR or LF is then put in double quotes with inner quotes doubled; any
// other cell stands exactly as it reads. None of those bytes can be a later
// byte of a two- or four-byte character.
std::string csvField(std::string_view cell);

// The header line of titles, then a line per row; empty when there are no
// titles or no rows.
std::string csvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows);

}  // namespace results
