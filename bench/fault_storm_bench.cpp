// Storms against a faulty stand-in site; one storm per process, so that a
// crash or a hang of the program shows as this process failing or being killed.
//   fault-storm-bench harvest RETRIES SEED CSV [STALL-RATE]
//       one whole harvest, probe to export into CSV, with the program's tries
//       of failed pages (RETRIES 1) or none (0); prints "ROWS WRONG MISSING
//       TRUTH MS RESTARTS LOST-CELLS CELLS MISSING-CELLS": rows whose cells
//       are not the site's for their ID, IDs of the site's missing from the
//       file, the presses again after a failed start, the contact cells the
//       site holds for the exported companies that the file leaves empty, and
//       those it holds for the missing companies.
//   fault-storm-bench outage KIND RUN SECONDS SEED CSV
//       one whole harvest against a site that answers as usual but for an
//       outage of SECONDS of KIND (refuse, 503 or block) in the middle of RUN
//       (company or contact); pressed once, whatever happens; prints as harvest.
//   fault-storm-bench dead KIND RATE PAGE TASKS SEED CSV
//       one whole harvest against a site that answers as usual but for its
//       dead addresses: a share RATE of result pages and shops, and result
//       page PAGE (0: none) of every search, failing as KIND says (500,
//       stall, closed or 404); TASKS 1 is a single search, 2 a queue of two
//       tasks. Pressed once, whatever happens; prints "ENDED ROWS WRONG
//       MISSING LIVE MS LOST-CELLS CELLS MISSING-CELLS": whether it ended by
//       itself with its export, then as harvest, counting only the companies
//       with a listing on a live page and the contact cells of live shops.
//   fault-storm-bench scenarios [short]
//       the names of the scenarios, one a line; with short, those of --short.
//   fault-storm-bench scenario NAME SEED CSV
//       one whole harvest against a site that answers as usual but for the
//       trouble scenario NAME scripts (kScenarios), pressed once; the site's
//       log goes to CSV.log. Prints "ENDED TOLD ROWS WRONG MISSING LIVE MS
//       LOST-CELLS CELLS MISSING-CELLS": whether it ended by itself (with its
//       export, its end, or its message and the user's export), whether it
//       told what happened (on stderr what it did not), then as dead.
//   fault-storm-bench stops COUNT SEED
//       COUNT stops at random moments of company and contact runs, each
//       followed at once by a new run; after each stop and each finished run
//       every row is checked; prints "STOPS BAD-ROWS BAD-SERIALS".
//   fault-storm-bench close SEED CSV
//       a harvest exporting into CSV, and "×" at a random moment; prints the
//       milliseconds from the press to the end of the process as it ends.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "bench_system.h"
#include "catalogue.h"
#include "csv_text.h"
#include "file_bytes.h"
#include "platform/process.h"
#include "server.h"

namespace {

namespace window = platform::window;
using Clock = std::chrono::steady_clock;

constexpr const char* kKeyword = "轴承";
// The second task of a queue of dead-address harvests; each has half the listings.
constexpr const char* kSecondKeyword = "阀门";
constexpr int kListings = 400;
constexpr int kPages = (kListings + site::Catalogue::kPerPage - 1) / site::Catalogue::kPerPage;

site::DirectorySite& started(site::SiteOptions options) {
  auto* site = new site::DirectorySite(std::move(options));
  if (site->start(0) <= 0) {
    std::fprintf(stderr, "the site could not start\n");
    std::exit(2);
  }
  return *site;
}

site::DirectorySite& faultySite(std::uint64_t seed, double stallRate = 0.01) {
  return started({.seed = seed,
                  .pinnedCounts = {{kKeyword, kListings}},
                  .jitterMs = 30,
                  .failRate = 0.05,
                  .stallRate = stallRate,
                  .blockRate = 0.02,
                  .stallMs = 3'000});
}

site::DirectorySite& outageSite(std::uint64_t seed, site::Trouble kind, bool contactRun, int seconds) {
  // A harvest asks the keyword's probe and the status strip's, then two
  // requests a result page, then one a company (a few less: repeats).
  constexpr int kCompanyRun = 2 + 2 * kPages;
  return started({.seed = seed,
                  .pinnedCounts = {{kKeyword, kListings}},
                  .jitterMs = 30,
                  .outageAt = contactRun ? kCompanyRun + kListings / 2 : 2 + kPages,
                  .outageS = seconds,
                  .outageKind = kind});
}

site::DirectorySite& deadSite(std::uint64_t seed, site::DeadAddresses dead, bool queue) {
  const int listings = queue ? kListings / 2 : kListings;
  std::map<std::string, int> pins = {{kKeyword, listings}};
  if (queue) pins[kSecondKeyword] = listings;
  return started({.seed = seed, .pinnedCounts = pins, .jitterMs = 30, .stallMs = 3'000, .dead = std::move(dead)});
}

// Cells 2 to 9 (name to address) of every listing, by ID, as the site wrote
// them; with kept, only of listings on the pages it keeps.
std::map<std::string, std::vector<std::string>> truth(const site::Catalogue& catalogue, const char* keyword = kKeyword,
                                                      int listings = kListings,
                                                      const std::function<bool(int page)>& kept = {}) {
  std::map<std::string, std::vector<std::string>> rows;
  for (int page = 1; page <= (listings + site::Catalogue::kPerPage - 1) / site::Catalogue::kPerPage; ++page) {
    if (kept && !kept(page)) continue;
    for (const site::Listing& listing : catalogue.page(keyword, {}, page)) {
      const site::Contact c = site::extracted(listing.company.contact);
      rows[listing.company.id] = {
          site::shownName(listing.html), c.person, c.mobile, c.telephone, c.fax, c.email, c.qq, c.address};
    }
  }
  return rows;
}

// The whole system with the field rules that change values off, so that
// every cell can be compared with the site's own.
bench::BenchSystem& system(site::DirectorySite& site, bool retries) {
  auto* system = new bench::BenchSystem(std::to_string(site.port()), retries);
  system->setChecked(system->control("选择框_手机电话识别"), false);
  system->setChecked(system->control("选择框_手机号强过滤"), false);
  system->ui.userType(system->control("编辑框_超时"), "2");
  system->prepare(kKeyword, "15");
  return *system;
}

// What an export holds against the site's ground truth: its rows, rows whose
// cells are not the site's for their ID, the companies missing, the contact
// cells the site holds for the exported companies and those the file leaves
// empty, and those it holds for the missing companies. The cells of a dead
// shop count for nothing: its row only has to keep its company.
struct Checked {
  int rows = 0, wrong = 0, missing = 0, expected = 0, lostCells = 0, cells = 0, missingCells = 0;
};

Checked checkExport(const std::string& csv, const std::map<std::string, std::vector<std::string>>& expected,
                    const std::function<bool(const std::string& id)>& deadShop = {}) {
  const auto records = testing_support::readCsvText(platform::gbkToUtf8(testing_support::readFile(csv)));
  Checked checked;
  checked.rows = records.empty() ? 0 : static_cast<int>(records.size()) - 1;
  checked.expected = static_cast<int>(expected.size());
  std::set<std::string> seen;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& row = records[r];
    const auto found = row.size() == 10 ? expected.find(row[1]) : expected.end();
    // A row whose contact page failed every try says so after its serial, as
    // does a closed shop's.
    const bool serial =
        row[0] == std::to_string(r) || row[0] == std::to_string(r) + "失败" || row[0] == std::to_string(r) + "关闭";
    bool sound = found != expected.end() && serial && row[2] == found->second[0];
    const bool dead = found != expected.end() && deadShop && deadShop(row[1]);
    for (std::size_t c = 3; found != expected.end() && c < row.size(); ++c) {
      const std::string& held = found->second[c - 2];
      sound = sound && (row[c].empty() || row[c] == held);
      if (dead) continue;
      checked.cells += held.empty() ? 0 : 1;
      checked.lostCells += !held.empty() && row[c].empty() ? 1 : 0;
    }
    checked.wrong += sound ? 0 : 1;
    if (row.size() > 1) seen.insert(row[1]);
  }
  for (const auto& [id, held] : expected) {
    if (seen.contains(id)) continue;
    ++checked.missing;
    if (deadShop && deadShop(id)) continue;
    checked.missingCells +=
        static_cast<int>(std::count_if(held.begin() + 1, held.end(), [](const std::string& v) { return !v.empty(); }));
  }
  return checked;
}

// Without pressAgain, what one press gave is checked, however it ended: the
// harvest is over once the program has been at rest for longer than any pause
// of a run that waits for the site to come back. limitMs is the freeze guard:
// of the whole harvest, or without pressAgain, of the program's busy time.
constexpr long long kAtRestMs = 75'000;

int harvest(site::DirectorySite& site, bool retries, const std::string& csv, bool pressAgain, long long limitMs) {
  bench::BenchSystem& s = system(site, retries);
  s.driver.answerNext(window::Answer::Yes);
  s.driver.answerNextSave(csv);
  std::filesystem::remove(csv);
  const auto start = Clock::now();
  // When the keyword's probe or first page fails ("连接失败", or "没有采集结果"
  // from a page that was no page), the user presses the button again, as
  // anyone would; each press again counts.
  int presses = 0;
  auto busy = start;
  for (bool done = false; !done && (presses == 0 || pressAgain);) {
    const std::size_t asked = s.driver.messages.size();
    if (presses++ > 0) s.prepare(kKeyword, "15");
    s.ui.userClick(s.control("按钮_开始公司"));
    s.runTicking([&] {
      const bool atRest = s.state().Idle && s.harvester.Runs.writers() == 0;
      if (!atRest) busy = Clock::now();
      if (bench::millisSince(start) > limitMs && (pressAgain || !atRest)) {
        const app::RunState& st = s.state();
        std::fprintf(
            stderr,
            "stuck: idle %d pages %d results %d processed %d rows %d writers %d messages %zu saves %zu status %s\n",
            st.Idle.load(), st.PageCount.load(), st.ResultCount.load(), st.ProcessedCount.load(),
            s.main().Companies.rowCount(), s.harvester.Runs.writers(), s.driver.messages.size(),
            s.driver.saveDialogs.size(), platform::gbkToUtf8(s.ui.partText(s.control("状态条1"), 9)).c_str());
        for (const auto& m : s.driver.messages)
          std::fprintf(stderr, "message %s\n", platform::gbkToUtf8(m.text).c_str());
        for (int r = 0; r < s.main().Tasks.rowCount(); ++r)
          std::fprintf(stderr, "task %d %s\n", r,
                       platform::gbkToUtf8(s.main().Tasks.cellText(r, app::TaskTable::Status)).c_str());
        std::fflush(stderr);
        std::_Exit(3);
      }
      // The export is written on the last worker after the save dialog: the
      // file is there once it has been renamed into place.
      done = s.driver.saveDialogs.size() == 1 && s.state().Idle && std::filesystem::exists(csv);
      const bool failed =
          s.driver.messages.size() > asked && s.driver.messages.back().kind == window::MessageKind::Notice;
      return done || (failed && s.state().Idle) || (!pressAgain && bench::millisSince(busy) > kAtRestMs);
    });
  }
  // One that came to rest ended when it did.
  const auto end = !pressAgain && bench::millisSince(busy) > kAtRestMs ? busy : Clock::now();
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  const Checked checked = checkExport(csv, truth(site.catalogue()));
  std::printf("%d %d %d %d %lld %d %d %d %d\n", checked.rows, checked.wrong, checked.missing, checked.expected, ms,
              presses - 1, checked.lostCells, checked.cells, checked.missingCells);
  return 0;
}

// A dead-address harvest: pressed once, it must end by itself with its
// export, within limitMs; only the dead may be missing or marked failed.
int deadHarvest(site::DirectorySite& site, bool queue, const std::string& csv, long long limitMs) {
  bench::BenchSystem& s = system(site, true);
  s.driver.answerNext(window::Answer::Yes);
  s.driver.answerNextSave(csv);
  std::filesystem::remove(csv);
  const auto start = Clock::now();
  if (queue) {
    for (const char* keyword : {kKeyword, kSecondKeyword}) {
      s.prepare(keyword, "15");
      s.ui.userClick(s.control("按钮_加入任务"));
    }
    s.ui.userClick(s.control("按钮_开始全部任务"));
  } else {
    s.ui.userClick(s.control("按钮_开始公司"));
  }
  bool ended = false;
  s.runTicking([&] {
    ended = s.driver.saveDialogs.size() == 1 && s.state().Idle && std::filesystem::exists(csv);
    return ended || bench::millisSince(start) > limitMs;
  });
  const long long ms = bench::millisSince(start);
  if (!ended) {
    std::fprintf(stderr, "did not end: idle %d processed %d rows %d status %s\n", s.state().Idle.load(),
                 s.state().ProcessedCount.load(), s.main().Companies.rowCount(),
                 platform::gbkToUtf8(s.ui.partText(s.control("状态条1"), 9)).c_str());
  }
  const site::DeadAddresses& dead = site.options().dead;
  std::map<std::string, std::vector<std::string>> live;
  for (const char* keyword : queue ? std::vector{kKeyword, kSecondKeyword} : std::vector{kKeyword})
    live.merge(truth(site.catalogue(), keyword, queue ? kListings / 2 : kListings,
                     [&dead, keyword](int page) { return !dead.ofPage(keyword, {}, page); }));
  const Checked checked =
      checkExport(csv, live, [&dead](const std::string& id) { return dead.ofShop(id).has_value(); });
  std::printf("%d %d %d %d %d %lld %d %d %d\n", ended ? 1 : 0, checked.rows, checked.wrong, checked.missing,
              checked.expected, ms, checked.lostCells, checked.cells, checked.missingCells);
  return 0;
}

// The scenarios: whole harvests against a site that answers as usual but for
// the trouble each scripts in phases of the site's own. Each must end by
// itself, lose nothing beyond its dead and closed addresses, and tell what
// happened, in part 9 of the status bar or in a message.
enum class Kept {
  All,          // the companies of every live page
  ServedPages,  // those of the pages the site served readable, in both forms
  None          // none: the site never showed a page the program could read
};

struct Scenario {
  const char* name;
  bool quick = false;  // one of --short's
  int listings = kListings;
  int latencyMs = 0;
  double failRate = 0;
  double deadRate = 0;  // of result pages and shops, failing with 500
  double closedRate = 0;
  int deadShops = 0;  // shops of the first pages whose contact page fails with 500
  std::set<site::PageKind> redesigned;
  std::vector<const char*> phases;
  bool queue = false;             // two tasks of half the listings each
  bool withListing = false;       // 同时采集
  bool wall = false;              // verification pages come, and part 9 may say so
  const char* part9 = nullptr;    // what part 9 says at some moment
  const char* message = nullptr;  // what the harvest ends with, and its title
  const char* title = nullptr;
  Kept kept = Kept::All;
};

// Ten and more, each against a site of its own. A harvest of 400 listings
// reads its contact pages within seconds, so those that need a long contact
// run slow the site down.
const Scenario kScenarios[] = {
    {.name = "shop-outage-twice-in-contact-run",
     .latencyMs = 700,
     .phases = {"from=contact+2,for=8,what=refuse,host=shops", "from=contact+22,for=8,what=refuse,host=shops"},
     .part9 = "网站无响应，"},
    {.name = "busy-engine-in-contact-run-two-dead-shops", .deadShops = 2, .phases = {"from=contact+0,what=busy"}},
    {.name = "busy-engine-in-listing",
     .latencyMs = 100,
     .phases = {"from=requests+8,for=10,what=busy"},
     .part9 = "搜索引擎繁忙，"},
    {.name = "wall-in-contact-run-dead-addresses",
     .latencyMs = 100,
     .deadRate = 0.01,
     .phases = {"from=contact+0.5,for=15,what=block"},
     .wall = true,
     .part9 = "网站要求验证，"},
    {.name = "probe-redesigned",
     .redesigned = {site::PageKind::Probe},
     .message = "网站页面无法识别，可能已改版",
     .title = "连接",
     .kept = Kept::None},
    {.name = "listing-redesigned-from-first-page",
     .redesigned = {site::PageKind::Listing},
     .message = "网站页面无法识别，可能已改版",
     .title = "结果",
     .kept = Kept::None},
    {.name = "listing-redesigned-mid-run",
     .listings = 1200,
     .latencyMs = 100,
     .phases = {"from=requests+24,what=redesign:listing"},
     .message = "网站的结果页无法识别，可能已改版",
     .title = "结果",
     .kept = Kept::ServedPages},
    {.name = "contact-redesigned",
     .quick = true,
     .redesigned = {site::PageKind::Contact},
     .message = "网站的联系页无法识别，可能已改版",
     .title = "完成"},
    // A thousand listings, so that some of their shops are closed whatever the seed.
    {.name = "closed-shops-and-failures", .quick = true, .listings = 1000, .failRate = 0.05, .closedRate = 0.01},
    // The 15th request is the second task's first page: before it, the
    // strip's probe, the two tasks' probes, and the first task's first page
    // and its five pages in their two forms.
    {.name = "outage-as-queue-moves-on",
     .latencyMs = 50,
     .phases = {"from=requests+14,for=8,what=refuse"},
     .queue = true,
     .part9 = "网站无响应，"},
    // Fifteen workers ask for the first fifteen of thirty pages, then read
    // their contact pages: the search host's Retry-After comes from the 34th
    // request on, to the second fifteen pages.
    {.name = "long-retry-after-on-search-host",
     .listings = 1200,
     .latencyMs = 50,
     .phases = {"from=requests+33,for=10,what=503:30,host=search"},
     .withListing = true,
     .part9 = "网站要求等待"},
};

// Digits as "N", so that a countdown is one text.
std::string numbersAsN(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit || out.empty() || out.back() != 'N') out += digit ? 'N' : c;
  }
  return out;
}

std::vector<std::vector<std::string>> logFields(const std::string& log) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(testing_support::readFile(log));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (fields.size() == 4) lines.push_back(std::move(fields));
  }
  return lines;
}

// The result pages whose two forms the site served as they are (the log's
// "-"), by number.
std::set<int> servedPages(const std::string& log) {
  std::set<int> first, second;
  for (const auto& f : logFields(log)) {
    if (f[3] != "-") continue;
    const std::string& target = f[1];
    const std::size_t form2 = target.find("/search-s?page=");
    const std::size_t page = target.find("&page=");
    if (form2 != std::string::npos) {
      second.insert(std::atoi(target.c_str() + form2 + 15));
    } else if (target.find("/s-") != std::string::npos && page != std::string::npos) {
      first.insert(std::atoi(target.c_str() + page + 6));
    }
  }
  std::set<int> both;
  std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::inserter(both, both.end()));
  return both;
}

int scenarioHarvest(const Scenario& sc, std::uint64_t seed, const std::string& csv) {
  const int perTask = sc.queue ? sc.listings / 2 : sc.listings;
  std::map<std::string, int> pins = {{kKeyword, perTask}};
  if (sc.queue) pins[kSecondKeyword] = perTask;
  site::SiteOptions options{
      .seed = seed, .pinnedCounts = pins, .latencyMs = sc.latencyMs, .jitterMs = 30, .failRate = sc.failRate};
  options.stallMs = 3'000;
  options.redesigned = sc.redesigned;
  options.dead = {.rate = sc.deadRate, .closedRate = sc.closedRate};
  const site::Catalogue catalogue(seed, pins, {});
  for (int k = 0; k < sc.deadShops; ++k) {
    options.dead.shops.emplace_back(catalogue.page(kKeyword, {}, 2 + 3 * k).front().company.id,
                                    site::DeadKind::ServerError);
  }
  for (const char* text : sc.phases) {
    std::string error;
    const std::optional<site::Phase> phase = site::parsePhase(text, error);
    if (!phase) {
      std::fprintf(stderr, "%s: %s\n", text, error.c_str());
      return 2;
    }
    options.phases.push_back(*phase);
  }
  const std::string log = csv + ".log";
  std::filesystem::remove(testing_support::utf8Path(log));
  options.logPath = log;
  site::DirectorySite& site = started(std::move(options));
  const site::DeadAddresses& dead = site.options().dead;

  bench::BenchSystem& s = system(site, true);
  if (sc.withListing) s.setChecked(s.control("选择框_同时采集"), true);
  s.driver.answerNext(window::Answer::Yes);
  s.driver.answerNextSave(csv);
  std::filesystem::remove(testing_support::utf8Path(csv));
  const auto start = Clock::now();
  if (sc.queue) {
    for (const char* keyword : {kKeyword, kSecondKeyword}) {
      s.prepare(keyword, "15");
      s.ui.userClick(s.control("按钮_加入任务"));
    }
    s.ui.userClick(s.control("按钮_开始全部任务"));
  } else {
    s.ui.userClick(s.control("按钮_开始公司"));
  }
  // Part 9 is read at every turn of the clock, a hundred milliseconds of it.
  const window::Handle bar = s.control("状态条1");
  std::set<std::string> shown;
  bool busyInContactRun = false;
  enum class End { Not, Export, Message, Finished } end = End::Not;
  auto busy = start;
  constexpr long long kLimitMs = 240'000;
  const auto exported = [&] { return std::filesystem::exists(testing_support::utf8Path(csv)); };
  s.runTicking([&] {
    const std::string part9 = numbersAsN(platform::gbkToUtf8(s.ui.partText(bar, 9)));
    shown.insert(part9);
    const app::RunPtr run = s.harvester.Runs.current();
    const bool atRest = s.state().Idle && s.harvester.Runs.writers() == 0;
    if (run && run->kind == app::Run::Kind::Contact && !atRest && part9.find("搜索引擎繁忙") != std::string::npos) {
      busyInContactRun = true;
    }
    if (!atRest) busy = Clock::now();
    // A harvest that ends otherwise than with its export question has been at
    // rest for a second, so that nothing of it is still to come.
    const bool settled = atRest && bench::millisSince(busy) > 1'000;
    const bool notice = std::any_of(s.driver.messages.begin(), s.driver.messages.end(),
                                    [](const auto& m) { return m.kind == window::MessageKind::Notice; });
    if (s.driver.saveDialogs.size() == 1 && s.state().Idle && exported()) {
      end = End::Export;
    } else if (settled && notice) {
      end = End::Message;
    } else if (settled && s.state().Finished) {
      end = End::Finished;
    }
    return end != End::Not || bench::millisSince(start) > kLimitMs;
  });
  const long long ms = bench::millisSince(start);
  const bool ended = end != End::Not;
  if (!ended) {
    std::fprintf(stderr, "%s did not end: idle %d processed %d rows %d status %s\n", sc.name, s.state().Idle.load(),
                 s.state().ProcessedCount.load(), s.main().Companies.rowCount(),
                 platform::gbkToUtf8(s.ui.partText(bar, 9)).c_str());
  }
  // What the grid holds after a harvest that stopped with a message: the
  // user's own export.
  if (ended && !exported() && s.main().Companies.rowCount() > 0) {
    s.ui.userClick(s.control("按钮_导出"));
    const auto pressed = Clock::now();
    s.runTicking([&] { return exported() || bench::millisSince(pressed) > 30'000; });
  }

  const bool contactsRead = sc.message == nullptr;
  const std::set<int> served = sc.kept == Kept::ServedPages ? servedPages(log) : std::set<int>();
  std::map<std::string, std::vector<std::string>> expected;
  for (const char* keyword : sc.queue ? std::vector{kKeyword, kSecondKeyword} : std::vector{kKeyword}) {
    if (sc.kept == Kept::None) break;
    expected.merge(truth(site.catalogue(), keyword, perTask, [&](int page) {
      return !dead.ofPage(keyword, {}, page) && (sc.kept != Kept::ServedPages || served.contains(page));
    }));
  }
  // The cells of a dead or closed shop count for nothing, nor do those of a
  // harvest that never read its contact pages.
  const Checked checked = checkExport(csv, expected, [&dead, contactsRead](const std::string& id) {
    return !contactsRead || dead.ofShop(id).has_value();
  });

  std::vector<std::string> wrong;
  const auto wasShown = [&shown](const char* fragment) {
    return std::any_of(shown.begin(), shown.end(),
                       [fragment](const std::string& t) { return t.find(fragment) != std::string::npos; });
  };
  if (sc.part9 && !wasShown(sc.part9)) wrong.push_back(std::string("part 9 never said ") + sc.part9);
  if (!sc.wall && wasShown("网站要求验证")) wrong.push_back("part 9 said 网站要求验证 without a wall");
  if (busyInContactRun) wrong.push_back("part 9 said 搜索引擎繁忙 during the contact run");
  bool messaged = false;
  for (const auto& m : s.driver.messages) {
    const std::string text = platform::gbkToUtf8(m.text);
    messaged = messaged ||
               (sc.message && text.find(sc.message) != std::string::npos && platform::gbkToUtf8(m.title) == sc.title);
    if (text.find("连接失败") != std::string::npos) wrong.push_back("连接失败 while the site answered");
  }
  if (sc.message && !messaged) wrong.push_back(std::string("no message ") + sc.message + " (" + sc.title + ")");
  if (contactsRead) {
    // A dead shop's row says 失败 after its serial, a closed shop's 关闭, and
    // a closed shop is asked once a row.
    const auto records = testing_support::readCsvText(platform::gbkToUtf8(testing_support::readFile(csv)));
    std::map<std::string, int> rowsOf;
    int closedRows = 0;
    for (std::size_t r = 1; r < records.size(); ++r) {
      if (records[r].size() != 10) continue;
      const std::string& serial = records[r][0];
      const std::string& id = records[r][1];
      ++rowsOf[id];
      const std::optional<site::DeadKind> kind = dead.ofShop(id);
      const bool closed = kind == site::DeadKind::Closed;
      closedRows += closed ? 1 : 0;
      const bool told = closed ? serial.ends_with("关闭") : kind ? serial.ends_with("失败") : !serial.ends_with("关闭");
      if (!told)
        wrong.push_back("row " + serial + " of " + id + (closed ? ", a closed shop" : kind ? ", a dead shop" : ""));
    }
    std::map<std::string, int> asked;
    for (const auto& f : logFields(log)) {
      const std::size_t dot = f[0].find(".shop.");
      if (dot != std::string::npos && f[1].ends_with("/contact.html")) ++asked[f[0].substr(0, dot)];
    }
    for (const auto& [id, rows] : rowsOf) {
      if (dead.ofShop(id) == site::DeadKind::Closed && asked[id] > rows) {
        wrong.push_back("closed shop " + id + " asked " + std::to_string(asked[id]) + " times for " +
                        std::to_string(rows) + " rows");
      }
    }
    if (sc.closedRate > 0 && closedRows == 0) wrong.push_back("no closed shop among the listings");
  }
  if (!wrong.empty()) {
    std::fprintf(stderr, "%s told wrong:\n", sc.name);
    for (const std::string& w : wrong) std::fprintf(stderr, "  %s\n", w.c_str());
    for (const std::string& t : shown) std::fprintf(stderr, "  part 9: %s\n", t.c_str());
    for (const auto& m : s.driver.messages) {
      std::fprintf(stderr, "  message: %s (%s)\n", platform::gbkToUtf8(m.text).c_str(),
                   platform::gbkToUtf8(m.title).c_str());
    }
  }
  std::printf("%d %d %d %d %d %d %lld %d %d %d\n", ended ? 1 : 0, wrong.empty() ? 1 : 0, checked.rows, checked.wrong,
              checked.missing, checked.expected, ms, checked.lostCells, checked.cells, checked.missingCells);
  return 0;
}

// Ten cells, an ID of letters, digits, "-" and "_" (or none, on a row a
// contact worker blanked), and serials 1 … n when the grid is at rest.
struct RowCheck {
  int badRows = 0;
  int badSerials = 0;
  void check(const app::CompanyTable& grid, bool atRest) {
    const auto rows = grid.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      bool sound = rows[r].size() == 10;
      for (const char c : sound ? rows[r][1] : std::string("!")) {
        sound = sound && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
      }
      badRows += sound ? 0 : 1;
      if (atRest && sound && rows[r][0] != std::to_string(r + 1)) {
        ++badSerials;
        break;
      }
    }
  }
};

int stops(int count, std::uint64_t seed) {
  site::DirectorySite& site = faultySite(seed);
  bench::BenchSystem& s = system(site, true);
  app::MainWindow& main = s.main();
  // Runs end without questions: no contact run offered after a company run,
  // no export offered after a contact run.
  s.setChecked(s.control("选择框_导出提示"), false);
  s.setChecked(s.control("选择框_采集确认"), true);
  s.driver.onUnexpected = [&s](const std::string& what) {
    if (what.starts_with("question")) return;  // answered No
    std::fprintf(stderr, "unexpected %s\n", what.c_str());
    std::exit(1);
  };
  std::mt19937_64 random(seed);
  RowCheck rows;
  for (int i = 0; i < count; ++i) {
    const bool contactRun = i % 2 == 1 && main.Companies.rowCount() > 0;
    if (!contactRun) s.prepare(kKeyword, "15");  // the site's categories: all of them
    s.ui.userClick(contactRun ? s.control("按钮_开始信息") : s.control("按钮_开始公司"));
    // A random moment: some turns of the clock with real time between them.
    const int turns = static_cast<int>(random() % 40);
    for (int t = 0; t < turns && !s.state().Idle; ++t) {
      s.driver.advance(100);
      s.driver.runUntil([] { return false; }, 2);
    }
    s.ui.userClick(s.control("按钮_停止"));
    rows.check(main.Companies, false);
    if (i % 20 == 19) {
      // Now and then a run that finishes, serials checked once its writers are gone.
      s.prepare(kKeyword, "15");
      s.ui.userClick(s.control("按钮_开始公司"));
      s.runTicking([&] { return s.state().Idle && s.harvester.Runs.writers() == 0; });
      rows.check(main.Companies, true);
    }
  }
  std::printf("%d %d %d\n", count, rows.badRows, rows.badSerials);
  return 0;
}

int close(std::uint64_t seed, const std::string& csv) {
  site::DirectorySite& site = faultySite(seed);
  bench::BenchSystem& s = system(site, true);
  s.driver.answerNext(window::Answer::Yes);
  s.driver.answerNextSave(csv);
  s.driver.onUnexpected = [](const std::string&) {};
  std::mt19937_64 random(seed);
  // Any moment of a harvest, its export included, which comes after some seconds.
  const long long moment = static_cast<long long>(random() % 8'000);
  const auto start = Clock::now();
  s.ui.userClick(s.control("按钮_开始公司"));
  s.runTicking([&] { return bench::millisSince(start) > moment; });
  const auto pressed = Clock::now();
  s.endProcess = [pressed] {
    std::printf("%lld\n", bench::millisSince(pressed));
    platform::endProcess(0);
  };
  s.ui.userPress(s.control("标签7"));
  std::fprintf(stderr, "the window closed but the process did not end\n");
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace std::string_view_literals;
  if (const std::optional<int> ended = platform::endAsked(argc, argv)) return *ended;
#ifdef _WIN32
  // Figures for the driver's shell, which takes "\r" for part of the last one.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::map<std::string, site::Trouble, std::less<>> kinds = {
      {"refuse", site::Trouble::Refuse}, {"503", site::Trouble::Unavailable}, {"block", site::Trouble::Blocked}};
  int result = 2;
  if (mode == "harvest" && (argc == 5 || argc == 6)) {
    site::DirectorySite& site =
        faultySite(std::strtoull(argv[3], nullptr, 10), argc == 6 ? std::strtod(argv[5], nullptr) : 0.01);
    // A harvest takes seconds; a machine so loaded that every answer times
    // out for a while makes it wait for the site, which is no freeze.
    result = harvest(site, std::atoi(argv[2]) != 0, argv[4], true, 60'000);
  } else if (mode == "outage" && argc == 7 && kinds.contains(argv[2]) &&
             (argv[3] == "company"sv || argv[3] == "contact"sv)) {
    const int seconds = std::atoi(argv[4]);
    site::DirectorySite& site =
        outageSite(std::strtoull(argv[5], nullptr, 10), kinds.at(argv[2]), argv[3] == "contact"sv, seconds);
    // Beyond the outage, time for a run that asks again at long intervals
    // while the site is away.
    result = harvest(site, true, argv[6], false, (seconds + 150) * 1'000LL);
  } else if (mode == "dead" && argc == 8 && site::deadKindNamed(argv[2]) && (argv[5] == "1"sv || argv[5] == "2"sv)) {
    const site::DeadAddresses dead{
        .rate = std::strtod(argv[3], nullptr), .kind = *site::deadKindNamed(argv[2]), .page = std::atoi(argv[4])};
    const bool queue = argv[5] == "2"sv;
    site::DirectorySite& site = deadSite(std::strtoull(argv[6], nullptr, 10), dead, queue);
    // A dead address gives up after its tries: a stalled one's take a minute
    // at most; the rest of the harvest takes seconds.
    result = deadHarvest(site, queue, argv[7], 240'000);
  } else if (mode == "scenario" && argc == 5) {
    const auto* found = std::find_if(std::begin(kScenarios), std::end(kScenarios),
                                     [&](const Scenario& sc) { return argv[2] == std::string_view(sc.name); });
    if (found != std::end(kScenarios)) result = scenarioHarvest(*found, std::strtoull(argv[3], nullptr, 10), argv[4]);
  } else if (mode == "scenarios" && (argc == 2 || (argc == 3 && argv[2] == "short"sv))) {
    for (const Scenario& sc : kScenarios) {
      if (argc == 2 || sc.quick) std::printf("%s\n", sc.name);
    }
    result = 0;
  } else if (mode == "stops" && argc == 4) {
    result = stops(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
  } else if (mode == "close" && argc == 4) {
    result = close(std::strtoull(argv[2], nullptr, 10), argv[3]);
  } else {
    std::fprintf(stderr,
                 "usage: fault-storm-bench harvest RETRIES SEED CSV [STALL-RATE]\n"
                 "       fault-storm-bench outage refuse|503|block company|contact SECONDS SEED CSV\n"
                 "       fault-storm-bench dead 500|stall|closed|404 RATE PAGE 1|2 SEED CSV\n"
                 "       fault-storm-bench scenarios [short]\n"
                 "       fault-storm-bench scenario NAME SEED CSV\n"
                 "       fault-storm-bench stops COUNT SEED\n"
                 "       fault-storm-bench close SEED CSV\n");
  }
  platform::endProcess(result);
}
