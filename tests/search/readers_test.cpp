// The readers of the search pages, without any window.

#include <gtest/gtest.h>

#include <climits>

#include "contacts/contact_parser.h"
#include "pages.h"
#include "platform/codepage.h"
#include "search/keyword_probe.h"
#include "search/result_listing.h"

namespace {

using platform::utf8ToGbk;

// Builds one result block as a listing page carries it: an "l0" anchor whose host is the shop ID
// under shop.localhost:1, followed by the 商铺成长等级 marker that the reader splits blocks on.
std::string block(const std::string& id, const std::string& nameHtml) {
  return "<a class=\"l0\" href=\"http://" + id + ".shop.localhost:1\" target=\"_blank\">" + nameHtml +
         "</a>商铺成长等级";
}

TEST(ReadResultListing, BlocksNamesFiltersAndCounts) {
  struct Case {
    const char* what;
    std::string text;  // UTF-8
    std::string filter;
    std::vector<std::pair<std::string, std::string>> listings;  // UTF-8
    int processed, filtered, valid;
  };
  // This anchor has no class or target attributes, so the name marker the reader looks for is
  // absent.
  const std::string nameless = "<a href=\"http://x9.shop.localhost:1\">无名</a>商铺成长等级";
  const std::string idless =
      "<a class=\"l0\" href=\"https://y.shop.localhost:1\" target=\"_blank\">无号公司</a>商铺成长等级";
  // In every case here processed equals filtered plus valid, and a valid block adds a row only
  // when it also has a non-blank ID. Filter words are separated by "-", and blank words filter
  // nothing. A name is cleaned by dropping <em> tags and spaces (including &nbsp;, &#12288; and
  // &#32;) and decoding references once, so "&amp;amp;" becomes "&amp;". A name that ends up
  // empty, like b2 in the spaces case, is counted as filtered.
  const Case cases[] = {
      {"empty text", "", "-", {}, 0, 0, 0},
      {"two blocks; the text around them links no shop and is no listing",
       "<a href=\"http://search.localhost:1/\">页头</a>商铺成长等级" + block("a1", "甲 <em>公司</em>") +
           block("b2", "乙公司") + "<a href=\"/s-2.html\">下一页</a>",
       "-",
       {{"a1", "甲公司"}, {"b2", "乙公司"}},
       2,
       0,
       2},
      {"filter words, blank ones filter nothing",
       block("a1", "甲贸易") + block("b2", "乙公司"),
       "贸易- -",
       {{"b2", "乙公司"}},
       2,
       1,
       1},
      {"a block without the name marker is filtered", nameless, "-", {}, 1, 1, 0},
      {"a name without an ID counts but adds no row", idless, "-", {}, 1, 0, 1},
      {"a blank ID counts but adds no row", block(" 　", "丙公司"), "-", {}, 1, 0, 1},
      {"references in the name are decoded once",
       block("a1", "A&amp;B <em>贸易</em>&#x4E59;&#128512;&amp;amp;"),
       "-",
       {{"a1", "A&B贸易乙😀&amp;"}},
       1,
       0,
       1},
      {"references to spaces go as spaces do",
       block("a1", "甲&nbsp;乙&#12288;丙&#32;丁") + block("b2", "&nbsp;&#32;"),
       "-",
       {{"a1", "甲乙丙丁"}},
       2,
       1,
       1},
      {"a filter word matches the name as written or its characters",
       block("a1", "甲&amp;乙") + block("b2", "丙&#36152;易") + block("c3", "丁公司"),
       "&amp;-贸易",
       {{"c3", "丁公司"}},
       3,
       2,
       1},
  };
  // Every case runs the whole text through readResultListing in GBK, with the shop domain given
  // without its leading dot.
  for (const Case& c : cases) {
    const search::ResultListing read =
        search::readResultListing(utf8ToGbk(c.text), "shop.localhost:1", utf8ToGbk(c.filter));
    std::vector<std::pair<std::string, std::string>> listings;
    // Names come back in GBK and are converted back to UTF-8 so they can be compared with the case
    // table.
    for (const search::Listing& l : read.listings) listings.emplace_back(l.id, platform::gbkToUtf8(l.name));
    EXPECT_EQ(listings, c.listings) << c.what;
    EXPECT_EQ(read.processed, c.processed) << c.what;
    EXPECT_EQ(read.filtered, c.filtered) << c.what;
    EXPECT_EQ(read.valid, c.valid) << c.what;
  }
}

// The count is read between 共找到<span> and </span>条. Surrounding spaces and a fractional part are
// dropped (" 12.9" gives 12), values above INT_MAX saturate to INT_MAX, and a negative or
// non-numeric value reads as 0. A number not wrapped in the span reads as 0 too.
TEST(ReadResultCount, SaturatesAndReadsNegativeAsNone) {
  const std::pair<const char*, int> cases[] = {
      {"<p>共找到<span>1234</span>条相关供应商</p>", 1234},
      {"共找到<span> 12.9</span>条", 12},
      {"共找到<span>2147483647</span>条", INT_MAX},
      {"共找到<span>2147483648</span>条", INT_MAX},
      {"共找到<span>99999999999999999999999</span>条", INT_MAX},
      {"共找到<span>-5</span>条", 0},
      {"共找到<span>约百家</span>条", 0},
      {"共找到1234条", 0},
  };
  for (const auto& [page, count] : cases) EXPECT_EQ(search::readResultCount(utf8ToGbk(page)), count) << page;
}

TEST(ReadProbePage, TokenAndCategories) {
  // The page is made so that the token link comes first, followed by a 主营行业 … 经营模式 block holding
  // two cateid anchors.
  const std::string page = utf8ToGbk(
      "<a href=\"/s-e8bdb4.html\">主营行业<a cateid=12\" rel=\"external nofollow\">轴承</a>"
      "<a cateid=34\" rel=\"external nofollow\">滚珠</a>经营模式");
  const search::ProbePage probe = search::readProbePage(page);
  // The slug is the text between "s-" and ".", here "e8bdb4".
  EXPECT_EQ(probe.slug, "e8bdb4");
  // Categories are read only from the industry block that readProbePage cut out; each id runs from
  // "cateid=" up to the quote.
  const std::vector<search::Category> categories = search::readCategories(probe.industryBlock);
  ASSERT_EQ(categories.size(), 2U);
  EXPECT_EQ(categories[0].id, "12");
  EXPECT_EQ(platform::gbkToUtf8(categories[1].name), "滚珠");
  // Empty input gives no categories and an empty slug, not an error.
  EXPECT_TRUE(search::readCategories("").empty());
  EXPECT_EQ(search::readProbePage("").slug, "");
}

// Each kind of page is told by what it always carries, not by what it holds:
// a search without token or result, an empty second listing and a contact
// page without a mobile are pages; a verification page, an error page,
// garbage and nothing are none.
TEST(PageKinds, EachKindIsToldApartFromWhatIsNoPage) {
  // Each page is run through all four predicates; for a page of some kind exactly one of them must
  // answer true, and for None all four must answer false.
  enum Kind { Probe, Result, Second, Contact, None };
  const site::PageContext context{"阀门", "f1a2", "shop.localhost:1"};
  // contactTemplate picks one of the contact page layouts; the person is set so that the contact
  // page has a value even though it has no mobile.
  site::Company company{.id = "c1", .name = "甲公司", .contactTemplate = 1};
  company.contact.person = "王";
  const std::pair<std::string, Kind> cases[] = {
      {site::probePage(context, {{"101", "阀门"}}), Probe},
      {site::noTokenPage("阀门"), Probe},
      {site::listingForm1(context, 0, {}), Result},
      {site::listingForm1(context, 81, {site::Listing{company, "甲公司"}}), Result},
      {site::listingForm2(context, {}), Second},
      {site::contactPage(company, "search.localhost:1"), Contact},
      {site::verificationPage(), None},
      {site::busyPage(), None},
      {site::notFoundPage(), None},
      {site::closedPage(), None},
      {"<html><body>500 Internal Server Error</body></html>", None},
      {std::string(200, '\x9b'), None},
      {"", None},
  };
  // Every sample is written in UTF-8 and converted to GBK before it is tested, as pages arrive in
  // GBK.
  for (const auto& [utf8, kind] : cases) {
    const std::string page = utf8ToGbk(utf8);
    EXPECT_EQ(search::isProbePage(page), kind == Probe) << utf8;
    EXPECT_EQ(search::isResultPage(page), kind == Result) << utf8;
    EXPECT_EQ(search::isSecondListing(page), kind == Second) << utf8;
    EXPECT_EQ(contacts::isContactPage(page), kind == Contact) << utf8;
  }
}

}  // namespace
