#include "search/result_listing.h"

#include <algorithm>

#include "app/settings.h"
#include "net/text_rules.h"
#include "platform/codepage.h"

namespace search {

ResultListing readResultListing(const std::string& text, const std::string& shopDomainName,
                                const std::string& filterWords) {
  const std::string nameStart = shopDomainName + "\" target=\"_blank\">";
  const std::string shopLink = "." + shopDomainName;
  const std::vector<std::string> words = net::splitText(filterWords, "-");
  ResultListing result;
  for (const std::string& block : net::splitText(text, "商铺成长等级"_gbk)) {
    // The page's text around its blocks (before the first, after the last) is
    // no listing: only a block that links a shop counts.
    if (net::findText(block, shopLink) < 0) continue;
    ++result.processed;
    std::string name = net::textBetween(block, nameStart, "</a>");
    name = net::removeAllSpaces(net::removeText(net::removeText(name, "<em>"), "</em>"));
    // The row shows the name's characters, but for those a reference to a
    // space stands for; a filter word matches them or the name as the page
    // writes it.
    std::string shown = net::removeAllSpaces(net::decodeReferences(name));
    for (const std::string& word : words) {
      if (!net::isBlank(word) && (net::findText(name, word) > 0 || net::findText(shown, word) > 0)) {
        shown.clear();
        break;
      }
    }
    if (shown.empty()) {
      ++result.filtered;
      continue;
    }
    ++result.valid;
    std::string id = net::textBetween(block, "0\" href=\"http://", ".");
    if (!net::isBlank(id))
      result.listings.push_back({std::move(id), std::move(shown), result.processed, result.filtered, result.valid});
  }
  return result;
}

bool isResultPage(const std::string& page) { return net::findText(page, "共找到<span>"_gbk) > 0; }

bool isSecondListing(const std::string& page) { return net::findText(page, "<div class=\"list more\">") > 0; }

int readResultCount(const std::string& firstPage) {
  return std::max(0, app::truncated(app::numberOf(net::textBetween(firstPage, "共找到<span>"_gbk, "</span>条"_gbk))));
}

}  // namespace search
