// The HTTP client on WinINet: its cookie store, its kept-alive connections
// and its redirects (between http and https only) are the system's. WinINet
// works asynchronously; the exchange waits for each call on the caller's
// thread and gives up within a tenth of a second of cancel or of its time
// limit, closing its handles.

#include "platform/http_client.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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

// Everything of an exchange that WinINet's own threads may use when they
// finish a call that returned ERROR_IO_PENDING: what the request sends, the
// buffer and the counts it reads into as well as the event. A call the
// exchange gave up on may still finish after the exchange has returned, so
// this is the request handle's context and goes only when WinINet says that
// handle is closing, after its last call.
struct Pending {
  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { CloseHandle(finished); }

  HANDLE finished = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> error{ERROR_SUCCESS};
  // What the send reads, which WinINet does not copy.
  std::wstring headers;
  std::string body;
  DWORD available = 0;
  DWORD read = 0;
  char buffer[16384];
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD) {
  if (context == 0) return;
  auto* pending = reinterpret_cast<Pending*>(context);
  if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    delete pending;
  } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
    pending->error = result->dwResult != 0 ? ERROR_SUCCESS : result->dwError;
    SetEvent(pending->finished);
  }
}

// The UTF-16 units of the header block that has arrived so far. WinINet
// makes each from one byte or more, so more units than the cap means more
// bytes too.
DWORD headerUnits(HINTERNET request) {
  DWORD size = 0;
  if (HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return 0;
  return size / sizeof(wchar_t);
}

// How long an exchange waits, and whether it gave up on a call that WinINet
// may still finish.
struct Waiting {
  const std::atomic<bool>& cancel;
  std::chrono::steady_clock::time_point deadline;
  bool gaveUp = false;
  bool timedOut = false;  // gave up at the deadline
  // While the send waits for the answer's head: the request, whose header
  // block WinINet would otherwise let grow until the time limit.
  HINTERNET receivingHead = nullptr;
  bool headTooLarge = false;
};

// Whether a call succeeded, waiting for it where WinINet finishes it on a
// thread of its own; false within a tenth of a second once cancel becomes
// true, the deadline passes or the head grows past the cap.
bool finished(BOOL returned, Pending& pending, Waiting& waiting) {
  if (returned) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  for (;;) {
    if (WaitForSingleObject(pending.finished, 100) == WAIT_OBJECT_0) return pending.error == ERROR_SUCCESS;
    waiting.headTooLarge = waiting.receivingHead != nullptr && headerUnits(waiting.receivingHead) > kMaxHeaderBytes;
    waiting.timedOut = std::chrono::steady_clock::now() >= waiting.deadline;
    if (waiting.cancel || waiting.headTooLarge || waiting.timedOut) {
      waiting.gaveUp = true;
      return false;
    }
  }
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
  // Asynchronous, so that a caller that gives up is not held by a blocked
  // call: closing the handle does not end one under Wine.
  const HINTERNET session =
      proxy.empty() ? InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC)
                    : InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxyName.c_str(), L"<-loopback>",
                                    INTERNET_FLAG_ASYNC);
  if (session == nullptr) return nullptr;
  InternetSetStatusCallbackW(session, &onStatus);
  sessions->emplace(key, session);
  return session;
}

// The answer's header block as its bytes arrived, or nothing when it is
// larger than the cap. WinINet holds it decoded from the system's code page
// (GBK on a Chinese Windows), which encodes it back; the narrow query would
// size its buffer in UTF-16 units and fail on any two-byte character.
std::optional<std::string> rawHeadersOf(HINTERNET request) {
  const DWORD units = headerUnits(request);
  if (units > kMaxHeaderBytes + 1) return std::nullopt;
  if (units == 0) return std::string();
  std::wstring wide(units, L'\0');
  DWORD size = units * sizeof(wchar_t);
  if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, wide.data(), &size, nullptr)) return std::string();
  wide.resize(size / sizeof(wchar_t));
  const int length = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string headers(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, headers.data(), bytes, nullptr, nullptr);
  if (headers.size() > kMaxHeaderBytes) return std::nullopt;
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
  Waiting waiting{cancel, request.timeoutMs > 0
                              ? std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs)
                              : std::chrono::steady_clock::time_point::max()};
  // From here on the request handle owns it (onStatus).
  auto* pending = new Pending;
  const HINTERNET handle = HttpOpenRequestW(connection, verb.c_str(), path.c_str(), L"HTTP/1.1", nullptr, nullptr,
                                            flags, reinterpret_cast<DWORD_PTR>(pending));
  if (handle == nullptr) {
    InternetCloseHandle(connection);
    delete pending;
    return response;
  }

  pending->headers = wideOf(headerLines(request.headers));
  const bool post = request.verb == "POST" && !request.body.empty();
  if (post) pending->body = request.body;
  bool whole = false;
  waiting.receivingHead = handle;
  const bool sent =
      finished(HttpSendRequestW(handle, pending->headers.c_str(), static_cast<DWORD>(pending->headers.size()),
                                post ? pending->body.data() : nullptr, static_cast<DWORD>(pending->body.size())),
               *pending, waiting);
  waiting.receivingHead = nullptr;
  std::optional<std::string> head = sent ? rawHeadersOf(handle) : std::string();
  response.cutOff = waiting.headTooLarge || !head;
  if (sent && head) {
    response.rawHeaders = std::move(*head);
    if (headersArrived) headersArrived(response.rawHeaders);
    for (;;) {
      pending->available = 0;
      if (!finished(InternetQueryDataAvailable(handle, &pending->available, 0, 0), *pending, waiting)) break;
      // Finished on WinINet's thread: ask again, now that the data is there.
      if (pending->available == 0 && !InternetQueryDataAvailable(handle, &pending->available, 0, 0)) break;
      if (pending->available == 0) {
        whole = true;
        break;
      }
      pending->read = 0;
      const DWORD wanted = std::min<DWORD>(pending->available, sizeof pending->buffer);
      if (!finished(InternetReadFile(handle, pending->buffer, wanted, &pending->read), *pending, waiting)) break;
      if (response.body.size() + pending->read > kMaxBodyBytes) {
        response.cutOff = true;
        break;
      }
      response.body.append(pending->buffer, pending->read);
    }
    // A connection closed early ends the body as a sound end would.
    const long long expected = contentLengthOf(handle);
    if (expected >= 0 && static_cast<long long>(response.body.size()) != expected) whole = false;
    whole = whole && numberOf(handle, HTTP_QUERY_STATUS_CODE) < 500;
  }
  // pending may be gone once the handle is closed.
  InternetCloseHandle(handle);
  InternetCloseHandle(connection);
  response.complete = whole && !waiting.gaveUp && !cancel;
  response.timedOut = waiting.timedOut && !cancel && !waiting.headTooLarge;
  return response;
}

}  // namespace platform
