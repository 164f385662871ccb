#pragma once
// Addresses of the stand-in site that always fail, as on a real directory:
// a closed shop, a page that errs for one company, a listing page that times
// out. Chosen by the address alone, so that the site and its --dump agree.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"

namespace site {

// What a dead address answers, every time: "500 Internal Server Error";
// nothing (the answer stalls for the site's stall time, then its connection
// closes without a body); a whole page of status 200 with none of the
// markers of the site's pages, as a closed shop shows; or "404 Not Found".
enum class DeadKind { ServerError, Stall, Closed, NotFound };

struct DeadAddresses {
  // The share of result pages and of shops' contact pages that are dead.
  double rate = 0;
  DeadKind kind = DeadKind::ServerError;
  // This result page of every search is dead, in both of its forms; 0: none.
  int page = 0;
  // Shops dead by their ID, each answering as its kind says.
  std::vector<std::pair<std::string, DeadKind>> shops;
  // The share of shops that are closed: their contact page is a closed
  // shop's (DeadKind::Closed), unless they are dead otherwise.
  double closedRate = 0;

  bool any() const { return rate > 0 || page > 0 || !shops.empty() || closedRate > 0; }
  // Result page `page` of a search, both forms, as the program asks for it
  // by number (from 1); the first page, asked without a number, always
  // answers. Nothing when it is not dead.
  std::optional<DeadKind> ofPage(const std::string& keyword, const Criteria& criteria, int page) const;
  // The contact page of the shop of company `id`.
  std::optional<DeadKind> ofShop(const std::string& id) const;
  // Whether the shop of company `id` is one of closedRate's (and not dead otherwise).
  bool closedShop(const std::string& id) const;
};

// "500", "stall", "closed" or "404"; nothing for any other text.
std::optional<DeadKind> deadKindNamed(const std::string& name);

}  // namespace site
