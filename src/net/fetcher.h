#pragma once
// The page fetcher: every page of the site is read through fetchPage.

#include <atomic>
#include <string>
#include <string_view>

namespace net {

inline constexpr int kDefaultTimeoutSeconds = 90;

// How the site answered a fetch, for a caller that paces itself by it.
struct FetchReport {
  int status = 0;             // of the last answer; 0 when none arrived
  bool timedOut = false;      // nothing whole arrived within the limit
  int retryAfterSeconds = 0;  // the answer's Retry-After, in seconds; 0 when none
  bool cancelled = false;     // the caller gave up: nothing is known of the site
};

struct FetchOptions {
  std::string verb;  // "GET" or "POST" in any letter case; empty means GET
  std::string proxy;
  std::string user;
  std::string password;
  std::string headers;  // extra lines, each ended by "\r\n"
  std::string postData;
  int timeoutSeconds = 0;  // 0 or less means kDefaultTimeoutSeconds
  // Receives the status and header lines that arrived, also of a failed or
  // timed-out answer.
  std::string* rawHeadersOut = nullptr;
  // Only a complete answer counts: one refused, reset, closed early, cut
  // short or a server error gives empty bytes, never a part of a page.
  bool completeOnly = false;
  // With completeOnly, more tries for an answer that was not complete, each
  // after a short pause. A try that ran out of time is not repeated.
  int retries = 0;
  // Receives how the site answered the last try.
  FetchReport* reportOut = nullptr;
  // Once true, the fetch is abandoned and gives empty bytes; no further try
  // is sent, and none at all when it is true at the call.
  const std::atomic<bool>* cancel = nullptr;
};

// Fetches url and returns the body of the answer, or empty bytes when nothing
// arrived within the limit, counted from the call, when it was cancelled, or
// when the answer grew past platform::kMaxBodyBytes. Unless completeOnly, the
// HTTP status is not examined and whatever arrived of a failed answer is
// returned. Safe from any thread; on the interface thread the exchange runs
// on a thread of its own and events keep being processed while it waits.
std::string fetchPage(const std::string& url, const FetchOptions& options = {});

// A fetched body as the parsers read it: cut at its first zero byte and
// converted from UTF-8 to GBK.
std::string pageText(std::string_view body);

// Parts of an address "http://host[:port]/path".
std::string urlHost(std::string_view url, bool keepPort);
std::string urlPath(std::string_view url);
int urlPort(std::string_view url);

}  // namespace net
