// The result listing of a result page's joined text.
// Input: the filter words, a zero byte, the joined text.

#include <cstdint>

#include "fuzz_support.h"
#include "net/text_rules.h"
#include "search/result_listing.h"

// The first row's counts are compared with a default-constructed Listing, so each row must climb
// above the one before it, starting from those defaults.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::check;
  // The input is split at its first zero byte into the filter words and the joined text; with no
  // zero byte the words take all of it and the text is empty.
  const std::vector<std::string> in = fuzz::parts(data, size, 2);
  const std::string& filterWords = in[0];
  const search::ResultListing read = search::readResultListing(in[1], "shop.localhost:18080", filterWords);

  check(read.processed >= 0 && read.filtered >= 0 && read.valid >= 0, "counts are never negative");
  check(read.filtered + read.valid == read.processed, "every block read is filtered or valid");
  check(read.listings.size() <= static_cast<std::size_t>(read.valid), "a row only for a valid block");
  // Filter words are separated by "-". Blank words are skipped in the check below, so "a- -b"
  // tests only a and b against each name.
  const std::vector<std::string> words = net::splitText(filterWords, "-");
  search::Listing before;
  for (const search::Listing& listing : read.listings) {
    // Each row carries running counts for the page so far: processed and valid strictly grow from
    // row to row, filtered never falls, and none passes the page's totals.
    check(listing.processed > before.processed && listing.valid > before.valid && listing.filtered >= before.filtered &&
              listing.processed <= read.processed && listing.filtered + listing.valid == listing.processed,
          "a row's counts climb in page order and never pass the page's");
    before = listing;
    check(!net::isBlank(listing.id), "a row's ID is never blank");
    check(!net::isBlank(listing.name), "a row's name is never blank");
    check(net::removeAllSpaces(listing.name) == listing.name, "a name holds no spaces");
    for (const std::string& word : words) {
      check(net::isBlank(word) || net::findText(listing.name, word) < 0, "a name holds no filter word");
    }
  }
  return 0;
}
