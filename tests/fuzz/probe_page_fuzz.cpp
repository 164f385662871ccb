// The keyword probe page and the picker list of its industry block.
// Input: the probe page.

#include <cstdint>

#include "fuzz_support.h"
#include "net/text_rules.h"
#include "platform/codepage.h"
#include "search/keyword_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::check;
  const std::string page(reinterpret_cast<const char*>(data), size);
  const search::ProbePage probe = search::readProbePage(page);
  check(page.find(probe.slug) != std::string::npos, "the token is part of the page");
  check(page.find(probe.industryBlock) != std::string::npos, "the industry block is part of the page");
  // What ends a value is never inside it.
  check(net::findText(probe.slug, ".", 1, true) < 0, "the token stops at the first dot");
  check(net::findText(probe.industryBlock, "经营模式"_gbk, 1, true) < 0, "the block stops at its end marker");

  const std::vector<search::Category> categories = search::readCategories(probe.industryBlock);
  // An entry follows each "cateid", unless the block ends with it.
  std::size_t cateids = 0;
  int last = -1;
  for (int at = net::findText(probe.industryBlock, "cateid"); at > 0;
       at = net::findText(probe.industryBlock, "cateid", at + 6)) {
    ++cateids;
    last = at;
  }
  const bool endsWithOne = last > 0 && static_cast<std::size_t>(last) + 5 == probe.industryBlock.size();
  check(categories.size() == cateids - (endsWithOne ? 1 : 0), "an entry for each cateid with text after it");
  for (const search::Category& category : categories) {
    check(probe.industryBlock.find(category.id) != std::string::npos, "an ID is part of the block");
    check(probe.industryBlock.find(category.name) != std::string::npos, "a name is part of the block");
    check(net::findText(category.id, "\"", 1, true) < 0, "an ID stops at the first quote");
    check(net::findText(category.name, "<", 1, true) < 0, "a name stops at the first tag");
  }
  return 0;
}
