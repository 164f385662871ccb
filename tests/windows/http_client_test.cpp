// WinINet against the stand-in site on Linux, through the proxy address:
// hosts, cookies, the raw GBK of the status strip's probe, failed answers,
// and stalled exchanges that their callers abandon; and against servers of
// the test's own, an endless answer and header blocks of any size and bytes.

#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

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

// What an abandoned exchange leaves behind: the events of the process (each
// exchange waits on one) and the bytes its heaps hold. Wine answers
// GetProcessHandleCount and the private bytes of GetProcessMemoryInfo with 0,
// so handles are found one by one (a handle is a multiple of four, below a
// bound no test process reaches) and the heaps walked. The process's other
// handles are WinINet's own (its sockets and threads, which it keeps as it
// sees fit), counted for the message.
struct Footprint {
  std::map<std::wstring, int> handles;  // by type
  SIZE_T heapBytes = 0;
  int events() const { return handles.contains(L"Event") ? handles.at(L"Event") : 0; }
};

Footprint footprint() {
  Footprint now;
  DWORD flags = 0;
  alignas(8) char buffer[1024];
  for (std::uintptr_t value = 4; value < (1U << 14); value += 4) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    if (!GetHandleInformation(handle, &flags)) continue;
    ULONG size = 0;
    std::wstring type = L"?";
    if (NtQueryObject(handle, ObjectTypeInformation, buffer, sizeof buffer, &size) >= 0) {
      const auto& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer)->TypeName;
      type.assign(name.Buffer, name.Length / sizeof(wchar_t));
    }
    ++now.handles[type];
  }
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) now.heapBytes += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return now;
}

std::string described(const Footprint& footprint) {
  std::string text = std::to_string(footprint.heapBytes);
  text += " bytes on the heaps;";
  for (const auto& [type, count] : footprint.handles) {
    text += " " + std::string(type.begin(), type.end()) + " " + std::to_string(count);
  }
  return text;
}

// Each exchange gives up on a call that WinINet still runs; the site answers
// it a moment later, and WinINet then closes the handle. Whatever the
// exchange shared with WinINet must go with it, not stay for the life of the
// process (a long run against a stalling site stalls thousands of times).
TEST(WinInet, AbandonedExchangesLeaveNothingBehindOnceWinInetClosesThem) {
  const net::Site site = windowsSite("BRIEFLY_STALLING_SITE_PORT");
  const auto abandonSome = [&site](int count) {
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
      callers.emplace_back([&site, count, t] {
        for (int i = t; i < count; i += 8) {
          const std::atomic<bool> cancel{false};
          platform::HttpRequest request = requestTo(site, "search.localhost", "/search?wd=" + std::to_string(i));
          request.timeoutMs = 50;
          EXPECT_FALSE(platform::performHttp(request, cancel).complete);
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
  };
  // WinINet's own threads, connections and caches, made once.
  abandonSome(16);
  constexpr int kFewEvents = 5;
  constexpr SIZE_T kFewBytes = 1 << 20;  // a fifth of what 200 exchanges held
  // Until nothing changes for a few seconds and, once some were abandoned,
  // WinINet has closed what it held for them: the site answers each stalled
  // call within seconds, but a loaded machine may keep WinINet's own threads
  // from closing them for longer than that. Three minutes are a freeze guard.
  const auto settled = [](const std::function<bool(const Footprint&)>& closed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    Footprint now = footprint();
    for (int still = 0; (still < 5 || !closed(now)) && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const Footprint next = footprint();
      still = next.handles == now.handles && next.heapBytes == now.heapBytes ? still + 1 : 0;
      now = next;
    }
    return now;
  };
  const Footprint before = settled([](const Footprint&) { return true; });
  abandonSome(200);
  const Footprint after = settled([&before](const Footprint& now) {
    return now.events() <= before.events() + kFewEvents && now.heapBytes <= before.heapBytes + kFewBytes;
  });
  EXPECT_LE(after.events(), before.events() + kFewEvents)
      << "before: " << described(before) << "\nafter: " << described(after);
  EXPECT_LE(after.heapBytes, before.heapBytes + kFewBytes)
      << "before: " << described(before) << "\nafter: " << described(after);
}

// A server of the test's own on 127.0.0.1, for one exchange: it sends the
// head, then body(i) for i = 0, 1, ... until that is empty or the client goes.
class OneAnswerServer {
 public:
  OneAnswerServer(std::string head, std::function<std::string(int)> body) {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // A server still sending into a connection WinINet keeps is left to the
    // end of the process.
    std::thread([listener = listener_, head = std::move(head), body = std::move(body)] {
      const SOCKET connection = accept(listener, nullptr, nullptr);
      char request[4096];
      recv(connection, request, sizeof request, 0);
      bool open = send(connection, head.data(), static_cast<int>(head.size()), 0) > 0;
      for (int i = 0; open; ++i) {
        const std::string more = body(i);
        open = !more.empty() && send(connection, more.data(), static_cast<int>(more.size()), 0) > 0;
      }
      closesocket(connection);
    }).detach();
  }

  platform::HttpResponse fetch() const {
    const std::atomic<bool> keep{false};
    return platform::performHttp({.host = "127.0.0.1",
                                  .port = port_,
                                  .path = "/",
                                  .verb = "GET",
                                  .userAgent = "harvester-test",
                                  .timeoutMs = 60'000},
                                 keep);
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
};

// A server that streams without end (up to 64 MB, so that the test ends
// anyway): the answer is cut off at the cap.
TEST(WinInet, AnEndlessAnswerIsCutOff) {
  const std::string chunk(64 << 10, 'x');
  const OneAnswerServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n",
                               [&chunk](int i) { return i < 1024 ? chunk : std::string(); });
  const platform::HttpResponse response = server.fetch();
  EXPECT_TRUE(response.cutOff);
  EXPECT_FALSE(response.complete);
  EXPECT_LE(response.body.size(), platform::kMaxBodyBytes);
}

// Header blocks as a Chinese site or a broken server sends them. Whatever
// they hold, no header sizes a buffer wrongly, and a block past the cap is
// cut off long before the time limit (a freeze guard of 30 s, the limit being
// a minute).
TEST(WinInet, HeaderBlocksOfAnySizeAndBytes) {
  const std::string cookie = "Set-Cookie: city=" + "杭州"_gbk + "; Path=/";
  const std::string line(100, 'h');
  const struct {
    const char* what;
    std::string head;
    int endlessLines;  // header lines sent after the head, up to 64 MB of them
    bool whole;
    std::string headersHold;  // of a whole answer
  } cases[] = {
      {"a cookie of GBK bytes", "HTTP/1.1 200 OK\r\n" + cookie + "\r\nContent-Length: 2\r\n\r\nok", 0, true, cookie},
      {"an endless header block", "HTTP/1.1 200 OK\r\n", 1 << 19, false, ""},
      // WinINet keeps the start of an overlong line and reads past the rest.
      {"a header line of 1 MB",
       "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'l') + "\r\nContent-Length: 2\r\n\r\nok", 0, true,
       "X-Long: lll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OneAnswerServer server(c.head, [&c, &line](int i) {
      return i < c.endlessLines ? "X-Filler-" + std::to_string(i) + ": " + line + "\r\n" : std::string();
    });
    const auto start = std::chrono::steady_clock::now();
    const platform::HttpResponse response = server.fetch();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(response.complete, c.whole);
    EXPECT_EQ(response.cutOff, !c.whole);
    EXPECT_EQ(response.body, c.whole ? "ok" : "");
    EXPECT_LE(response.rawHeaders.size(), platform::kMaxHeaderBytes);
    EXPECT_NE(response.rawHeaders.find(c.headersHold), std::string::npos) << response.rawHeaders.substr(0, 200);
  }
}

}  // namespace
