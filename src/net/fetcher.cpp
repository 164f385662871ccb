#include "net/fetcher.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "net/text_rules.h"
#include "platform/codepage.h"
#include "platform/event_pump.h"
#include "platform/http_client.h"
#include "platform/threads.h"

namespace net {
namespace {

constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr std::string_view kAcceptHeader =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kAcceptLanguageHeader = "Accept-Language: zh-cn\r\n";
// The pause before the second try; the third waits twice as long.
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr std::string_view kFormContentType = "Content-Type: application/x-www-form-urlencoded\r\n";

std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool holds(std::string_view text, std::string_view sought) { return findText(text, sought, 1, true) > 0; }

// What caller and worker share. The caller abandons it at the limit; the
// worker still owns its half and whatever it does later reaches nobody.
struct Exchange {
  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool finished = false;
  std::chrono::steady_clock::time_point finishedAt;
  std::atomic<bool> abandoned{false};
  platform::HttpResponse response;
  std::string headersSoFar;  // of an answer still arriving
};

// The request as it goes on the wire, or nothing for a verb other than GET
// and POST.
bool buildRequest(const std::string& url, const FetchOptions& options, platform::HttpRequest& out) {
  const std::string verb = toLower(options.verb);
  if (!verb.empty() && verb != "get" && verb != "post") return false;
  // Methods are case-sensitive on the wire; "get" is sent as "GET".
  out.verb = verb == "post" ? "POST" : "GET";
  out.host = urlHost(url, false);
  out.port = urlPort(url);
  out.path = urlPath(url);
  out.userAgent = kUserAgent;
  if (!isBlank(options.proxy)) out.proxy = options.proxy;
  if (!isBlank(options.user)) out.user = options.user;
  if (!isBlank(options.password)) out.password = options.password;

  std::string headers = options.headers;
  if (!holds(headers, "Accept: ")) headers += kAcceptHeader;
  if (!holds(headers, "Referer: ")) headers += "Referer: " + url + "\r\n";
  if (!holds(headers, "Accept-Language: ")) headers += kAcceptLanguageHeader;
  if (out.verb == "POST" && !options.postData.empty()) {
    if (!holds(headers, "Content-Type: ")) headers += kFormContentType;
    headers += "Content-Length: " + std::to_string(options.postData.size()) + "\r\n";
    out.body = options.postData;
  }
  out.headers = std::move(headers);
  return true;
}

void runRequest(const std::shared_ptr<Exchange>& exchange, const platform::HttpRequest& request) {
  platform::HttpResponse response =
      platform::performHttp(request, exchange->abandoned, [&exchange](const std::string& rawHeaders) {
        const std::lock_guard lock(exchange->mutex);
        exchange->headersSoFar = rawHeaders;
      });
  const std::lock_guard lock(exchange->mutex);
  exchange->response = std::move(response);
  exchange->finished = true;
  exchange->finishedAt = std::chrono::steady_clock::now();
  exchange->finishedChanged.notify_all();
}

// One try: the answer, or nothing when none arrived within the limit; then
// the headers that had arrived go to rawHeadersOut all the same.
std::optional<platform::HttpResponse> fetchOnce(const platform::HttpRequest& request, const FetchOptions& options) {
  const int limit = options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultTimeoutSeconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);

  // A worker waits for its answer on its own thread: only the interface
  // thread, which must keep processing events, hands the exchange to another.
  const std::atomic<bool> never{false};
  const std::atomic<bool>& cancel = options.cancel ? *options.cancel : never;
  if (!platform::pumpsEvents()) {
    platform::HttpRequest timed = request;
    timed.timeoutMs = limit * 1000;
    platform::HttpResponse response = platform::performHttp(timed, cancel);
    if (options.rawHeadersOut) *options.rawHeadersOut = response.rawHeaders;
    // Only running out of time ends an exchange at its limit: by the client's
    // clock or by ours, whichever noticed.
    if (!response.complete && (response.timedOut || std::chrono::steady_clock::now() >= deadline)) return std::nullopt;
    return response;
  }

  auto exchange = std::make_shared<Exchange>();
  if (!platform::startThread([exchange, request] { runRequest(exchange, request); })) {
    if (options.rawHeadersOut) options.rawHeadersOut->clear();
    return std::nullopt;
  }

  const auto finished = [&exchange] {
    const std::lock_guard lock(exchange->mutex);
    return exchange->finished;
  };
  const auto over = [&finished, &cancel] { return cancel || finished(); };
  while (!over() && std::chrono::steady_clock::now() < deadline) {
    if (!platform::pumpEventsUntil(over, deadline)) {
      std::unique_lock lock(exchange->mutex);
      exchange->finishedChanged.wait_until(lock, deadline, [&exchange] { return exchange->finished; });
    }
  }

  std::unique_lock lock(exchange->mutex);
  // An answer that came in time counts, however late the caller looks.
  if (!exchange->finished || exchange->finishedAt > deadline || cancel) {
    exchange->abandoned = true;
    if (options.rawHeadersOut) *options.rawHeadersOut = exchange->headersSoFar;
    return std::nullopt;
  }
  if (options.rawHeadersOut) *options.rawHeadersOut = exchange->response.rawHeaders;
  return std::move(exchange->response);
}

// Waits between tries; on the interface thread, events keep being processed.
void pauseBeforeTry(int attempt) {
  const auto until = std::chrono::steady_clock::now() + kRetryPause * attempt;
  if (!platform::pumpEventsUntil([] { return false; }, until)) std::this_thread::sleep_until(until);
}

// The status of a header block and its Retry-After in seconds (a date
// reads as none).
FetchReport reportOf(const std::string& rawHeaders) {
  FetchReport report;
  if (rawHeaders.starts_with("HTTP/")) {
    const std::size_t space = rawHeaders.find(' ');
    if (space != std::string::npos) report.status = std::atoi(rawHeaders.c_str() + space + 1);
  }
  const int at = findText(rawHeaders, "\r\nRetry-After:", 1, true);
  if (at > 0) {
    const char* value = rawHeaders.c_str() + at - 1 + std::string_view("\r\nRetry-After:").size();
    while (*value == ' ') ++value;
    report.retryAfterSeconds = std::max(0, std::min(std::atoi(value), 3600));
  }
  return report;
}

}  // namespace

std::string fetchPage(const std::string& url, const FetchOptions& options) {
  platform::HttpRequest request;
  if (!buildRequest(url, options, request)) return {};
  std::string rawHeaders;
  FetchOptions own = options;
  if (options.reportOut && !options.rawHeadersOut) own.rawHeadersOut = &rawHeaders;
  for (int attempt = 1;; ++attempt) {
    // Nothing more is asked once cancelled, also after a pause between tries.
    if (options.cancel && *options.cancel) {
      if (options.reportOut) *options.reportOut = {.cancelled = true};
      return {};
    }
    std::optional<platform::HttpResponse> response = fetchOnce(request, own);
    if (options.reportOut) {
      *options.reportOut = reportOf(*own.rawHeadersOut);
      options.reportOut->cancelled = options.cancel && *options.cancel;
      options.reportOut->timedOut = !response && !options.reportOut->cancelled;
    }
    if (!response || response->cutOff) return {};
    if (!options.completeOnly || response->complete) return std::move(response->body);
    if (attempt > options.retries || (options.cancel && *options.cancel)) return {};
    pauseBeforeTry(attempt);
  }
}

std::string pageText(std::string_view body) { return platform::utf8ToGbk(body.substr(0, body.find('\0'))); }

std::string urlHost(std::string_view url, bool keepPort) {
  const std::size_t scheme = url.find("http://");
  const std::size_t begin = scheme == std::string_view::npos ? 0 : scheme + 7;
  std::string_view host = url.substr(std::min(begin, url.size()));
  host = host.substr(0, host.find('/'));
  if (!keepPort) host = host.substr(0, host.find(':'));
  return toLower(host);
}

std::string urlPath(std::string_view url) {
  const int hostAt = findText(url, urlHost(url, false), 1, true);
  const std::size_t from = hostAt > 0 ? static_cast<std::size_t>(hostAt - 1) : 0;
  const std::size_t slash = url.find('/', from);
  return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

int urlPort(std::string_view url) {
  const std::string host = urlHost(url, true);
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) return 80;
  int port = 0;
  for (std::size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
    port = port * 10 + (host[i] - '0');
    if (port > 65535) return 0;
  }
  return port;
}

}  // namespace net
