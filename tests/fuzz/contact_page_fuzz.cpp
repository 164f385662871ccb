// A contact page under every combination of the field rules.
// Input: one byte of rules (bit 0 swaps numbers, bit 1 filters mobiles
// strongly, bits 2 to 7 require person, mobile, telephone, fax, e-mail, QQ),
// then the page.

#include <cstdint>

#include "contacts/contact_parser.h"
#include "fuzz_support.h"
#include "net/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::check;
  if (size == 0) return 0;
  const unsigned bits = data[0];
  contacts::FieldRules rules{.swapNumbers = (bits & 1U) != 0, .strongMobile = (bits & 2U) != 0};
  for (std::size_t k = 0; k < rules.required.size(); ++k) rules.required[k] = (bits >> (k + 2) & 1U) != 0;
  const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);

  const contacts::ContactPage read = contacts::readContactPage(page);
  for (const std::string* field :
       {&read.name, &read.person, &read.mobile, &read.telephone, &read.fax, &read.email, &read.qq, &read.address}) {
    check(net::removeAllSpaces(*field) == *field, "a field holds no spaces");
  }

  const std::optional<std::vector<std::string>> cells = contacts::applyFieldRules(read, rules);
  if (!cells) {
    bool anyRequired = false;
    for (const bool required : rules.required) anyRequired = anyRequired || required;
    check(anyRequired, "a row is blanked only for a required field");
    return 0;
  }
  check(cells->size() == 7, "seven cells, person to address");
  for (std::size_t k = 0; k < rules.required.size(); ++k) {
    check(!rules.required[k] || !(*cells)[k].empty(), "a required field is never empty in a kept row");
  }
  const std::string& mobile = (*cells)[1];
  check(!rules.strongMobile || mobile.empty() || (mobile.front() == '1' && mobile.size() >= 11),
        "a strongly filtered mobile starts with 1 and has 11 bytes or more");
  return 0;
}
