#pragma once
// Reads result pages: the count of the first page, and the joined text of a
// page with its company blocks, each with the company's ID and name, after the
// user's filter words.

#include <string>
#include <vector>

namespace search {

struct Listing {
  std::string id;
  std::string name;  // its character references decoded
  // The blocks read, filtered and kept up to this one's, itself included:
  // what the counters show once its row stands.
  int processed = 0, filtered = 0, valid = 0;
};

struct ResultListing {
  std::vector<Listing> listings;  // kept, with an ID that is not blank, in page order
  int processed = 0;              // blocks read that link a shop
  int filtered = 0;               // of those, the ones without a name or with a filter word in it
  int valid = 0;                  // blocks kept, an ID or not
};

// shopDomainName: the domain that links a listing's name; filterWords: words
// separated by "-", blank ones filtering nothing.
ResultListing readResultListing(const std::string& text, const std::string& shopDomainName,
                                const std::string& filterWords);

// Whether an answer is a result page of the site (the first page, and each
// page in the first listing form): it states its count, also of no result.
bool isResultPage(const std::string& page);
// Whether an answer is the second listing form: its list, also an empty one.
bool isSecondListing(const std::string& page);

// The result count the first result page states. A count beyond 32 bits
// saturates; a negative or missing one reads as no result.
int readResultCount(const std::string& firstPage);

}  // namespace search
