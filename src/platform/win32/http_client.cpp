// The HTTP client on WinINet: its cookie store, its kept-alive connections
// and its redirects are the system's. Calls block; an exchange that its
// caller abandons is ended by the watchdog, which closes its handles.

#include "platform/http_client.h"

#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::wstring wideOf(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Bytes of 0x80 and above percent-encoded: the request line and the headers
// then pass WinINet's conversions between code pages unchanged, whatever the
// system's code page. The site decodes them as it decodes any query.
std::string asciiOnly(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// The caller's header lines less Content-Length, which WinINet writes itself
// from the body it sends.
std::string headerLines(const std::string& headers) {
  std::string out;
  for (std::size_t from = 0; from < headers.size();) {
    std::size_t end = headers.find("\r\n", from);
    if (end == std::string::npos) end = headers.size();
    const std::string_view line(headers.data() + from, end - from);
    if (!line.empty() && _strnicmp(line.data(), "Content-Length:", 15) != 0) {
      out.append(asciiOnly(line));
      out += "\r\n";
    }
    from = end + 2;
  }
  return out;
}

// One session for each proxy and user agent, for the life of the process:
// its handle keeps the connections it keeps alive. WinINet's cookie store is
// one for the process, whatever the session.
HINTERNET sessionFor(const std::string& proxy, const std::string& userAgent) {
  static auto* mutex = new std::mutex;
  static auto* sessions = new std::map<std::pair<std::string, std::string>, HINTERNET>;
  const std::lock_guard lock(*mutex);
  if (sessions->empty()) {
    // The fetcher runs as many exchanges at once as a run has workers, all
    // to one server (or one proxy); WinINet's default would queue them.
    DWORD connections = 256;
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
  }
  const auto key = std::make_pair(proxy, userAgent);
  const auto found = sessions->find(key);
  if (found != sessions->end()) return found->second;
  const std::wstring agent = wideOf(asciiOnly(userAgent));
  const std::wstring proxyName = wideOf(proxy);
  // "<-loopback>" lets loopback names go through the proxy too, which the
  // system would otherwise bypass.
  const HINTERNET session =
      proxy.empty() ? InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)
                    : InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxyName.c_str(), L"<-loopback>", 0);
  if (session != nullptr) sessions->emplace(key, session);
  return session;
}

// Ends exchanges whose caller gave up: it closes their handles, which makes
// the blocked WinINet call on the exchange's thread return at once. An
// exchange registers its handles while it runs and takes them back before it
// returns, so the watchdog never closes a handle that another call reuses.
class Watchdog {
 public:
  struct Entry {
    const std::atomic<bool>* cancel;
    HINTERNET connection;
    HINTERNET request;
    bool closed = false;
  };
  using Ticket = std::list<Entry>::iterator;

  Ticket watch(const std::atomic<bool>& cancel, HINTERNET connection, HINTERNET request) {
    const std::lock_guard lock(mutex_);
    if (!running_) {
      running_ = true;
      std::thread([this] { run(); }).detach();
    }
    return entries_.insert(entries_.end(), Entry{&cancel, connection, request});
  }
  // Closes the handles unless the watchdog did.
  void release(Ticket ticket) {
    const std::lock_guard lock(mutex_);
    if (!ticket->closed) close(*ticket);
    entries_.erase(ticket);
  }
  static Watchdog& instance() {
    static auto* watchdog = new Watchdog;  // abandoned exchanges may outlive exit handlers
    return *watchdog;
  }

 private:
  static void close(Entry& entry) {
    InternetCloseHandle(entry.request);
    InternetCloseHandle(entry.connection);
    entry.closed = true;
  }
  void run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::lock_guard lock(mutex_);
      for (Entry& entry : entries_) {
        if (!entry.closed && entry.cancel->load()) close(entry);
      }
    }
  }

  std::mutex mutex_;
  std::list<Entry> entries_;
  bool running_ = false;
};

std::string rawHeadersOf(HINTERNET request) {
  DWORD size = 0;
  HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::string headers(size, '\0');
  if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &size, nullptr)) return {};
  headers.resize(size);
  // WinINet ends the block with the empty line; the interface's block ends
  // with its last header line.
  while (headers.size() >= 4 && headers.ends_with("\r\n\r\n")) headers.resize(headers.size() - 2);
  return headers;
}

DWORD numberOf(HINTERNET request, DWORD query) {
  DWORD value = 0, size = sizeof value;
  if (!HttpQueryInfoW(request, query | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return 0;
  return value;
}

// The Content-Length of the answer, or -1 when it has none (chunked, or
// until the connection closes).
long long contentLengthOf(HINTERNET request) {
  char value[32];
  DWORD size = sizeof value;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, value, &size, nullptr)) return -1;
  return std::strtoll(value, nullptr, 10);
}

}  // namespace

HttpResponse performHttp(const HttpRequest& request, const std::atomic<bool>& cancel,
                         const HeadersArrived& headersArrived) {
  HttpResponse response;
  const HINTERNET session = sessionFor(request.proxy, request.userAgent);
  if (session == nullptr || cancel) return response;
  const auto port = static_cast<INTERNET_PORT>(request.port > 0 ? request.port : 80);
  const std::wstring host = wideOf(request.host);
  const std::wstring user = wideOf(request.user);
  const std::wstring password = wideOf(request.password);
  const HINTERNET connection =
      InternetConnectW(session, host.c_str(), port, user.empty() ? nullptr : user.c_str(),
                       password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
  if (connection == nullptr) return response;
  const std::wstring verb = wideOf(request.verb == "POST" ? "POST" : "GET");
  const std::wstring path = wideOf(asciiOnly(request.path.empty() ? "/" : request.path));
  // Never from or into the cache, no dialogs; the connection stays open for
  // the next exchange with the same server.
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;
  const HINTERNET handle =
      HttpOpenRequestW(connection, verb.c_str(), path.c_str(), L"HTTP/1.1", nullptr, nullptr, flags, 0);
  if (handle == nullptr) {
    InternetCloseHandle(connection);
    return response;
  }
  Watchdog& watchdog = Watchdog::instance();
  const Watchdog::Ticket ticket = watchdog.watch(cancel, connection, handle);

  const std::wstring headers = wideOf(headerLines(request.headers));
  const bool post = request.verb == "POST" && !request.body.empty();
  bool sent = HttpSendRequestW(handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                               post ? const_cast<char*>(request.body.data()) : nullptr,
                               post ? static_cast<DWORD>(request.body.size()) : 0) != FALSE;
  bool whole = false;
  if (sent && !cancel) {
    response.rawHeaders = rawHeadersOf(handle);
    if (headersArrived) headersArrived(response.rawHeaders);
    char buffer[16384];
    while (!cancel) {
      DWORD read = 0;
      if (!InternetReadFile(handle, buffer, sizeof buffer, &read)) break;
      if (read == 0) {
        whole = true;
        break;
      }
      response.body.append(buffer, read);
    }
    // A connection closed early ends the body as a sound end would.
    const long long expected = contentLengthOf(handle);
    if (expected >= 0 && static_cast<long long>(response.body.size()) != expected) whole = false;
    whole = whole && numberOf(handle, HTTP_QUERY_STATUS_CODE) < 500;
  }
  watchdog.release(ticket);
  response.complete = whole && !cancel;
  return response;
}

}  // namespace platform
