// WinINet against the stand-in site on Linux, through the proxy address:
// hosts, cookies, the raw GBK of the status strip's probe, failed answers,
// and a stalled exchange that its caller abandons.

#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "net/fetcher.h"
#include "net/site.h"
#include "net/text_rules.h"
#include "platform/codepage.h"
#include "windows_site.h"

namespace {

using testing_support::siteLog;
using testing_support::windowsSite;

platform::HttpRequest requestTo(const net::Site& site, const std::string& host, const std::string& path) {
  return {.host = host,
          .port = net::urlPort("http://" + site.searchHost),
          .path = path,
          .verb = "GET",
          .userAgent = "harvester-test",
          .proxy = site.proxy};
}

// The last log line of a target: what answered the exchange, after any try
// that WinINet made again by itself.
std::vector<std::string> lastLineOf(const char* log, const std::string& target) {
  std::vector<std::string> last;
  for (const auto& line : siteLog(log)) {
    if (line.size() >= 4 && line[1] == target) last = line;
  }
  return last;
}

TEST(WinInet, HostsByTheirAddressCookiesBackToTheirHostAndRawGbkInTheQuery) {
  const net::Site site = windowsSite();
  const std::string port = std::to_string(net::urlPort("http://" + site.searchHost));
  const std::atomic<bool> keep{false};
  // The status strip's probe: the keyword as its raw GBK bytes.
  const platform::HttpResponse probe =
      platform::performHttp(requestTo(site, "search.localhost", "/search?wd=" + "公司"_gbk), keep);
  EXPECT_TRUE(probe.complete);
  EXPECT_TRUE(probe.rawHeaders.starts_with("HTTP/1.1 200")) << probe.rawHeaders;
  EXPECT_NE(probe.rawHeaders.find("Set-Cookie: sid="), std::string::npos) << probe.rawHeaders;
  EXPECT_NE(net::textBetween(net::pageText(probe.body), "s-", "."), "") << "the keyword arrived as GBK";

  const std::string again = "/search?wd=abc&again=" + port;
  EXPECT_TRUE(platform::performHttp(requestTo(site, "search.localhost", again), keep).complete);
  const std::string contact = "/contact.html?n=" + port;
  const platform::HttpResponse shop = platform::performHttp(requestTo(site, "nobody1.shop.localhost", contact), keep);
  EXPECT_TRUE(shop.complete) << "a 404 is a whole answer";
  EXPECT_TRUE(shop.rawHeaders.starts_with("HTTP/1.1 404")) << shop.rawHeaders;

  const std::vector<std::string> searchLine = lastLineOf("SITE_LOG", "http://search.localhost:" + port + again);
  ASSERT_FALSE(searchLine.empty()) << "sent in proxy form";
  EXPECT_NE(searchLine[2].find("sid="), std::string::npos) << "the search host's cookie goes back to it";
  const std::vector<std::string> shopLine = lastLineOf("SITE_LOG", "http://nobody1.shop.localhost:" + port + contact);
  ASSERT_FALSE(shopLine.empty());
  EXPECT_EQ(shopLine[2], "") << "and to no other host";
}

TEST(WinInet, OnlyAWholeSoundAnswerIsComplete) {
  const net::Site site = windowsSite("FAULTY_SITE_PORT");
  const std::atomic<bool> keep{false};
  std::map<std::string, bool> completeByTarget;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "/search?wd=abc&n=" + std::to_string(i);
    completeByTarget["http://" + site.searchHost + path] =
        platform::performHttp(requestTo(site, "search.localhost", path), keep).complete;
  }
  std::set<std::string> faults;
  for (const auto& [target, complete] : completeByTarget) {
    const std::vector<std::string> line = lastLineOf("FAULTY_SITE_LOG", target);
    ASSERT_FALSE(line.empty()) << target;
    faults.insert(line[3]);
    // Invalid UTF-8 is a whole answer at this level; the fetcher's readers
    // judge it.
    EXPECT_EQ(complete, line[3] == "garbage") << target << " answered " << line[3];
  }
  EXPECT_EQ(faults, (std::set<std::string>{"reset", "500", "truncated", "garbage"}));
}

TEST(WinInet, AnAbandonedExchangeEndsAtOnceAndTheFetcherGivesUpInTime) {
  const net::Site site = windowsSite("STALLING_SITE_PORT");
  std::atomic<bool> cancel{false};
  std::thread abandon([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const platform::HttpResponse response =
      platform::performHttp(requestTo(site, "search.localhost", "/search?wd=abc"), cancel);
  abandon.join();
  EXPECT_FALSE(response.complete);
  // A freeze guard: the site holds the answer for a minute. Below, the
  // fetcher on a thread without events hands its limit to the exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  EXPECT_EQ(net::fetchPage("http://" + site.searchHost + "/search?wd=abc", {.proxy = site.proxy, .timeoutSeconds = 1}),
            "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
}

}  // namespace
