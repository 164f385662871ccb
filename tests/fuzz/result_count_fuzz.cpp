// The result count of a first result page, against a reading of the stated
// number in decimal digits: saturated at the 32-bit maximum, negative as none.
// Input: the page.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "fuzz_support.h"
#include "net/text_rules.h"
#include "platform/codepage.h"
#include "search/result_listing.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::check;
  const std::string page(reinterpret_cast<const char*>(data), size);
  const int count = search::readResultCount(page);
  check(count >= 0, "a count is never negative");

  // Spaces, a sign, whole digits, a fraction: the number at the start of the
  // stated text.
  const std::string stated = net::textBetween(page, "共找到<span>"_gbk, "</span>条"_gbk);
  std::size_t at = stated.find_first_not_of(" \t");
  if (at == std::string::npos) at = stated.size();
  const bool negative = at < stated.size() && stated[at] == '-';
  if (at < stated.size() && (stated[at] == '-' || stated[at] == '+')) ++at;
  std::string whole;
  for (; at < stated.size() && digit(stated[at]); ++at) {
    if (!whole.empty() || stated[at] != '0') whole += stated[at];
  }
  std::string fraction;
  if (at < stated.size() && stated[at] == '.') {
    for (++at; at < stated.size() && digit(stated[at]); ++at) fraction += stated[at];
  }
  long long expected = 0;
  if (!negative && (whole.size() > 10 || (whole.size() == 10 && whole > "2147483647"))) {
    expected = INT_MAX;
  } else if (!negative && !whole.empty()) {
    expected = std::stoll(whole);
  }
  // A fraction this close to one may round the double up to the next whole.
  const bool roundsUp =
      !negative && fraction.starts_with("999999") && count == std::min<long long>(expected + 1, INT_MAX);
  check(count == expected || roundsUp, "the stated count, whole, saturated, negative as none");
  return 0;
}
