#pragma once
// The HTML pages of the stand-in site, UTF-8, with the markers its readers
// rely on and nothing else that looks like them.

#include <string>
#include <vector>

#include "catalogue.h"

namespace site {

struct PageContext {
  std::string keyword;
  std::string token;
  std::string shopDomain;  // "shop.localhost:PORT"
};

// Each page comes as the site writes it, or redesigned: the same content
// under other markers, none of which the program's readers look for, as a
// site that changed its pages shows it.
std::string probePage(const PageContext& context, const std::vector<Category>& categories, bool redesigned = false);
std::string noTokenPage(const std::string& keyword, bool redesigned = false);
// Listing form 1 (the result-count page is its page 0): the count, then the
// first half of the page's listings between the useful-part markers.
std::string listingForm1(const PageContext& context, int resultCount, const std::vector<Listing>& listings,
                         bool redesigned = false);
// Listing form 2: the second half of the page's listings.
std::string listingForm2(const PageContext& context, const std::vector<Listing>& listings, bool redesigned = false);
std::string contactPage(const Company& company, const std::string& searchHost, bool redesigned = false);
std::string busyPage();
// What a site sends a client it takes for a robot: a whole page of status 200
// that carries none of the markers of the site's pages.
std::string verificationPage();
std::string notFoundPage();
// What a closed shop or a page gone shows: a whole page of status 200 that
// carries none of the markers of the site's pages.
std::string closedPage();

// How many of a page's listings form 1 carries; form 2 carries the rest.
std::size_t form1Share(std::size_t listings);

}  // namespace site
