// A whole harvest against a site that guards itself: 10,000 listings at 50
// workers, the site answering "429" with a Retry-After to every request
// beyond its share of a second. Prints "LOST-SHARE REQUESTS MS": the share of
// companies and contact cells the export lacks, the requests the site
// answered, and the harvest's time.
//   polite-bench GUARD-RPS CSV LOG

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "bench_system.h"
#include "catalogue.h"
#include "csv_reader.h"
#include "server.h"

namespace {

constexpr const char* kKeyword = "轴承";
constexpr int kListings = 10'000;

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: polite-bench GUARD-RPS CSV LOG\n");
    return 2;
  }
  const std::string csv = argv[2], log = argv[3];
  site::DirectorySite site(
      {.pinnedCounts = {{kKeyword, kListings}}, .latencyMs = 20, .guardRps = std::atoi(argv[1]), .logPath = log});
  if (site.start(0) <= 0) return 2;
  bench::BenchSystem s(std::to_string(site.port()));
  s.setChecked(s.control("选择框_手机电话识别"), false);
  s.setChecked(s.control("选择框_手机号强过滤"), false);
  s.prepare(kKeyword, "50");
  s.driver.answerNext(platform::window::Answer::Yes);
  s.driver.answerNextSave(csv);
  std::filesystem::remove(csv);
  const auto start = std::chrono::steady_clock::now();
  s.ui.userClick(s.control("按钮_开始公司"));
  s.runTicking([&] { return s.driver.saveDialogs.size() == 1 && s.state().Idle && std::filesystem::exists(csv); });
  const long long ms = bench::millisSince(start);

  std::map<std::string, std::vector<std::string>> truth;
  for (int page = 1; page <= kListings / site::Catalogue::kPerPage; ++page) {
    for (const site::Listing& listing : site.catalogue().page(kKeyword, {}, page)) {
      const site::Contact c = site::extracted(listing.company.contact);
      truth[listing.company.id] = {c.person, c.mobile, c.telephone, c.fax, c.email, c.qq, c.address};
    }
  }
  // Every company counts as its contact cells the site holds, one at least.
  int held = 0, lost = 0;
  std::map<std::string, std::vector<std::string>> exported;
  const testing_support::Records records = testing_support::readCsvFile(csv);
  for (std::size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() == 10) exported[records[r][1]] = {records[r].begin() + 3, records[r].end()};
  }
  for (const auto& [id, cells] : truth) {
    const auto found = exported.find(id);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].empty()) continue;
      ++held;
      lost += found == exported.end() || found->second[c].empty() ? 1 : 0;
    }
  }
  int answered = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) answered += line.ends_with("\t429") ? 0 : 1;
  std::printf("%.4f %d %lld\n", held ? static_cast<double>(lost) / held : 0.0, answered, ms);
  std::fflush(stdout);
  std::_Exit(0);
}
