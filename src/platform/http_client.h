#pragma once
// A small value-returning HTTP client. The exchange runs on the calling
// thread; all exchanges share one cookie store for the life of the process.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

struct HttpRequest {
  std::string host;  // lower case, without port
  int port = 80;     // 0 means the default HTTP port
  std::string path;  // from the first "/", query included
  std::string verb;  // "GET" or "POST"
  std::string userAgent;
  std::string proxy;     // "host:port"; empty for a direct connection
  std::string user;      // empty for none
  std::string password;  // empty for none
  std::string headers;   // extra header lines, each ended by "\r\n"
  std::string body;      // sent with POST only
  int timeoutMs = 0;     // the whole exchange gives up after this long; 0: no limit
};

// The largest answer taken: a result page of the site is a few hundred
// kilobytes, a contact page less; an answer that grows past this is no page
// of the site (an endless stream of a broken server or proxy) and is cut off,
// so that fifty of them at once still fit in memory.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{4} << 20;
// Header blocks beyond this are cut off as well.
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{64} << 10;

struct HttpResponse {
  // Status line and header lines of the final answer, each ended by "\r\n",
  // then the empty line that ends them once it arrived.
  std::string rawHeaders;
  std::string body;
  // The whole answer arrived, and it was no server error (5xx): not refused,
  // reset, closed early or cut short.
  bool complete = false;
  // The answer grew past kMaxBodyBytes or kMaxHeaderBytes and was abandoned.
  bool cutOff = false;
  // The time limit ended the exchange, by the client's own clock.
  bool timedOut = false;
};

// Called on the exchange's thread with the header block of the answer so far
// whenever a header line arrives, so a caller that stops waiting still has them.
using HeadersArrived = std::function<void(const std::string& rawHeaders)>;

// Blocks until the exchange ends, fails, runs out of time or `cancel` becomes
// true (checked about once a second at least). A failed exchange gives
// whatever arrived.
// Redirects are followed, to http and https only; cookies of every answer go into the shared store
// and go back to the host that set them.
HttpResponse performHttp(const HttpRequest& request, const std::atomic<bool>& cancel,
                         const HeadersArrived& headersArrived = {});

}  // namespace platform
