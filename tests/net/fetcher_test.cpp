/*
 * Exercises fetchPage against local raw and httplib servers: its time limit, also while an event
 * pump installed for the calling thread runs; verb and header rules; URL splitting; cookies per
 * host; whole bodies; proxies; concurrency; retries; reported headers and status; connection
 * reuse; and the body cap. RawServer answers each request with the callback's text, or stays
 * silent on nullopt, and keeps every request it received for the checks. Tests that install an
 * event pump remove it again with installEventPump({}, nullptr) before they end, so that later
 * fetches on this thread run without it.
 */
#include "net/fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <fstream>

#ifdef _WIN32
#include <winsock2.h>

#include <psapi.h>
#endif

#include "local_servers.h"
#include "local_site.h"
#include "net/answer_kind.h"
#include "platform/event_pump.h"
#include "platform/http_client.h"

namespace {

using net::FetchOptions;
using net::fetchPage;
using testing_support::HttpServer;
using testing_support::RawServer;
using Clock = std::chrono::steady_clock;

// A complete answer whose Content-Length matches the body and that closes the connection, e.g.
// "ok" gives Content-Length: 2, so a raw server controls every byte sent.
std::string okAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The header lines of a raw request, in order, without the request line.
std::vector<std::string> headerLines(const std::string& request) {
  // Starts after the first CRLF, which skips the request line, and stops at the empty line that
  // ends the header block (end == from) or when no CRLF remains; e.g. "GET / HTTP/1.1\r\nA:
  // 1\r\n\r\n" gives {"A: 1"}.
  std::vector<std::string> lines;
  std::size_t from = request.find("\r\n") + 2;
  for (std::size_t end; (end = request.find("\r\n", from)) != std::string::npos && end > from; from = end + 2) {
    lines.push_back(request.substr(from, end - from));
  }
  return lines;
}

// A wait of a 1-second limit ends well before this even on a loaded machine,
// and far before the 90 seconds a limit that never counted would take.
constexpr double kFarBeyondTheLimit = 30.0;

// Wall-clock seconds since start as a double, on the steady clock so that clock changes don't skew
// the limits checked.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(FetchPage, SilentServerGivesEmptyBytesWithinTheLimit) {
  RawServer silent([](const std::string&) { return std::nullopt; });
  const auto start = Clock::now();
  EXPECT_EQ(fetchPage(silent.url("/"), {.timeoutSeconds = 1}), "");
  const double elapsed = secondsSince(start);
  // The silent server never answers, so the fetch must run the full 1-second limit; 0.9 leaves
  // slack for timer rounding.
  EXPECT_GE(elapsed, 0.9);
  EXPECT_LT(elapsed, kFarBeyondTheLimit);
}

TEST(FetchPage, InterfaceThreadKeepsProcessingEventsAndStillHonoursTheLimit) {
  RawServer silent([](const std::string&) { return std::nullopt; });
  HttpServer quick([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("quick", "text/plain"); });
  });
  // An interface thread whose events never stop coming: the limit must still
  // count from the start of the fetch.
  std::atomic<int> events{0};
  // The pump spins until the fetch reports done or its deadline passes, counting one event per
  // millisecond, so the fetch hands its wait to the pump rather than blocking the thread.
  platform::installEventPump(std::this_thread::get_id(),
                             [&](const std::function<bool()>& done, platform::SteadyTime deadline) {
                               while (!done() && Clock::now() < deadline) {
                                 ++events;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               }
                             });
  const auto start = Clock::now();
  EXPECT_EQ(fetchPage(silent.url("/"), {.timeoutSeconds = 1}), "");
  EXPECT_LT(secondsSince(start), kFarBeyondTheLimit);
  // More than ten events during the one-second wait shows the pump really ran while the fetch
  // waited.
  EXPECT_GT(events.load(), 10);
  // With the pump still installed, a server that answers at once must still give its body.
  EXPECT_EQ(fetchPage(quick.url("/")), "quick");
  platform::installEventPump({}, nullptr);
}

TEST(FetchPage, AnswerAfterTheLimitIsDiscarded) {
  HttpServer late([](httplib::Server& s) {
    s.Get("/late", [](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      r.set_content("too late", "text/plain");
    });
  });
  const auto start = Clock::now();
  // The handler sleeps 1.5 s, so under a 1-second limit its answer is dropped; the same URL under
  // 30 seconds returns it.
  EXPECT_EQ(fetchPage(late.url("/late"), {.timeoutSeconds = 1}), "");
  EXPECT_LT(secondsSince(start), kFarBeyondTheLimit);
  EXPECT_EQ(fetchPage(late.url("/late"), {.timeoutSeconds = 30}), "too late");
}

TEST(FetchPage, VerbRules) {
  // The server answers with the request's verb, the text before the first space, as the body.
  RawServer server([](const std::string& request) { return okAnswer(request.substr(0, request.find(' '))); });
  struct Case {
    std::string verb, expected;
  };
  // An empty verb means GET and case is folded to upper; PUT is refused, giving an empty result.
  const Case cases[] = {{"", "GET"}, {"GET", "GET"}, {"get", "GET"}, {"Post", "POST"}, {"post", "POST"}, {"PUT", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(fetchPage(server.url("/v"), {.verb = c.verb, .postData = "x=1"}), c.expected) << c.verb;
  }
  // Six cases but five requests: the PUT never left the client.
  EXPECT_EQ(server.requests().size(), 5U) << "PUT must not reach the server";
}

TEST(FetchPage, HeaderDefaultsInTheirOrder) {
  RawServer server([](const std::string&) { return okAnswer("ok"); });
  const std::string url = server.url("/page?a=1");
  ASSERT_EQ(fetchPage(url), "ok");
  ASSERT_EQ(fetchPage(url, {.headers = "accept: text/html\r\nX-Mine: 1\r\n"}), "ok");
  ASSERT_EQ(fetchPage(url, {.verb = "POST", .headers = "Content-Length: 99\r\n", .postData = "a=b"}), "ok");
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3U);

  const std::string accept =
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
  const std::string referer = "Referer: " + url;
  const std::string language = "Accept-Language: zh-cn";
  // The last n header lines of a request; the min keeps the iterator inside the vector when there
  // are fewer than n.
  auto tail = [](const std::string& request, std::size_t n) {
    const std::vector<std::string> lines = headerLines(request);
    return std::vector<std::string>(lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end());
  };
  // Defaults come after the caller's headers: Accept, then Referer set to the URL fetched, then
  // Accept-Language.
  EXPECT_EQ(tail(requests[0], 3), (std::vector<std::string>{accept, referer, language}));
  // A caller's "accept:" in lower case still replaces the default Accept, so the match is
  // case-insensitive.
  EXPECT_EQ(tail(requests[1], 4), (std::vector<std::string>{"accept: text/html", "X-Mine: 1", referer, language}));
  // For POST, Content-Type and the real Content-Length of "a=b", 3, follow the defaults, after the
  // caller's own "Content-Length: 99", which is passed through as given.
  EXPECT_EQ(tail(requests[2], 6),
            (std::vector<std::string>{"Content-Length: 99", accept, referer, language,
                                      "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"}));
  EXPECT_TRUE(requests[0].starts_with("GET /page?a=1 HTTP/1.1\r\n"));
  EXPECT_NE(requests[0].find("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"), std::string::npos);
}

TEST(FetchPage, UpperCaseHostWithPortAndQuery) {
  RawServer server([](const std::string&) { return okAnswer("ok"); });
  const std::string port = std::to_string(server.port());
  // The host is lowered for the Host header while the path and query keep their case.
  ASSERT_EQ(fetchPage("http://LOCALHOST:" + port + "/Path/x?Q=AB"), "ok");
  const std::string request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("GET /Path/x?Q=AB HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Host: localhost:" + port + "\r\n"), std::string::npos) << request;
}

TEST(UrlParts, HostPathAndPort) {
  struct Case {
    std::string url, host, hostWithPort, path;
    int port;
  };
  const Case cases[] = {
      {"http://WWW.Example.COM:8080/a/b?c=D", "www.example.com", "www.example.com:8080", "/a/b?c=D", 8080},
      {"http://Example.com", "example.com", "example.com", "/", 80},
      {"example.com/x", "example.com", "example.com", "/x", 80},
      {"HTTP://a.b/x", "http", "http:", "//a.b/x", 0},
      {"http://a.b:xy/", "a.b", "a.b:xy", "/", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::urlHost(c.url, false), c.host) << c.url;
    EXPECT_EQ(net::urlHost(c.url, true), c.hostWithPort) << c.url;
    EXPECT_EQ(net::urlPath(c.url), c.path) << c.url;
    EXPECT_EQ(net::urlPort(c.url), c.port) << c.url;
  }
}

TEST(FetchPage, CookiesGoBackToTheHostThatSetThem) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/set", [](const httplib::Request&, httplib::Response& r) {
      // A header block far over 1 KB must not lose the cookie.
      r.set_header("X-Padding", std::string(3000, 'p'));
      r.set_header("Set-Cookie", "sid=abc123; Path=/");
      r.set_content("set", "text/plain");
    });
    s.Get("/hop", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Set-Cookie", "hop=1; Path=/");
      r.set_redirect("/echo");
    });
    s.Get("/echo", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(q.get_header_value("Cookie"), "text/plain");
    });
  });
  const std::string port = std::to_string(server.port());
  // Through this proxy both made-up localhost names reach the one server, so cookies can be told
  // apart by host.
  const FetchOptions options{.proxy = testing_support::localSite({}, server.port()).proxy};
  ASSERT_EQ(fetchPage("http://cookies.localhost:" + port + "/set", options), "set");
  EXPECT_EQ(fetchPage("http://cookies.localhost:" + port + "/echo", options), "sid=abc123");
  // A cookie set by a redirecting answer is kept too.
  const std::string both = fetchPage("http://cookies.localhost:" + port + "/hop", options);
  // The order of the two cookies is not fixed, so either is accepted.
  EXPECT_TRUE(both == "sid=abc123; hop=1" || both == "hop=1; sid=abc123") << both;
  // Another host receives neither cookie, so the echoed Cookie header is empty.
  EXPECT_EQ(fetchPage("http://other.localhost:" + port + "/echo", options), "");
}

TEST(FetchPage, BodiesComeBackWhole) {
  std::string big(100 * 1024, 'x');
  // A letter every 97 bytes makes a chunk lost, doubled or out of place change the body.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  // Twelve bytes with a NUL at the seventh, which the length constructor keeps.
  const std::string zero("before\0after", 12);
  HttpServer server([&](httplib::Server& s) {
    s.Get("/big", [&](const httplib::Request&, httplib::Response& r) { r.set_content(big, "text/plain"); });
    s.Get("/zero", [&](const httplib::Request&, httplib::Response& r) { r.set_content(zero, "text/plain"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("not here", "text/plain");
    });
  });
  EXPECT_EQ(fetchPage(server.url("/big")), big);
  const std::string body = fetchPage(server.url("/zero"));
  EXPECT_EQ(body, zero);
  // The fetch returns all bytes, while pageText stops at the first NUL.
  EXPECT_EQ(net::pageText(body), "before");
  std::string headers;
  // A 404 still returns its body; rawHeadersOut receives the status line and the headers.
  EXPECT_EQ(fetchPage(server.url("/missing"), {.rawHeadersOut = &headers}), "not here");
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 404 Not Found\r\n")) << headers;
}

TEST(FetchPage, NamedProxyAndBlankProxy) {
  RawServer proxy(
      [](const std::string& request) { return okAnswer("via proxy: " + request.substr(0, request.find("\r\n"))); });
  RawServer direct([](const std::string&) { return okAnswer("direct"); });
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  // Through a named proxy the request line carries the absolute URL, which the proxy sends back in
  // its body.
  EXPECT_EQ(fetchPage("http://far.example:81/x?y=1", {.proxy = proxyAddress}),
            "via proxy: GET http://far.example:81/x?y=1 HTTP/1.1");
  // A proxy of only spaces counts as none, so the fetch goes straight to the server.
  EXPECT_EQ(fetchPage(direct.url("/"), {.proxy = "   "}), "direct");
}

TEST(FetchPage, FiftyFetchesAtOnce) {
  HttpServer server([](httplib::Server& s) {
    s.Get(R"(/n/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      r.set_content("page " + q.matches[1].str(), "text/plain");
    });
  });
  std::vector<std::future<std::string>> fetches;
  // Fifty threads each fetch their own number; the handler's 50 ms sleep keeps them in flight
  // together, and each result must match its own number, so answers never cross.
  for (int i = 0; i < 50; ++i) {
    fetches.push_back(
        std::async(std::launch::async, [&server, i] { return fetchPage(server.url("/n/" + std::to_string(i))); }));
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(fetches[static_cast<std::size_t>(i)].get(), "page " + std::to_string(i));
}

TEST(FetchPage, RetriesAnIncompleteAnswerButNeverACompleteOneOrATimeOut) {
  // Promises 100 bytes but sends nine, so the answer is incomplete.
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part";
  const std::string failed = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 6\r\n\r\nfailed";
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> answers;  // one per request; nothing: silent until the limit
    bool completeOnly;
    int retries;
    std::string body;
    std::size_t requests;
  };
  // With completeOnly, a cut or 500 answer is tried again up to retries more times, so 2 retries
  // means at most three requests, while a time-out ends the fetch at once. Without completeOnly,
  // whatever arrived is returned and the status is not examined.
  const Case cases[] = {
      {"cut short, then whole", {cut, okAnswer("whole")}, true, 2, "whole", 2},
      {"two server errors, then whole", {failed, failed, okAnswer("whole")}, true, 2, "whole", 3},
      {"incomplete to the last try", {failed, cut, failed}, true, 2, "", 3},
      {"a complete answer is fetched once", {okAnswer("whole")}, true, 2, "whole", 1},
      {"a time-out is not tried again", {std::nullopt}, true, 2, "", 1},
      {"one try, complete only: never a part of a page", {cut}, true, 0, "", 1},
      {"one try, whatever arrived", {cut}, false, 0, "only part", 1},
      {"one try, the status is not examined", {failed}, false, 0, "failed", 1},
  };
  for (const Case& c : cases) {
    std::atomic<std::size_t> next{0};
    RawServer server([&](const std::string&) {
      const std::size_t k = next++;
      // Requests beyond the listed answers get a complete "extra" answer, so an unplanned retry
      // shows in the request count and the body rather than as a hang.
      return k < c.answers.size() ? c.answers[k] : std::optional<std::string>(okAnswer("extra"));
    });
    EXPECT_EQ(fetchPage(server.url("/"), {.timeoutSeconds = 1, .completeOnly = c.completeOnly, .retries = c.retries}),
              c.body)
        << c.what;
    EXPECT_EQ(server.requests().size(), c.requests) << c.what;
  }
}

TEST(FetchPage, HeadersThatArrivedReachTheCallerAlsoAfterAFailureOrATimeOut) {
  // Promises 100 body bytes, so a body of "part" is always short.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-Seen: 1\r\n\r\n";
  const std::string failedHead = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 6\r\n\r\n";
  using After = RawServer::AfterAnswer;
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // nothing: silent until the limit
    After after;
    int retries;
    std::string headers, body;
  };
  // StaySilent keeps the connection open so the body times out, and Close ends it; headers that
  // arrived are reported even when the body is discarded, and the "nothing arrived" case checks
  // they are cleared.
  const Case cases[] = {
      {"timed out in the body", head + "part", After::StaySilent, 0, head, ""},
      {"timed out in the body, with retries", head + "part", After::StaySilent, 2, head, ""},
      {"cut short", head + "part", After::Close, 0, head, "part"},
      {"a server error to the last try", failedHead + "failed", After::Close, 2, failedHead, ""},
      {"nothing arrived", std::nullopt, After::Close, 0, "", ""},
  };
  for (const Case& c : cases) {
    RawServer server([&c](const std::string&) { return c.answer; }, c.after);
    // Stale text shows whether the fetch overwrites the caller's string even when nothing arrives.
    std::string headers = "left from an earlier fetch";
    EXPECT_EQ(
        fetchPage(
            server.url("/"),
            {.timeoutSeconds = 1, .rawHeadersOut = &headers, .completeOnly = c.retries > 0, .retries = c.retries}),
        c.body)
        << c.what;
    EXPECT_EQ(headers, c.headers) << c.what;
  }
}

TEST(FetchPage, AnAnswerInTimeCountsHoweverLateTheInterfaceThreadLooks) {
  HttpServer quick([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("in time", "text/plain"); });
  });
  // A handler that runs for two seconds while the fetch of a one-second limit
  // waits: the answer came long before the limit.
  platform::installEventPump(std::this_thread::get_id(), [](const std::function<bool()>&, platform::SteadyTime) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
  });
  EXPECT_EQ(fetchPage(quick.url("/"), {.timeoutSeconds = 1}), "in time");
  platform::installEventPump({}, nullptr);
}

// Fetches of one host reuse a kept-alive connection; one left idle is closed
// soon, so that a server never waits on it. The server keeps connections far
// longer than a loaded machine takes between two fetches, so that every
// connection it sees closed was closed by the client.
TEST(FetchPage, ConnectionsAreKeptAliveAndClosedWhenIdle) {
  std::mutex mutex;
  std::set<int> ports;
  HttpServer server(
      [&](httplib::Server& s) {
        s.Get("/p", [&](const httplib::Request& q, httplib::Response& r) {
          // Handlers run on server threads, so the set of ports is guarded.
          const std::lock_guard lock(mutex);
          // Each distinct client port seen is a distinct connection.
          ports.insert(q.remote_port);
          r.set_content("x", "text/plain");
        });
      },
      30);
#ifdef _WIN32
  // WinINet puts a connection back in its pool on a thread of its own, after
  // the exchange has returned: on a loaded machine the next fetch may come
  // first and open another. Reuse shows in fewer connections than fetches.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fetchPage(server.url("/p")), "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_LT(ports.size(), 5U) << "no connection was used again";
#else
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fetchPage(server.url("/p")), "x");
  // Five fetches in a row from one port shows a single connection kept alive.
  EXPECT_EQ(ports.size(), 1U) << "one connection for five fetches in a row";
  // The client's own idle close; WinINet keeps its connections as it will.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(fetchPage(server.url("/p")), "x");
  EXPECT_EQ(ports.size(), 2U) << "the idle connection was closed";
#endif
}

// The site's pushback, as a caller that paces itself reads it.
TEST(FetchPage, ReportsStatusRetryAfterAndTimeOut) {
  HttpServer server([](httplib::Server& s) {
    s.Get("/busy", [](const httplib::Request&, httplib::Response& r) {
      r.status = 429;
      r.set_header("Retry-After", "7");
    });
    s.Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("x", "text/plain"); });
  });
  RawServer silent([](const std::string&) { return std::nullopt; });
  // Each case is url, status, timedOut, retryAfterSeconds and pushedBack; the silent server
  // reports status 0 with timedOut set.
  const std::tuple<std::string, int, bool, int, bool> cases[] = {
      {server.url("/busy"), 429, false, 7, true},
      {server.url("/ok"), 200, false, 0, false},
      {silent.url("/"), 0, true, 0, true},
  };
  for (const auto& [url, status, timedOut, retryAfter, pushedBack] : cases) {
    net::FetchReport report;
    fetchPage(url, {.timeoutSeconds = 1, .reportOut = &report});
    EXPECT_EQ(report.status, status) << url;
    EXPECT_EQ(report.timedOut, timedOut) << url;
    EXPECT_EQ(report.retryAfterSeconds, retryAfter) << url;
    // The answer is judged as the page asked for only when the status is 200.
    EXPECT_EQ(net::pushedBack(report, net::answerKind(report, "page", status == 200)), pushedBack) << url;
  }
}

// Peak resident memory of the process, in bytes.
std::size_t peakResident() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  // PeakWorkingSetSize, or 0 when the call fails.
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
#else
  // VmHWM is the peak resident size in kB; stoul skips the leading blanks and stops at " kB", and
  // 0 is returned when the line is absent.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
#endif
}

// A server or proxy that streams without end: each answer is cut off at the
// cap and is a failed fetch, also with tries, and four at once stay within a
// few times the cap (a sanitizer's shadow memory included). A redirect to
// another protocol is not followed.
TEST(FetchPage, AnEndlessAnswerIsCutOffAndNoRedirectLeavesHttp) {
  // 64 KiB per chunk, sent until 256 MiB (256 << 20) in all.
  constexpr std::size_t kChunk = 64 << 10;
  std::atomic<int> endless{0};
  HttpServer server([&endless](httplib::Server& s) {
    s.Get("/endless", [&endless](const httplib::Request&, httplib::Response& r) {
      ++endless;
      // Bounded all the same, at 256 MB an answer.
      r.set_chunked_content_provider("text/html", [](std::size_t offset, httplib::DataSink& sink) {
        static const std::string chunk(kChunk, 'x');
        if (offset >= (std::size_t{256} << 20)) return false;
        return sink.write(chunk.data(), chunk.size());
      });
    });
  });
  const std::size_t before = peakResident();
  std::vector<std::future<std::string>> fetches;
  for (int i = 0; i < 4; ++i) {
    // Four fetches at once, each with a 30-second limit and two retries, each hit the body cap and
    // must come back empty.
    fetches.push_back(std::async(std::launch::async, [&server] {
      return fetchPage(server.url("/endless"), {.timeoutSeconds = 30, .completeOnly = true, .retries = 2});
    }));
  }
  for (auto& fetch : fetches) EXPECT_TRUE(fetch.get().empty());
  // Despite two retries each, the server saw four requests, one per fetch.
  EXPECT_EQ(endless, 4) << "a cut answer is not asked for again at once";
  // The peak only grows, so the difference is the extra memory the four fetches took, which must
  // stay below sixteen caps apiece.
  EXPECT_LT(peakResident() - before, 4 * 16 * platform::kMaxBodyBytes);

  // A listener that only counts whoever connects.
  const testing_support::SilentListener listener;
  // An ftp URL pointing at the listener; the fetch must end empty without following it.
  const std::string elsewhere = "ftp://127.0.0.1:" + std::to_string(listener.port()) + "/";
  HttpServer redirecting([&elsewhere](httplib::Server& s) {
    s.Get("/away", [&elsewhere](const httplib::Request&, httplib::Response& r) { r.set_redirect(elsewhere); });
  });
  EXPECT_TRUE(fetchPage(redirecting.url("/away"), {.timeoutSeconds = 2, .completeOnly = true}).empty());
  EXPECT_FALSE(listener.connected()) << "nobody connected to " << elsewhere;
}

}  // namespace
