// The stand-in site read back through the program's own fetcher and text
// rules: every marker where its readers look for it, and nothing else.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "catalogue.h"
#include "ctest_environment.h"
#include "net/fetcher.h"
#include "net/text_rules.h"
#include "pages.h"
#include "platform/codepage.h"
#include "server.h"
#include "temp_paths.h"
#include "waiting.h"

namespace {

using net::splitText;
using net::textBetween;
using platform::gbkToUtf8;
using platform::utf8ToGbk;

// What the site program prints for arguments, and whether it ended well.
std::string siteProgram(const std::string& arguments) {
  // The program's path comes from the ctest environment variable DIRECTORY_SITE; the arguments are
  // appended unquoted, so each test passes words without spaces.
  const std::string command = testing_support::fromCtest("DIRECTORY_SITE") + " " + arguments;
  FILE* out = popen(command.c_str(), "r");
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  std::string text;
  char buffer[4096];
  // The output is read in 4096-byte chunks until fread returns 0, at end of output or on an error.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  // A status of 0 from pclose means the program exited with code 0.
  EXPECT_EQ(pclose(out), 0) << arguments;
  return text;
}

// Its lines, each with its line feed.
std::vector<std::string> siteProgramLines(const std::string& arguments) {
  std::vector<std::string> lines;
  const std::string text = siteProgram(arguments);
  for (std::size_t at = 0; at < text.size();) {
    // end is one past the next line feed, or the text's length when there is none. For "a\nb", the
    // first pass finds the feed at 1 and takes "a\n"; the second finds none, so min gives 2 and
    // end is 3, taking "b" without a feed.
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

class SiteTest : public ::testing::Test {
 protected:
  void startSite(site::SiteOptions options) {
    // The previous site, if there is one, is destroyed when site_ is reassigned, before the new
    // one is started.
    site_ = std::make_unique<site::DirectorySite>(std::move(options));
    // A positive port means the site is listening.
    ASSERT_GT(site_->start(0), 0);
  }
  std::string searchHost() const { return "search.localhost:" + std::to_string(site_->port()); }
  std::string shopDomain() const { return ".shop.localhost:" + std::to_string(site_->port()); }
  std::string fetch(const std::string& address, int timeout = 10) {
    return net::pageText(net::fetchPage(address, {.timeoutSeconds = timeout}));
  }
  std::string probe(const std::string& keywordUtf8) {
    // The keyword is sent as GBK and percent-encoded.
    return fetch("http://" + searchHost() + "/search?wd=" + net::urlEncode(utf8ToGbk(keywordUtf8), true, true));
  }
  // All seven criteria are always sent in this order, and unset ones go as empty values.
  static std::string query(const site::Criteria& c) {
    return "province=" + c.province + "&city=" + c.city + "&busmode=" + c.busmode + "&is_v=" + c.isV +
           "&employ=" + c.employ + "&annulsale=" + c.annulsale + "&cateid=" + c.cateid;
  }
  std::string slugAddress(const std::string& slug, const site::Criteria& c) const {
    return "http://" + searchHost() + "/s-" + slug + ".html?" + query(c);
  }
  // The page as a result-page worker joins it.
  std::string joinedPage(const std::string& slug, const std::string& keywordUtf8, const site::Criteria& c, int n) {
    // Form 1 of page n carries the count and the first share of listings, and form 2 on /search-s
    // carries the rest. Only the part of form 1 between 执照已审核 and 我是供应商 is kept, and form 2 is
    // appended whole.
    const std::string first = fetch(slugAddress(slug, c) + "&page=" + std::to_string(n));
    const std::string encoded = net::urlEncode(utf8ToGbk(keywordUtf8), true, true);
    const std::string second = fetch("http://" + searchHost() + "/search-s?page=" + std::to_string(n) +
                                     "&wd=" + encoded + "&" + query(c) + "&goldkwd=" + encoded);
    return textBetween(first, "执照已审核"_gbk, "我是供应商"_gbk) + second;
  }
  struct Answer {
    // status 0 means no HTTP answer was received, as with a refused connection or a timeout.
    int status = 0;  // 0: none
    std::string page;
    int retryAfter = 0;
  };
  Answer answer(const std::string& address) {
    net::FetchReport report;
    std::string page = net::pageText(net::fetchPage(address, {.timeoutSeconds = 10, .reportOut = &report}));
    return {report.status, std::move(page), report.retryAfterSeconds};
  }
  std::string probeAddress() const { return "http://" + searchHost() + "/search?wd=abc"; }
  std::string form2Address(const std::string& keywordUtf8, int page) const {
    const std::string encoded = net::urlEncode(utf8ToGbk(keywordUtf8), true, true);
    return "http://" + searchHost() + "/search-s?page=" + std::to_string(page) + "&wd=" + encoded + "&" + query({}) +
           "&goldkwd=" + encoded;
  }
  std::string contactAddress(const std::string& id) const { return "http://" + id + shopDomain() + "/contact.html"; }
  // Returns -1 when the count markers are missing, so a page that is not a result page cannot pass
  // for a count of 0.
  int resultCount(const std::string& slug, const site::Criteria& c) {
    const std::string count = textBetween(fetch(slugAddress(slug, c)), "共找到<span>"_gbk, "</span>条"_gbk);
    return count.empty() ? -1 : std::stoi(count);
  }

  std::unique_ptr<site::DirectorySite> site_;
};

struct Row {
  std::string id, name;
  bool operator==(const Row&) const = default;
};

TEST_F(SiteTest, WalkOfEveryPageEqualsTheCatalogue) {
  // The pinned counts cover one page and a bit (41), exactly one page (40), none (0) and many
  // pages (10,050).
  startSite({.seed = 7, .pinnedCounts = {{"LED灯", 41}, {"阀门", 40}, {"无结果", 0}, {"轴承", 10'050}}});
  // A listing's name starts right after its shop host's closing quote and target attribute.
  const std::string nameStart = shopDomain().substr(1) + "\" target=\"_blank\">";
  struct Search {
    std::string keyword;
    site::Criteria criteria;
  };
  const Search searches[] = {
      {"LED灯", {}},           {"阀门", {}}, {"无结果", {}}, {"轴承", {}}, {"轴承", {.province = "10", .busmode = "1"}},
      {"a b", {.employ = "3"}}};
  for (const Search& search : searches) {
    // The slug is taken between the first "s-" and the next ".", which relies on the probe page's
    // token link coming first.
    const std::string slug = textBetween(probe(search.keyword), "s-", ".");
    ASSERT_FALSE(slug.empty()) << search.keyword;
    const int count = resultCount(slug, search.criteria);
    ASSERT_EQ(count, site_->catalogue().resultCount(search.keyword, search.criteria)) << search.keyword;
    // Rounds up to whole pages of 40: 41 results give 2 pages and 10,050 give 252.
    const int pages = (count + 39) / 40;

    std::vector<Row> walked;
    int blocks = 0;
    // At least page 1 is fetched, so a search with no results still has its trailing block
    // counted.
    for (int n = 1; n <= std::max(pages, 1); ++n) {
      for (const std::string& block :
           splitText(joinedPage(slug, search.keyword, search.criteria, n), "商铺成长等级"_gbk)) {
        ++blocks;
        std::string name = textBetween(block, nameStart, "</a>");
        // Pieces with no name marker, such as the text after the last listing, are counted in
        // blocks but are not rows.
        if (name.empty()) continue;
        for (const char* em : {"<em>", "</em>"}) {
          for (std::size_t at; (at = name.find(em)) != std::string::npos;) name.erase(at, std::strlen(em));
        }
        // The ID is the shop host up to its first dot, and the name is compared after spaces are
        // removed and references decoded, as the program's reader does.
        walked.push_back({textBetween(block, "0#引号 href=#引号http://"_gbk, "."),
                          net::decodeReferences(net::removeAllSpaces(name))});
      }
    }
    std::vector<Row> expected;
    // Unlike the walk, this loop runs to pages only, so a search with no results expects no rows.
    for (int n = 1; n <= pages; ++n) {
      for (const site::Listing& l : site_->catalogue().page(search.keyword, search.criteria, n)) {
        expected.push_back({l.company.id, utf8ToGbk(site::shownName(l.html))});
      }
    }
    EXPECT_EQ(walked, expected) << search.keyword;
    // One block per listing, and one more per page for what follows the last.
    EXPECT_EQ(blocks, count + std::max(pages, 1)) << search.keyword;
  }
}

TEST_F(SiteTest, FirstPageAndPageZeroAreTheSame) {
  startSite({.pinnedCounts = {{"阀门", 100}}});
  const std::string slug = textBetween(probe("阀门"), "s-", ".");
  // A page number of 0 must give the same joined page as page 1, with both forms fetched.
  EXPECT_EQ(joinedPage(slug, "阀门", {}, 0), joinedPage(slug, "阀门", {}, 1));
  EXPECT_EQ(fetch(slugAddress(slug, {})), fetch(slugAddress(slug, {}) + "&page=0"));
}

// Reads a contact page with the markers and tries of the contact reader.
site::Contact readContact(const std::string& page) {
  // Every field value has all spaces removed before any later step.
  auto between = [&](const char* left, const char* right) {
    return net::removeAllSpaces(textBetween(page, utf8ToGbk(left), utf8ToGbk(right)));
  };
  // Each field tries its markers in order, and the first non-empty value wins, matching the
  // several contact templates.
  auto firstOf = [](std::initializer_list<std::string> tries) {
    for (const std::string& value : tries) {
      if (!value.empty()) return value;
    }
    return std::string();
  };
  auto removeAll = [](std::string text, std::string_view piece) {
    for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
    return text;
  };
  site::Contact c;
  // The third try for the person also drops &nbsp; entities.
  c.person = firstOf({between("<strong>", "</strong>"), between("<title>", ":"),
                      removeAll(between(">\r\n                               <span>", "<"), "&nbsp;")});
  c.mobile = firstOf({between("手机：<small>", "</small>"), between("</br>手机:", "<")});
  c.telephone = firstOf({between("电话：<span>", "</span>"), between("<p>电话：", "<"), between("<span>电话:", "<")});
  c.fax = between("传真：<span>", "<");
  c.email = between("邮箱：<span>", "<");
  c.qq = between("&uin=", "&");
  // Addresses can span lines, and the CRLF pairs are removed.
  c.address = removeAll(between("地址： <span>", "</span>"), "\r\n");
  // References are decoded only after the values are cut out, and the result is then converted to
  // UTF-8 for the comparison.
  for (std::string* v : {&c.person, &c.mobile, &c.telephone, &c.fax, &c.email, &c.qq, &c.address}) {
    *v = gbkToUtf8(net::decodeReferences(*v));
  }
  return c;
}

TEST_F(SiteTest, ContactPagesCarryTheirValuesInEveryTemplate) {
  // With 400 results, page 1 holds 40 companies, enough for all three contact templates to show
  // up.
  startSite({.pinnedCounts = {{"五金", 400}}});
  std::set<int> templates;
  std::map<std::string, int> dirt;
  for (const site::Listing& l : site_->catalogue().page("五金", {}, 1)) {
    const site::Company& company = l.company;
    const std::string page = fetch("http://" + company.id + shopDomain() + "/contact.html");
    const site::Contact read = readContact(page);
    // extracted gives the contact as the reader should see it after cleanup, not as it was stored.
    const site::Contact truth = site::extracted(company.contact);
    EXPECT_EQ(read.person, truth.person) << company.id;
    EXPECT_EQ(read.mobile, truth.mobile) << company.id;
    EXPECT_EQ(read.telephone, truth.telephone) << company.id;
    EXPECT_EQ(read.fax, truth.fax) << company.id;
    EXPECT_EQ(read.email, truth.email) << company.id;
    EXPECT_EQ(read.qq, truth.qq) << company.id;
    EXPECT_EQ(read.address, truth.address) << company.id;
    // The company name sits in the meta content, before 联系方式.
    EXPECT_EQ(textBetween(page, "<meta content=#引号"_gbk, "联系方式"_gbk), utf8ToGbk(company.name));
    templates.insert(company.contactTemplate);
  }
  EXPECT_EQ(templates, (std::set<int>{0, 1, 2}));
}

TEST_F(SiteTest, RequestsInProxyFormGoByTheirAddressNotByTheirHostHeader) {
  startSite({.pinnedCounts = {{"五金", 40}}});
  // The site itself acts as the proxy: the fetcher sends its requests to this host and port,
  // carrying the full address.
  const std::string proxy = "127.0.0.1:" + std::to_string(site_->port());
  // The Host header names the other kind of host than the address does.
  const auto viaProxy = [&proxy](const std::string& address, const std::string& host) {
    return net::pageText(
        net::fetchPage(address, {.proxy = proxy, .headers = "Host: " + host + "\r\n", .timeoutSeconds = 10}));
  };
  const std::string contact =
      "http://" + site_->catalogue().page("五金", {}, 1).front().company.id + shopDomain() + "/contact.html";
  const std::string contactPage = fetch(contact);
  EXPECT_NE(net::findText(contactPage, "联系方式"_gbk), -1);
  // A shop address sent with the search host in its Host header must still return the shop's page.
  EXPECT_EQ(viaProxy(contact, searchHost()), contactPage);
  const std::string search = "http://" + searchHost() + "/search?wd=" + net::urlEncode("五金"_gbk, true, true);
  const std::string searchPage = fetch(search);
  EXPECT_NE(textBetween(searchPage, "s-", "."), "");
  // The reverse holds too: a search address sent with a shop host in its Host header returns the
  // search page.
  EXPECT_EQ(viaProxy(search, "1" + shopDomain()), searchPage);
}

TEST_F(SiteTest, CatalogueCarriesRealDirt) {
  // 50 pages of 40 listings cover all 2,000 listings of the keyword.
  const site::Catalogue catalogue(1, {{"机械", 2000}}, {});
  int spacedNames = 0, lineBreaks = 0, mobileAsTelephone = 0, shortMobiles = 0, fourHundred = 0, noPerson = 0,
      duplicates = 0, referenceInName = 0, referenceInAddress = 0;
  std::set<std::string> ids;
  for (int n = 1; n <= 50; ++n) {
    for (const site::Listing& l : catalogue.page("机械", {}, n)) {
      const site::Contact& c = l.company.contact;
      // Each boolean adds 0 or 1, so every counter is the number of listings that show that kind
      // of dirt.
      spacedNames += l.html.find(' ') != std::string::npos || l.html.find("\u3000") != std::string::npos;
      lineBreaks += c.address.find("\r\n") != std::string::npos;
      // An 11-character telephone starting with '1' is a mobile number put in the telephone field.
      mobileAsTelephone += c.telephone.size() == 11 && c.telephone[0] == '1';
      const std::string mobile = site::withoutSpaces(c.mobile);
      // The check is done after spaces are removed, so a spaced mobile number is not taken for a
      // short one.
      shortMobiles += !mobile.empty() && mobile[0] == '1' && mobile.size() < 11;
      fourHundred += mobile.starts_with("400");
      noPerson += c.person.empty();
      // insert returns false as its second member when the ID was already seen.
      duplicates += !ids.insert(l.company.id).second;
      referenceInName += l.html.find("&amp;") != std::string::npos;
      referenceInAddress += c.address.find("&#") != std::string::npos;
    }
  }
  for (const int found : {spacedNames, lineBreaks, mobileAsTelephone, shortMobiles, fourHundred, noPerson, duplicates,
                          referenceInName, referenceInAddress}) {
    // Every kind of dirt must appear more than 5 times among the 2,000 listings.
    EXPECT_GT(found, 5);
  }
}

TEST_F(SiteTest, EachCriterionNarrows) {
  startSite({.pinnedCounts = {{"轴承", 6000}}});
  const std::string slug = textBetween(probe("轴承"), "s-", ".");
  const int all = resultCount(slug, {});
  ASSERT_EQ(all, 6000);
  const std::vector<site::Category> categories = site_->catalogue().categories("轴承");
  // Each criterion is tried alone; the category falls back to "1012" when the catalogue offers no
  // categories for the keyword.
  const site::Criteria narrowing[] = {{.province = "19_26_2"},
                                      {.province = "10", .city = "69"},
                                      {.busmode = "3"},
                                      {.isV = "1"},
                                      {.employ = "9"},
                                      {.annulsale = "8"},
                                      {.cateid = categories.empty() ? "1012" : categories[0].id}};
  for (const site::Criteria& c : narrowing) {
    const int count = resultCount(slug, c);
    // A criterion must keep some results and drop some others.
    EXPECT_GT(count, 0) << query(c);
    EXPECT_LT(count, all) << query(c);
  }
  // Criteria combine: adding isV narrows busmode=3 further.
  EXPECT_LT(resultCount(slug, {.busmode = "3", .isV = "1"}), resultCount(slug, {.busmode = "3"}));
  // A value of "0" for employ and annulsale counts as no filter.
  EXPECT_EQ(resultCount(slug, {.employ = "0", .annulsale = "0"}), all);
  // A non-numeric employ value matches nothing rather than everything.
  EXPECT_EQ(resultCount(slug, {.employ = "abc"}), 0);
}

TEST_F(SiteTest, ProbePageTokenAndCategories) {
  // "无此词" is set up to have no token, for the last check.
  startSite({.withoutToken = {"无此词"}});
  // A keyword whose probe page offers categories.
  std::string keyword;
  // Tries up to 50 generated keywords until one has categories; the assert below fails if none
  // does.
  for (int i = 0; keyword.empty() && i < 50; ++i) {
    const std::string candidate = "词" + std::to_string(i);
    if (!site_->catalogue().categories(candidate).empty()) keyword = candidate;
  }
  ASSERT_FALSE(keyword.empty());
  const std::string page = probe(keyword);
  // The first "s-" on the page must be the one right after "/", so that a reader taking the text
  // between "s-" and "." gets the token.
  EXPECT_EQ(net::findText(page, "s-", 1, true), net::findText(page, "/s-") + 1) << "the token's s- must come first";
  const std::string block = textBetween(page, "主营行业"_gbk, "经营模式"_gbk);
  const std::vector<std::string> pieces = splitText(block, "cateid");
  const std::vector<site::Category> categories = site_->catalogue().categories(keyword);
  // Splitting on cateid gives one leading piece plus one piece per category, in catalogue order.
  ASSERT_EQ(pieces.size(), categories.size() + 1);
  for (std::size_t k = 0; k < categories.size(); ++k) {
    EXPECT_EQ(textBetween(pieces[k + 1], "=", "#引号"_gbk), categories[k].id);
    EXPECT_EQ(gbkToUtf8(textBetween(pieces[k + 1], "external nofollow#引号>"_gbk, "<")), categories[k].name);
  }
  EXPECT_EQ(textBetween(probe("无此词"), "s-", "."), "");
}

TEST_F(SiteTest, BusySwitchCookiesAndLog) {
  const std::string log = testing_support::freshTempPath("site_test.log");
  startSite({.logPath = log});
  // The status strip's probe: the word sent as its raw GBK bytes.
  const std::string strip = "http://" + searchHost() + "/search?wd=" + "公司"_gbk;
  // The word goes out unencoded, and the site must still answer it with a page that has a token.
  EXPECT_EQ(net::findText(fetch(strip), "系统繁忙"_gbk), -1);
  EXPECT_NE(textBetween(fetch(strip), "s-", "."), "");
  // /__control?busy=1 makes later searches answer 系统繁忙, and busy=0 turns that off again.
  fetch("http://" + searchHost() + "/__control?busy=1");
  EXPECT_GT(net::findText(fetch(strip), "系统繁忙"_gbk), 0);
  fetch("http://" + searchHost() + "/__control?busy=0");
  EXPECT_EQ(net::findText(fetch(strip), "系统繁忙"_gbk), -1);

  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Six requests in all: four strip fetches and two control calls, since each fetch is logged.
  ASSERT_EQ(lines.size(), 6U);
  // Fields are host, target, cookie and fault; the first request carries no cookie and has no
  // fault ("-").
  EXPECT_EQ(lines[0], searchHost() + "\t/search?wd=" + "公司"_gbk + "\t\t-");
  // The second request carries sid=1, which the site set on the first answer.
  EXPECT_TRUE(lines[1].find("\tsid=1\t") != std::string::npos) << lines[1];
}

TEST_F(SiteTest, FaultsAndBadRequests) {
  startSite({});
  const std::string whole = fetch("http://" + searchHost() + "/search?wd=abc");
  // With failRate 1.0 every answer is faulty. The 40 tries must show all four kinds, each told by
  // the order of checks below: empty, containing "500", a prefix of the whole page, and otherwise
  // garbage.
  startSite({.failRate = 1.0});
  std::set<std::string> failures;
  for (int i = 0; i < 40; ++i) {
    const std::string page = fetch("http://" + searchHost() + "/search?wd=abc");
    EXPECT_NE(page, whole);
    failures.insert(page.empty()                            ? "empty"
                    : page.find("500") != std::string::npos ? "500"
                    : whole.starts_with(page)               ? "truncated"
                                                            : "garbage");
  }
  EXPECT_EQ(failures, (std::set<std::string>{"empty", "500", "truncated", "garbage"}));

  // The stall holds every answer for 60 s, and the fetch is given a 1 s timeout.
  startSite({.stallRate = 1.0, .stallMs = 60'000});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch("http://" + searchHost() + "/search?wd=abc", 1), "");
  // A freeze guard: the stall holds the answer for 60 s, the client gives up after 1 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45)) << "the stall holds the answer";

  startSite({});
  // Unknown paths and unknown shop IDs both get the same 404 body.
  EXPECT_EQ(fetch("http://" + searchHost() + "/nowhere"), "<html><body>404 Not Found</body></html>\n");
  EXPECT_EQ(fetch("http://nobody1" + shopDomain() + "/contact.html"), "<html><body>404 Not Found</body></html>\n");
  // Broken escapes, negative and huge numbers, a non-numeric page, a 100 KiB keyword and a
  // 5000-digit slug; the probe afterwards shows the site still answers.
  const std::string bad[] = {"/search?wd=%FF%FE%00", "/search-s?page=-1&province=%%%&employ=99999999999",
                             "/s-zz.html?page=abc", "/search?wd=" + std::string(100 * 1024, 'a'),
                             "/s-" + std::string(5000, '0') + ".html"};
  for (const std::string& target : bad) fetch("http://" + searchHost() + target);
  EXPECT_NE(textBetween(probe("still here"), "s-", "."), "");
}

// Dead addresses fail every time, as their kind says, while the rest of the
// site answers as usual: a result page in both forms (the first page, asked
// without a number, still answers), and each shop by its own kind.
TEST_F(SiteTest, DeadAddressesFailEveryTimeAndTheRestAnswers) {
  // The catalogue is built on its own with the same counts to learn the IDs and the token before
  // the site starts; the checks hold only if the site builds the same catalogue.
  const site::Catalogue catalogue(1, {{"阀门", 200}}, {});
  const std::string token = *catalogue.tokenOf("阀门");
  std::vector<std::string> ids;
  for (const site::Listing& listing : catalogue.page("阀门", {}, 1)) ids.push_back(listing.company.id);
  ASSERT_GE(ids.size(), 5U);
  const std::pair<const char*, site::DeadKind> kinds[] = {{"500", site::DeadKind::ServerError},
                                                          {"stall", site::DeadKind::Stall},
                                                          {"closed", site::DeadKind::Closed},
                                                          {"404", site::DeadKind::NotFound}};
  // Page 2 is dead, and the first four shops are dead with one kind each; the fifth shop stays
  // live as the control.
  site::DeadAddresses dead{.page = 2};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(site::deadKindNamed(kinds[k].first), kinds[k].second);
    dead.shops.emplace_back(ids[k], kinds[k].second);
  }
  // An unknown kind name gives an empty optional.
  EXPECT_FALSE(site::deadKindNamed("refuse"));
  startSite({.pinnedCounts = {{"阀门", 200}}, .stallMs = 300, .dead = dead});
  const auto answer = [](const std::string& address) {
    net::FetchReport report;
    const std::string page = net::pageText(net::fetchPage(address, {.timeoutSeconds = 10, .reportOut = &report}));
    return std::pair{report.status, page};
  };
  // Three rounds show that the same addresses fail the same way every time.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answer(slugAddress(token, {}) + "&page=2").first, 500) << "form 1 of page 2";
    const std::string encoded = net::urlEncode(utf8ToGbk("阀门"), true, true);
    EXPECT_EQ(
        answer("http://" + searchHost() + "/search-s?page=2&wd=" + encoded + "&" + query({}) + "&goldkwd=" + encoded)
            .first,
        500)
        << "form 2 of page 2";
    // Page 1, asked without a page number, still answers with the full count.
    EXPECT_EQ(resultCount(token, {}), 200) << "the first page answers";
    EXPECT_NE(joinedPage(token, "阀门", {}, 3), "") << "page 3 answers";
    const auto contact = [&](std::size_t k) { return answer("http://" + ids[k] + shopDomain() + "/contact.html"); };
    EXPECT_EQ(contact(0).first, 500);
    // The shop stalls for 300 ms (stallMs) and then closes without a body.
    EXPECT_EQ(contact(1).second, "") << "a stall, then nothing";
    EXPECT_EQ(contact(2).first, 200);
    EXPECT_EQ(net::findText(contact(2).second, "联系方式"_gbk), -1) << "a closed shop's page carries no marker";
    EXPECT_EQ(contact(3).first, 404);
    EXPECT_GT(net::findText(contact(4).second, "联系方式"_gbk), 0) << "a live shop answers";
  }

  // A share chosen by the address, about as many as asked.
  const site::DeadAddresses share{.rate = 0.1};
  // With a rate of 0.1 over 2,000 addresses about 200 are expected, and the bounds 100 and 300
  // allow for spread.
  int deadShops = 0, deadPages = 0;
  for (int n = 0; n < 2000; ++n) {
    deadShops += share.ofShop("shop" + std::to_string(n)) ? 1 : 0;
    // Pages are numbered from 1 here, so page 0 is checked on its own below.
    deadPages += share.ofPage("阀门", {}, n + 1) ? 1 : 0;
  }
  EXPECT_GT(deadShops, 100);
  EXPECT_LT(deadShops, 300);
  EXPECT_GT(deadPages, 100);
  EXPECT_LT(deadPages, 300);
  EXPECT_FALSE(share.ofPage("阀门", {}, 0)) << "the first page always answers";
}

TEST(SitePhases, ReadAsTheHelpWritesThem) {
  using site::Hosts;
  using site::Trouble;
  using std::chrono::milliseconds;
  // at holds milliseconds for start and contact phases and a request count for request phases,
  // following the from kind.
  struct Good {
    const char* text;
    site::Phase::From from;
    long long at;  // milliseconds after the anchor, or requests before the phase
    std::optional<milliseconds> lasts;
    Trouble trouble;
    Hosts hosts;
    std::optional<int> retryAfter;
  };
  // Keys may come in any order, and the times are seconds converted to milliseconds. A bare from
  // number means start plus that many seconds. A number after 503 sets retry-after. host defaults
  // to both, except that busy defaults to search and redesign:contact to shops. busy alone needs
  // no for.
  const Good good[] = {
      {"what=refuse,for=5", site::Phase::From::Start, 0, milliseconds(5000), Trouble::Refuse, Hosts::Both, {}},
      {"from=contact+2.5,for=0.25,what=503:120,host=search", site::Phase::From::Contact, 2500, milliseconds(250),
       Trouble::Unavailable, Hosts::Search, 120},
      {"host=shops,what=block,from=requests+40,for=20",
       site::Phase::From::Requests,
       40,
       milliseconds(20'000),
       Trouble::Blocked,
       Hosts::Shops,
       {}},
      {"from=3,what=429,for=1", site::Phase::From::Start, 3000, milliseconds(1000), Trouble::TooMany, Hosts::Both, {}},
      {"what=busy,from=start+1", site::Phase::From::Start, 1000, {}, Trouble::Busy, Hosts::Search, {}},
      {"what=redesign:contact,from=contact+0,for=9",
       site::Phase::From::Contact,
       0,
       milliseconds(9000),
       Trouble::Redesign,
       Hosts::Shops,
       {}},
  };
  for (const Good& g : good) {
    std::string error;
    const std::optional<site::Phase> phase = site::parsePhase(g.text, error);
    ASSERT_TRUE(phase) << g.text << ": " << error;
    EXPECT_EQ(phase->from, g.from) << g.text;
    EXPECT_EQ(g.from == site::Phase::From::Requests ? phase->requests : phase->after.count(), g.at) << g.text;
    EXPECT_EQ(phase->lasts, g.lasts) << g.text;
    EXPECT_EQ(phase->trouble, g.trouble) << g.text;
    EXPECT_EQ(phase->hosts, g.hosts) << g.text;
    EXPECT_EQ(phase->retryAfterS, g.retryAfter) << g.text;
  }
  // Rejected texts include: empty text, a missing or zero for, a repeated key, busy with a host,
  // redesign without a known kind, an argument on block, an unknown from base, a fractional
  // request count, a trailing comma, stall, an unknown host, a non-numeric retry-after and no
  // what.
  for (const char* bad : {"", "what=refuse", "what=refuse,for=0", "what=503,for=1,for=2", "what=busy,host=search",
                          "what=redesign,for=1", "what=redesign:page", "what=block:3,for=1",
                          "what=refuse,for=1,from=later+1", "what=refuse,for=1,from=requests+1.5", "what=refuse,for=1,",
                          "what=stall,for=1", "what=refuse,for=1,host=mail", "what=503:x,for=1", "for=1"}) {
    std::string error;
    EXPECT_FALSE(site::parsePhase(bad, error)) << bad;
    // Every rejection must also explain itself in error.
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// What the program's readers look for in each kind of page.
const std::map<site::PageKind, std::vector<std::string>> kMarkers = {
    {site::PageKind::Probe, {"经营模式", "主营行业", "cateid", "s-"}},
    {site::PageKind::Listing,
     {"共找到<span>", "</span>条", "执照已审核", "我是供应商", "商铺成长等级", "<div class=\"list more\">",
      "\" target=\"_blank\">", "0\" href=\"http://"}},
    {site::PageKind::Contact,
     {"联系方式", "手机：<small>", "</br>手机:", "电话：<span>", "<p>电话：", "<span>电话:", "传真：<span>",
      "邮箱：<span>", "&uin=", "地址： <span>", "<strong>"}},
};

// A redesigned page is a page of the site like any other (status 200, not
// the wall, a busy engine or a closed shop) that holds what it held, under
// none of the markers the program reads by; the pages of the other kinds are
// untouched.
TEST_F(SiteTest, RedesignedPagesKeepTheirContentUnderOtherMarkers) {
  // 80 results give 2 pages, and page 2's listings are split between form 1 and form 2 at
  // form1Share.
  const site::Catalogue catalogue(1, {{"阀门", 80}}, {});
  const std::string token = *catalogue.tokenOf("阀门");
  const std::vector<site::Listing> listings = catalogue.page("阀门", {}, 2);
  std::vector<std::string> ids;
  for (const site::Listing& l : listings) ids.push_back(l.company.id);
  const std::size_t half = site::form1Share(ids.size());
  // The site is restarted once for each kind, with only that kind redesigned.
  for (const auto& [redesigned, markers] : kMarkers) {
    SCOPED_TRACE(static_cast<int>(redesigned));
    startSite({.pinnedCounts = {{"阀门", 80}}, .redesigned = {redesigned}});
    struct Page {
      site::PageKind kind;
      std::string address;
      std::string key;                   // the marker by which it is told as a page of its kind
      std::vector<std::string> content;  // what it holds in every design
    };
    // Each page lists the values it must hold in any design; the probe page holds the token, and
    // each listing form holds its own share of the IDs.
    std::vector<Page> pages = {
        {site::PageKind::Probe,
         "http://" + searchHost() + "/search?wd=" + net::urlEncode("阀门"_gbk, true, true),
         "经营模式",
         {token}},
        {site::PageKind::Listing,
         slugAddress(token, {}) + "&page=2",
         "共找到<span>",
         {ids.begin(), ids.begin() + half}},
        {site::PageKind::Listing,
         form2Address("阀门", 2),
         "<div class=\"list more\">",
         {ids.begin() + half, ids.end()}},
    };
    for (const site::Listing& l : listings) {
      const site::Contact& c = l.company.contact;
      pages.push_back({site::PageKind::Contact, contactAddress(l.company.id), "联系方式", {c.mobile, c.email}});
    }
    for (const Page& page : pages) {
      const Answer got = answer(page.address);
      // A redesigned page still answers 200, never the wall, a busy page or a closed shop.
      EXPECT_EQ(got.status, 200) << page.address;
      for (const std::string& value : page.content) {
        EXPECT_NE(got.page.find(utf8ToGbk(value)), std::string::npos) << value << " in " << page.address;
      }
      for (const char* other : {"访问验证", "系统繁忙", "该店铺已关闭"}) {
        EXPECT_EQ(net::findText(got.page, utf8ToGbk(other)), -1) << other;
      }
      // Pages of the other kinds must keep their key marker past position 0.
      if (page.kind != redesigned) {
        EXPECT_GT(net::findText(got.page, utf8ToGbk(page.key)), 0) << page.address;
        continue;
      }
      // The redesigned kind's page must carry none of the markers the program's readers use for
      // that kind.
      for (const std::string& marker : markers) {
        EXPECT_EQ(got.page.find(utf8ToGbk(marker)), std::string::npos) << marker << " in " << page.address;
      }
    }
  }
}

// A connection to a port of this machine, or -1 with errno saying why not.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port))};
  // Connects to the loopback address only.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  // errno is saved and restored because close may overwrite it, so the caller still sees why
  // connect failed.
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

TEST_F(SiteTest, OutageOfEachKindBetweenAnswersAsUsual) {
  constexpr int kOutageS = 1;
  struct Case {
    site::Trouble kind;
    std::optional<int> retryAfter;
    int status;                                    // of the answers during the outage; 0: none
    std::vector<std::vector<std::string>> logged;  // any of these
  };
  // One log line per request, with its fault last: two normal fetches, the outage fetch, the held
  // connection's request if it is logged, and the fetch after the outage.
  const std::vector<std::string> oneInOutage = {"-", "-", "outage", "-"};
  const std::vector<std::string> twoInOutage = {"-", "-", "outage", "outage", "-"};
  const Case cases[] = {
      // The connection held from before the outage ends unanswered; its
      // request reaches the site only if it came before the site ended the
      // connection.
      {site::Trouble::Refuse, {}, 0, {oneInOutage, twoInOutage}},
      {site::Trouble::Unavailable, {}, 503, {twoInOutage}},
      {site::Trouble::Unavailable, 7, 503, {twoInOutage}},
      {site::Trouble::Blocked, {}, 200, {twoInOutage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " retry-after "
                                      << c.retryAfter.value_or(-1));
    const std::string log = testing_support::freshTempPath("outage.log");
    // outageAt = 2 starts the outage after two requests, so the third request, the fetch at
    // "during", falls inside it.
    startSite({.retryAfterS = c.retryAfter, .outageAt = 2, .outageS = kOutageS, .outageKind = c.kind, .logPath = log});
    const std::string address = "http://" + searchHost() + "/search?wd=abc";
    EXPECT_NE(textBetween(fetch(address), "s-", "."), "");
    // The connection is opened before the outage starts but sends its request only during it.
    const int held = connectTo(site_->port());
    ASSERT_GE(held, 0);
    // The 30 s receive timeout keeps recv from blocking forever if the site never answers.
    const timeval guard{.tv_sec = 30, .tv_usec = 0};
    ::setsockopt(held, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    EXPECT_NE(textBetween(fetch(address), "s-", "."), "");

    net::FetchReport report;
    const std::string during = net::pageText(net::fetchPage(address, {.timeoutSeconds = 10, .reportOut = &report}));
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(textBetween(during, "s-", "."), "");
    if (c.kind == site::Trouble::Unavailable) {
      EXPECT_EQ(report.retryAfterSeconds, c.retryAfter.value_or(kOutageS));
    }
    // Only a blocked outage serves the 访问验证 wall, and it does so with status 200.
    EXPECT_EQ(net::findText(during, "访问验证"_gbk) > 0, c.kind == site::Trouble::Blocked);

    const std::string request = "GET /search?wd=abc HTTP/1.1\r\nHost: " + searchHost() + "\r\n\r\n";
    ::send(held, request.data(), request.size(), MSG_NOSIGNAL);
    char answer[4096];
    const ssize_t received = ::recv(held, answer, sizeof answer, 0);
    // For refuse, the held connection ends with EOF or a reset, and new connections are refused
    // while the outage lasts.
    if (c.status == 0) {
      EXPECT_TRUE(received == 0 || (received < 0 && errno == ECONNRESET)) << received << " errno " << errno;
      const int refused = connectTo(site_->port());
      EXPECT_TRUE(refused < 0 && errno == ECONNREFUSED) << "errno " << errno;
    } else {
      EXPECT_TRUE(std::string_view(answer, std::max<ssize_t>(received, 0))
                      .starts_with("HTTP/1.1 " + std::to_string(c.status) + " "));
    }
    ::close(held);

    // Waits out the outage, counted from the end of the request that was answered during it.
    std::this_thread::sleep_until(begun + std::chrono::seconds(kOutageS));
    // Kind refuse listens again a moment after the outage's end.
    EXPECT_TRUE(testing_support::waitFor([this] {
      const int fd = connectTo(site_->port());
      return fd >= 0 && ::close(fd) == 0;
    }));
    EXPECT_NE(textBetween(fetch(address), "s-", "."), "");

    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> faults;
    // The fault is the last tab-separated field of each log line.
    for (std::string line; std::getline(in, line);) faults.push_back(line.substr(line.rfind('\t') + 1));
    // Any one of the listed sequences is accepted, since for refuse the held request may or may
    // not be logged.
    EXPECT_NE(std::find(c.logged.begin(), c.logged.end(), faults), c.logged.end()) << ::testing::PrintToString(faults);
  }
}

// Each phase changes only its own host's answers, from its moment on: a
// number of requests, or the first contact page. The phases here last longer
// than any test, so that no step depends on how fast the machine is.
TEST_F(SiteTest, PhasesChangeTheAnswersOfTheirHostsAlone) {
  const site::Catalogue catalogue(1, {{"阀门", 80}}, {});
  // The catalogue is built with the same count as the site so the test knows a real shop ID and
  // the token.
  const std::string id = catalogue.page("阀门", {}, 1).front().company.id;
  const std::string token = *catalogue.tokenOf("阀门");
  enum class Ask { Probe, Listing, Contact };
  enum class Got { Page, Redesigned, Busy, Wall, Unavailable, TooMany, Nothing };
  struct Step {
    Ask ask;
    Got got;
    int retryAfter = 0;
  };
  struct Case {
    std::vector<const char*> phases;
    std::vector<Step> steps;
  };
  // A step's retryAfter is the retry-after header expected in seconds, and 0 means none; a bare
  // 429 is expected to carry 2. In the last case block starts at once on both hosts, and the
  // shops' 503 starts one request later. The first contact is walled, the second gets the
  // first-listed 503, and the probe is walled because the 503 covers only the shops.
  const Case cases[] = {
      {{"from=requests+1,for=600,what=503:9,host=search"},
       {{Ask::Probe, Got::Page},
        {Ask::Probe, Got::Unavailable, 9},
        {Ask::Contact, Got::Page},
        {Ask::Listing, Got::Unavailable, 9}}},
      {{"from=contact+0,for=600,what=refuse,host=shops"},
       {{Ask::Probe, Got::Page},
        {Ask::Contact, Got::Nothing},
        {Ask::Listing, Got::Page},
        {Ask::Contact, Got::Nothing}}},
      {{"from=requests+0,for=600,what=429"}, {{Ask::Probe, Got::TooMany, 2}, {Ask::Contact, Got::TooMany, 2}}},
      {{"from=requests+1,for=600,what=block,host=shops"},
       {{Ask::Contact, Got::Page}, {Ask::Contact, Got::Wall}, {Ask::Probe, Got::Page}}},
      {{"from=contact+0,what=busy"},
       {{Ask::Probe, Got::Page}, {Ask::Contact, Got::Page}, {Ask::Probe, Got::Busy}, {Ask::Listing, Got::Busy}}},
      {{"from=requests+2,what=redesign:listing"},
       {{Ask::Listing, Got::Page},
        {Ask::Probe, Got::Page},
        {Ask::Listing, Got::Redesigned},
        {Ask::Probe, Got::Page},
        {Ask::Contact, Got::Page}}},
      // Of two outages at once the first listed answers.
      {{"from=requests+1,for=600,what=503:4,host=shops", "from=requests+0,for=600,what=block"},
       {{Ask::Contact, Got::Wall}, {Ask::Contact, Got::Unavailable, 4}, {Ask::Probe, Got::Wall}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phases.front());
    site::SiteOptions options{.pinnedCounts = {{"阀门", 80}}};
    for (const char* text : c.phases) {
      std::string error;
      // Every phase text in these cases parses, as SitePhases shows for the same forms.
      options.phases.push_back(*site::parsePhase(text, error));
    }
    startSite(options);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& step = c.steps[k];
      const Answer got = answer(step.ask == Ask::Probe     ? probeAddress()
                                : step.ask == Ask::Listing ? slugAddress(token, {}) + "&page=1"
                                                           : contactAddress(id));
      // Each kind of page is told by one marker: 经营模式 for the probe, the count span for a listing
      // and 联系方式 for a contact page.
      const char* key = step.ask == Ask::Probe ? "经营模式" : step.ask == Ask::Listing ? "共找到<span>" : "联系方式";
      const bool page = net::findText(got.page, utf8ToGbk(key)) > 0;
      // The order matters: no answer, then 503 and 429, then any other non-200 status as nothing.
      // A 200 page is read as the wall, then busy, then a normal page by its key, and otherwise as
      // redesigned.
      const Got seen = got.status == 0                               ? Got::Nothing
                       : got.status == 503                           ? Got::Unavailable
                       : got.status == 429                           ? Got::TooMany
                       : got.status != 200                           ? Got::Nothing
                       : net::findText(got.page, "访问验证"_gbk) > 0 ? Got::Wall
                       : net::findText(got.page, "系统繁忙"_gbk) > 0 ? Got::Busy
                       : page                                        ? Got::Page
                                                                     : Got::Redesigned;
      EXPECT_EQ(seen, step.got) << "step " << k;
      EXPECT_EQ(got.retryAfter, step.retryAfter) << "step " << k;
      if (step.got == Got::Nothing) {
        EXPECT_EQ(got.page, "") << "step " << k;
      }
    }
  }
}

// Phases repeat: each outage ends by itself and the next one comes, also one
// that takes the whole server away twice.
TEST_F(SiteTest, PhasesRepeat) {
  for (const char* what : {"503", "refuse"}) {
    SCOPED_TRACE(what);
    site::SiteOptions options;
    for (const char* from : {"requests+1", "requests+3"}) {
      std::string error;
      // Both phases last 0.3 s. One starts after 1 request and one after 3, so the five probes
      // alternate between normal and outage.
      options.phases.push_back(*site::parsePhase(std::string("from=") + from + ",for=0.3,what=" + what, error));
    }
    const std::string log = testing_support::freshTempPath("phases.log");
    options.logPath = log;
    startSite(options);
    // A refuse outage gives no HTTP answer, so its status reads as 0.
    const int outage = std::string_view(what) == "503" ? 503 : 0;
    for (const int expected : {200, outage, 200, outage, 200}) {
      EXPECT_EQ(answer(probeAddress()).status, expected);
      if (expected == 200) continue;
      // The 400 ms sleep is longer than the 0.3 s outage, so the next probe falls after it.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      // Kind refuse listens again a moment after the outage's end.
      EXPECT_TRUE(testing_support::waitFor([this] {
        const int fd = connectTo(site_->port());
        return fd >= 0 && ::close(fd) == 0;
      }));
    }
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> faults;
    for (std::string line; std::getline(in, line);) faults.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(faults, (std::vector<std::string>{"-", "outage", "-", "outage", "-"}));
  }
}

// Closed shops, chosen by company ID, answer as a closed shop every time,
// and the dump names them.
TEST_F(SiteTest, ClosedShopsAreClosedEveryTimeAndTheDumpSaysWhich) {
  // The site and the dump program are given the same closed rate, so the dump's closed column must
  // agree with what the site serves.
  startSite({.pinnedCounts = {{"阀门", 200}}, .dead = {.closedRate = 0.1}});
  const std::vector<std::string> lines = siteProgramLines("--dump 阀门 --results 阀门=200 --closed-rate 0.1");
  // The dump prints a header line plus one line per listing: 201 lines for 200 results.
  ASSERT_EQ(lines.size(), 201U);
  int closed = 0;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    // The ID is the second CSV field. The search for the next comma starts at index 2, which works
    // because the page numbers here (1 to 5) are one digit long and the first comma sits at index
    // 1.
    const std::string id = lines[n].substr(lines[n].find(',') + 1, lines[n].find(',', 2) - lines[n].find(',') - 1);
    const bool dumpedClosed = lines[n].ends_with(",closed\n");
    EXPECT_TRUE(dumpedClosed || lines[n].ends_with(",\n")) << lines[n];
    closed += dumpedClosed ? 1 : 0;
    // Closed shops are asked twice to show that the answer does not change, and live shops are
    // asked once.
    for (int i = 0; i < 2; ++i) {
      const Answer got = answer(contactAddress(id));
      EXPECT_EQ(got.status, 200);
      EXPECT_EQ(net::findText(got.page, "该店铺已关闭"_gbk) > 0, dumpedClosed) << id;
      EXPECT_EQ(net::findText(got.page, "联系方式"_gbk) > 0, !dumpedClosed) << id;
      if (!dumpedClosed) break;
    }
  }
  // A rate of 0.1 over 200 shops gives about 20 closed, within the bounds 5 and 40.
  EXPECT_GT(closed, 5);
  EXPECT_LT(closed, 40);
}

TEST(SiteProgram, ListensAndDumps) {
  const std::string text = siteProgram("--dump 阀门 --results 阀门=41 --is-v 1");
  const site::Catalogue catalogue(1, {{"阀门", 41}}, {});
  const int verified = catalogue.resultCount("阀门", {.isV = "1"});
  // --is-v 1 keeps only verified listings, and the header adds one line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), verified + 1);
  // Without dead options the header has no dead column.
  EXPECT_TRUE(text.starts_with("page,id,name,person,mobile,telephone,fax,email,qq,address\n1,"));
}

// With dead addresses the dump says which listings stand on a dead page or
// have a dead shop, as the site answers them.
TEST(SiteProgram, DumpsWhatIsDead) {
  const site::Catalogue catalogue(1, {{"阀门", 120}}, {});
  const std::string shop = catalogue.page("阀门", {}, 1).at(0).company.id;
  const std::vector<std::string> lines =
      siteProgramLines("--dump 阀门 --results 阀门=120 --dead-page 2 --dead-shop " + shop + "=closed");
  // Header plus 120 listings, with the dead column added because dead options were given.
  ASSERT_EQ(lines.size(), 121U);
  EXPECT_EQ(lines[0], "page,id,name,person,mobile,telephone,fax,email,qq,address,dead\n");
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // Every listing on page 2 is marked page, the closed shop on page 1 is marked shop, and all
    // others leave the column empty.
    const std::string expected = line.starts_with("2,")                ? ",page\n"
                                 : line.starts_with("1," + shop + ",") ? ",shop\n"
                                                                       : ",\n";
    EXPECT_TRUE(line.ends_with(expected)) << line;
  }
  // The help text must document each dead-address option with its argument.
  const std::string text = siteProgram("--help");
  for (const char* option : {"--dead-rate P", "--dead-kind KIND", "--dead-page N", "--dead-shop ID"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
