// directory-site: the stand-in for the directory site, on 127.0.0.1.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "server.h"

namespace {

// Printed unchanged by --help and -h. Nothing ties this text to the parsing loop in main, so any
// option added or changed there has to be changed here too.
constexpr const char* kHelp = R"(usage: directory-site [options]

Serves the directory site on 127.0.0.1: the company search on any Host
(search.localhost:PORT) and every company's shop on ID.shop.localhost:PORT.
The first line on stdout is "listening on 127.0.0.1:PORT".

Pages (UTF-8):
  /search?wd=KEYWORD            keyword probe: the token after the first "s-",
                                the main-industry block and its cateid links;
                                wd may be percent-encoded UTF-8 or raw GBK
  /s-TOKEN.html?province=&city=&busmode=&is_v=&employ=&annulsale=&cateid=[&page=N]
                                result count "共找到<span>N</span>条" and listing
                                form 1 (first half of page N's listings)
  /search-s?page=N&wd=&province=&city=&busmode=&is_v=&employ=&annulsale=&cateid=&goldkwd=
                                listing form 2 (the rest of page N's listings)
  http://ID.shop.localhost:PORT/contact.html
                                a company's contact page
  /__control?busy=1|0           switches busy mode ("系统繁忙" on every search page)
A redesigned page (--redesign, --phase) holds the same under other markers.
Pages hold 40 listings; page 0 is the first page, like page 1. Unknown paths
and unknown shop IDs get 404. The search host sets a session cookie "sid".

Options:
  --port N             port to listen on, 0 for any free port (default 18080)
  --seed N             the catalogue (default 1)
  --results KEYWORD=N  pins the number of listings of KEYWORD (repeatable)
  --no-token KEYWORD   the probe page of KEYWORD holds no token (repeatable)
  --latency-ms N       delay before each answer
  --jitter-ms N        up to N more milliseconds of delay, at random
  --busy               start in busy mode
  --fail-rate P        share of answers that fail: connection closed before the
                       body, HTTP 500, truncated body or invalid UTF-8 garbage
  --stall-rate P       share of answers never sent until the client gives up
  --block-rate P       share of answers that are a verification page ("访问验证",
                       status 200, none of the markers of the site's pages)
  --connect-ms N       delay of the first answer on each new connection (the
                       handshake of a real network); a connection quiet for 10 s
                       counts as new
  --guard-rps N        each client (by address) may make N requests in a window
                       of one second that opens with its first request; every
                       request beyond them in that window is answered "429 Too
                       Many Requests" with "Retry-After: 2" (or --retry-after)
                       and does not count
  --outage-s S         an outage of S seconds on both hosts, from the first
                       request after the N-th of --outage-at (every request but
                       /__control counts); the same as --phase
                       from=requests+N,for=S,what=KIND
  --outage-at N        requests served before the outage (default 0)
  --outage-kind KIND   what clients meet during the outage (default refuse):
                       refuse, 503 or block, as the kinds of --phase
  --phase SPEC         a phase of trouble (repeatable; phases may overlap and
                       repeat). SPEC is KEY=VALUE,... with the keys:
                       from=ANCHOR  when it begins (default start+0):
                         start+S     S seconds after the first request of
                                     any kind (S alone says the same)
                         contact+S   S seconds after the first request of a
                                     contact page
                         requests+N  with the first request after the N-th
                                     (every request but /__control counts)
                       for=S        how long it lasts, in seconds (fractions
                                    allowed); busy and redesign without it
                                    last until the site stops
                       what=KIND    what clients meet meanwhile:
                         refuse      no answer: on both hosts the site stops
                                     listening and ends every open connection
                                     without an answer, so that connections
                                     are refused, and listens again on the same
                                     port when the phase ends; on one host its
                                     requests' connections end unanswered
                         503[:N]     "503 Service Unavailable" with a
                                     Retry-After of N, else of --retry-after,
                                     else of the seconds the phase has left
                                     (rounded up)
                         429[:N]     "429 Too Many Requests" with a Retry-After
                                     of N, else of --retry-after, else 2
                         block       the verification page of --block-rate
                         busy        "系统繁忙" on every search page, as
                                     /__control?busy=1
                         redesign:PAGE
                                     PAGE (probe, listing or contact) as
                                     --redesign serves it
                       host=HOSTS   search, shops or both (default): whose
                                    answers change; busy and redesign take the
                                    host of their pages
                       Of outages that hold a host at once, the first given
                       answers.
                       e.g. two outages of the shops 20 s apart during the
                       contact pages:
                         --phase from=contact+2,for=8,what=refuse,host=shops
                         --phase from=contact+22,for=8,what=refuse,host=shops
  --redesign PAGE      serves PAGE (probe, listing or contact) redesigned, from
                       the start (repeatable): the same content under other
                       markers, none of those the program reads by, as a site
                       that changed its pages (the probe page without
                       "经营模式", "主营行业" and its "s-" links; the result
                       pages without "共找到<span>", "执照已审核", "我是供应商",
                       "商铺成长等级" and the second form's list; the contact
                       page without "联系方式" and its labels). Still a page
                       of status 200, and neither the verification page nor a
                       busy or closed one. --dump is unchanged.
  --retry-after S      the Retry-After of the 503 and 429 answers of outages
                       and phases that name none, and of the 429 answers of
                       --guard-rps
  --stall-ms N         how long a stalled answer waits (default 120000, longer
                       than any client limit); each holds one of the server's
                       400 threads meanwhile
  --dead-rate P        share of result pages and of contact pages that always
                       fail, chosen by the address (a result page by its
                       search and number, both forms together; a contact page
                       by its company), as a closed shop or a broken page of a
                       real directory; the first page of a search, asked
                       without a number, always answers
  --dead-kind KIND     how a dead address fails, every time (default 500):
                         500     "500 Internal Server Error"
                         stall   nothing for --stall-ms, then the connection
                                 closes without the body
                         closed  a page of status 200 with none of the
                                 markers of the site's pages ("该店铺已关闭")
                         404     "404 Not Found"
  --closed-rate P      share of the shops, chosen by company ID, that are
                       closed: their contact page is the page of --dead-kind
                       closed ("该店铺已关闭", status 200)
  --dead-page N        result page N (1 and up) of every search is dead, in
                       both forms, as --dead-kind says
  --dead-shop ID[=KIND]
                       the contact page of company ID is dead, as KIND says
                       (default --dead-kind) (repeatable)
  --log FILE           one line per request: Host, target as received, Cookie,
                       injected fault ("-" for none, "outage" for the answer of
                       an outage, "dead", "busy" for the busy page, "redesign"
                       for a redesigned page), separated by tabs
  --dump KEYWORD       print the ground truth of a search as UTF-8 CSV and exit:
                       page,id,name,person,mobile,telephone,fax,email,qq,address
                       one line per listing in page order; the name without
                       <em> and spaces, the contact values without spaces and
                       CR LF, and the character references that a few names
                       ("&amp;") and addresses ("&#21495;") hold decoded;
                       the rare characters GBK lacks (𠮷, 𬌗) that about one
                       name and one person in a hundred hold, as written.
                       Narrow it with --province --city --busmode
                       --is-v --employ --annulsale --cateid. With dead
                       addresses (--dead-rate, --dead-page, --dead-shop,
                       --closed-rate) an eleventh column "dead" says "page"
                       for a listing on a dead result page, "closed" for one
                       whose shop is closed by --closed-rate, "shop" for one
                       whose contact page is dead otherwise, and nothing for
                       the rest.
  --help               this text
)";

// Reports a bad command line on stderr and ends the process with status 2, apart from the 1 that
// main returns when serving stops. Because it is [[noreturn]], number, share and value can call it
// in place of returning a value.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "directory-site: " << message << "\n(see --help)\n";
  std::exit(2);
}

// Parses a whole decimal integer in [min, max], or fails naming the option. strtoll stops at the
// first non-digit, so *end must be the terminator: "12x" and "" are rejected, while leading blanks
// and a sign pass. A value beyond long long saturates and then fails the range test, since every
// max used here is smaller; for example, --port 70000 fails against 65535.
long long number(std::string_view option, const std::string& text, long long min, long long max) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < min || value > max)
    fail(std::string(option) + ": not a number in range: " + text);
  return value;
}

// Parses a share from 0 to 1 inclusive. The test is written negated, as !(value >= 0 && value <=
// 1), so that a NaN (which strtod accepts from "nan") fails as well. "0.25" passes; "1.5" and
// "25%" fail.
double share(std::string_view option, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= 0.0 && value <= 1.0))
    fail(std::string(option) + ": not a share from 0 to 1: " + text);
  return value;
}

// Quotes a CSV field only when it holds a comma, quote, CR or LF, and doubles each inner quote.
// For example, a"b,c is written as "a""b,c" inside outer quotes, while plain text passes through
// unchanged.
std::string csvCell(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Prints the ground truth of one search: every listing of every page from 1 to the last, in page
// order, with the contact values as extracted from each company's contact data.
void dump(const site::Catalogue& catalogue, const std::string& keyword, const site::Criteria& criteria,
          const site::DeadAddresses& dead) {
  // The dead column appears only when some dead address is configured. This is the same test each
  // row uses, so the header and every row have the same number of columns.
  std::cout << "page,id,name,person,mobile,telephone,fax,email,qq,address" << (dead.any() ? ",dead" : "") << "\n";
  const int count = catalogue.resultCount(keyword, criteria);
  // Rounds up. With kPerPage at 40, as the help states, 81 results give (81 + 39) / 40 = 3 pages,
  // and 0 results give no pages, so only the header is printed.
  const int pages = (count + site::Catalogue::kPerPage - 1) / site::Catalogue::kPerPage;
  for (int page = 1; page <= pages; ++page) {
    for (const site::Listing& listing : catalogue.page(keyword, criteria, page)) {
      const site::Contact c = site::extracted(listing.company.contact);
      std::cout << page << ',' << csvCell(listing.company.id) << ',' << csvCell(site::shownName(listing.html));
      for (const std::string* value : {&c.person, &c.mobile, &c.telephone, &c.fax, &c.email, &c.qq, &c.address}) {
        std::cout << ',' << csvCell(*value);
      }
      if (dead.any()) {
        const std::string& id = listing.company.id;
        // One label per row, and the first match wins: a dead result page, then a shop closed by
        // --closed-rate, then any other dead contact page. closedShop must be asked before ofShop,
        // because ofShop also returns Closed for those shops and would label them "shop".
        std::cout << (dead.ofPage(keyword, criteria, page) ? ",page"
                      : dead.closedShop(id)                ? ",closed"
                      : dead.ofShop(id)                    ? ",shop"
                                                           : ",");
      }
      std::cout << '\n';
    }
  }
}

}  // namespace

// Parses every option into SiteOptions in one pass and checks the combinations that only make
// sense together. It then either prints --dump and exits 0, or binds the port, prints the
// listening line and serves. It returns 1 when the site stopped listening.
int main(int argc, char* argv[]) {
  site::SiteOptions options;
  int port = 18080;
  std::optional<std::string> dumpKeyword;
  // Records that --outage-kind was given, because the value of outageKind alone cannot show that.
  // A kind given without --outage-s is then rejected after the loop.
  bool outageKindGiven = false;
  // Shops whose kind is --dead-kind, which may come later.
  std::vector<std::pair<std::string, std::optional<site::DeadKind>>> deadShops;
  site::Criteria criteria;
  // The seven filter options, each writing straight into criteria. criteria goes only to dump, so
  // these options narrow --dump and leave the served site unchanged.
  const std::pair<const char*, std::string*> criteriaOptions[] = {
      {"--province", &criteria.province}, {"--city", &criteria.city},     {"--busmode", &criteria.busmode},
      {"--is-v", &criteria.isV},          {"--employ", &criteria.employ}, {"--annulsale", &criteria.annulsale},
      {"--cateid", &criteria.cateid}};

  // Options are read in order, and a later option overwrites an earlier one of the same name. The
  // exceptions accumulate instead: --no-token, --phase, --redesign, --dead-shop, and --results per
  // keyword.
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Takes the next argument as this option's value and moves i past it, so the value is never
    // read again as an option. A value that begins with "--" is still taken as the value; with no
    // argument left, the option fails.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(std::string(option) + " needs a value");
      return argv[++i];
    };
    if (option == "--help" || option == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (option == "--port") {
      port = static_cast<int>(number(option, value(), 0, 65535));
    } else if (option == "--seed") {
      // Capped at 2^62, well inside long long, before the cast to the unsigned seed.
      options.seed = static_cast<std::uint64_t>(number(option, value(), 0, 1LL << 62));
    } else if (option == "--results") {
      const std::string pin = value();
      // rfind splits at the last '=', so a keyword may itself hold '=': "a=b=5" pins keyword "a=b"
      // to 5. "=5" is rejected by equals == 0, and a missing or non-numeric count fails in number.
      const std::size_t equals = pin.rfind('=');
      if (equals == std::string::npos || equals == 0) fail("--results takes KEYWORD=N");
      options.pinnedCounts[pin.substr(0, equals)] =
          static_cast<int>(number(option, pin.substr(equals + 1), 0, 1'000'000));
    } else if (option == "--no-token") {
      options.withoutToken.insert(value());
    } else if (option == "--latency-ms") {
      options.latencyMs = static_cast<int>(number(option, value(), 0, 600'000));
    } else if (option == "--jitter-ms") {
      options.jitterMs = static_cast<int>(number(option, value(), 0, 600'000));
    } else if (option == "--busy") {
      options.busy = true;
    } else if (option == "--connect-ms") {
      options.connectMs = static_cast<int>(number(option, value(), 0, 60'000));
    } else if (option == "--guard-rps") {
      options.guardRps = static_cast<int>(number(option, value(), 0, 1'000'000));
    } else if (option == "--retry-after") {
      options.retryAfterS = static_cast<int>(number(option, value(), 0, 86'400));
    } else if (option == "--outage-at") {
      options.outageAt = static_cast<int>(number(option, value(), 0, 1'000'000'000));
    } else if (option == "--outage-s") {
      // The minimum is 1, so that 0 keeps meaning "no outage" in the check after the loop.
      options.outageS = static_cast<int>(number(option, value(), 1, 86'400));
    } else if (option == "--outage-kind") {
      const std::string kind = value();
      if (kind == "refuse") {
        options.outageKind = site::Trouble::Refuse;
      } else if (kind == "503") {
        options.outageKind = site::Trouble::Unavailable;
      } else if (kind == "block") {
        options.outageKind = site::Trouble::Blocked;
      } else {
        fail("--outage-kind takes refuse, 503 or block: " + kind);
      }
      outageKindGiven = true;
    } else if (option == "--phase") {
      std::string error;
      // parsePhase gives its reason through error, which is shown only when it returns nothing.
      const std::optional<site::Phase> phase = site::parsePhase(value(), error);
      if (!phase) fail("--phase: " + error);
      options.phases.push_back(*phase);
    } else if (option == "--redesign") {
      const std::string page = value();
      const std::optional<site::PageKind> kind = site::pageKindNamed(page);
      if (!kind) fail("--redesign takes probe, listing or contact: " + page);
      options.redesigned.insert(*kind);
    } else if (option == "--closed-rate") {
      options.dead.closedRate = share(option, value());
    } else if (option == "--block-rate") {
      options.blockRate = share(option, value());
    } else if (option == "--fail-rate") {
      options.failRate = share(option, value());
    } else if (option == "--stall-rate") {
      options.stallRate = share(option, value());
    } else if (option == "--stall-ms") {
      options.stallMs = static_cast<int>(number(option, value(), 0, 3'600'000));
    } else if (option == "--dead-rate") {
      options.dead.rate = share(option, value());
    } else if (option == "--dead-kind") {
      const std::string kind = value();
      const std::optional<site::DeadKind> dead = site::deadKindNamed(kind);
      if (!dead) fail("--dead-kind takes 500, stall, closed or 404: " + kind);
      options.dead.kind = *dead;
    } else if (option == "--dead-page") {
      // The minimum is 1 because DeadAddresses::page uses 0 to mean that no page is dead.
      options.dead.page = static_cast<int>(number(option, value(), 1, 1'000'000));
    } else if (option == "--dead-shop") {
      const std::string shop = value();
      // find takes the first '=', so the ID is everything before it and the kind everything after.
      // "abc=404" gives shop abc of kind NotFound, and "abc" alone has no kind yet. An empty
      // argument, or one starting with '=', is rejected.
      const std::size_t equals = shop.find('=');
      if (equals == 0 || shop.empty()) fail("--dead-shop takes ID or ID=KIND");
      std::optional<site::DeadKind> kind;
      if (equals != std::string::npos) {
        kind = site::deadKindNamed(shop.substr(equals + 1));
        if (!kind) fail("--dead-shop: a kind is 500, stall, closed or 404: " + shop);
      }
      // With no '=', equals is npos and substr takes the whole text as the ID.
      deadShops.emplace_back(shop.substr(0, equals), kind);
    } else if (option == "--log") {
      options.logPath = value();
    } else if (option == "--dump") {
      dumpKeyword = value();
    } else {
      // Anything else must be one of the criteria options. Each name is compared, and a match
      // takes the next argument as its value.
      bool known = false;
      for (const auto& [name, target] : criteriaOptions) {
        if (option == name) {
          *target = value();
          known = true;
        }
      }
      if (!known) fail("unknown option " + std::string(option));
    }
  }
  // The three random faults are shares of the same answers, so together they may cover at most all
  // of them. For example, 0.5, 0.25 and 0.25 pass, while 0.5, 0.3 and 0.3 fail.
  if (options.failRate + options.stallRate + options.blockRate > 1.0) {
    fail("--fail-rate, --stall-rate and --block-rate add up to more than 1");
  }
  // --outage-at or --outage-kind alone describes no outage, so either one without a length is an
  // error rather than being ignored.
  if (options.outageS == 0 && (options.outageAt > 0 || outageKindGiven)) fail("an outage needs --outage-s");
  // Kinds are resolved only after the loop, so "--dead-shop X --dead-kind stall" gives X the kind
  // stall. A shop without its own kind takes the last --dead-kind given, wherever it stands.
  for (const auto& [id, kind] : deadShops) options.dead.shops.emplace_back(id, kind.value_or(options.dead.kind));

  // --dump builds only the catalogue from the seed, pins and token list, and never opens a port.
  // It has to run here, before options is moved into DirectorySite.
  if (dumpKeyword) {
    const site::Catalogue catalogue(options.seed, options.pinnedCounts, options.withoutToken);
    dump(catalogue, *dumpKeyword, criteria, options.dead);
    return 0;
  }

  // options is moved from here on and must not be read again. bind signals failure with a negative
  // value.
  site::DirectorySite site(std::move(options));
  if (site.bind(port) < 0) fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  // std::endl flushes stdout, so a parent process sees this line at once. With --port 0, this line
  // is the only place the chosen free port is printed.
  std::cout << "listening on 127.0.0.1:" << site.port() << std::endl;
  // Ignoring SIGPIPE keeps a write to a connection the client has already closed from ending the
  // whole process; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  // serve returning true is a normal stop. Otherwise the site stopped listening, which is reported
  // on stderr with status 1.
  if (site.serve()) return 0;
  std::cerr << "directory-site: stopped listening on 127.0.0.1:" << site.port() << "\n";
  return 1;
}
