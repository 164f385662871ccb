#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The process-wide cookie store: a curl share handle whose cookie data is
// guarded by its own lock.
class SharedCookies {
 public:
  SharedCookies() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCookies::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCookies::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  SharedCookies(const SharedCookies&) = delete;
  SharedCookies& operator=(const SharedCookies&) = delete;
  // Lives until the process ends: abandoned exchanges may still use it.
  ~SharedCookies() = default;

  CURLSH* handle() const { return share_; }

  static SharedCookies& instance() {
    static auto* cookies = new SharedCookies;
    return *cookies;
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCookies*>(self)->mutexes_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCookies*>(self)->mutexes_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// Easy handles that finished a sound exchange, with their kept-alive
// connections, by where they connect: the next exchange with the same host
// takes one and reuses its connection. A handle idle for longer than a
// second is closed, so that no server waits on an idle connection, and so is
// the longest idle one beyond a few dozen: a contact run asks each company's
// own host once, and a connection kept for each would hold hundreds of a
// server's connections for nothing.
class HandlePool {
 public:
  static HandlePool& instance() {
    static auto* pool = new HandlePool;  // abandoned exchanges may outlive exit handlers
    return *pool;
  }

  // A handle for key, and whether it is new: a handle taken again keeps its
  // options and its cookie engine, which must not be switched on twice.
  std::pair<CURL*, bool> take(const std::string& key) {
    {
      const std::lock_guard lock(mutex_);
      const auto found = idle_.find(key);
      if (found != idle_.end()) {
        CURL* handle = found->second.handle;
        idle_.erase(found);
        return {handle, false};
      }
    }
    return {curl_easy_init(), true};
  }

  void give(const std::string& key, CURL* handle) {
    CURL* closing = nullptr;
    {
      const std::lock_guard lock(mutex_);
      idle_.emplace(key, Idle{handle, std::chrono::steady_clock::now()});
      if (idle_.size() > kMostIdle) {
        const auto oldest = std::min_element(
            idle_.begin(), idle_.end(), [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
        closing = oldest->second.handle;
        idle_.erase(oldest);
      }
      if (!reaping_) {
        reaping_ = true;
        std::thread([this] { reap(); }).detach();
      }
    }
    if (closing) curl_easy_cleanup(closing);
  }

 private:
  struct Idle {
    CURL* handle;
    std::chrono::steady_clock::time_point since;
  };
  static constexpr auto kIdleLimit = std::chrono::milliseconds(1000);
  static constexpr std::size_t kMostIdle = 64;

  // Runs while handles are idle; closes those idle too long.
  void reap() {
    for (bool done = false; !done;) {
      std::this_thread::sleep_for(kIdleLimit / 4);
      std::vector<CURL*> closing;
      {
        const std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = idle_.begin(); it != idle_.end();) {
          if (now - it->second.since >= kIdleLimit) {
            closing.push_back(it->second.handle);
            it = idle_.erase(it);
          } else {
            ++it;
          }
        }
        done = idle_.empty();
        if (done) reaping_ = false;
      }
      for (CURL* handle : closing) curl_easy_cleanup(handle);
    }
  }

  std::mutex mutex_;
  std::multimap<std::string, Idle> idle_;
  bool reaping_ = false;
};

struct Transfer {
  HttpResponse response;
  const std::atomic<bool>* cancel = nullptr;
  const HeadersArrived* headersArrived = nullptr;
};

// A short count ends the exchange with a write error.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  HttpResponse& response = static_cast<Transfer*>(user)->response;
  if (response.body.size() + size * count > kMaxBodyBytes) {
    response.cutOff = true;
    return 0;
  }
  response.body.append(data, size * count);
  return size * count;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  std::string& headers = transfer.response.rawHeaders;
  const std::string_view line(data, size * count);
  // Each answer of a redirect chain starts again; the last one is kept.
  if (line.starts_with("HTTP/")) headers.clear();
  if (headers.size() + line.size() > kMaxHeaderBytes) {
    transfer.response.cutOff = true;
    return 0;
  }
  headers.append(line);
  if (*transfer.headersArrived) (*transfer.headersArrived)(headers);
  return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancel->load() ? 1 : 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

HttpResponse performHttp(const HttpRequest& request, const std::atomic<bool>& cancel,
                         const HeadersArrived& headersArrived) {
  Transfer transfer;
  transfer.cancel = &cancel;
  transfer.headersArrived = &headersArrived;
  CURLSH* share = SharedCookies::instance().handle();
  const int port = request.port > 0 ? request.port : 80;
  // Handles are shared only by exchanges that go the same way.
  const std::string key =
      request.host + ":" + std::to_string(port) + "|" + request.proxy + "|" + request.user + "|" + request.password;
  const auto [handle, fresh] = HandlePool::instance().take(key);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(handle, &curl_easy_cleanup);
  if (!curl) return {};
  CURL* h = curl.get();

  const std::string url = "http://" + request.host + ":" + std::to_string(port) + request.path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  if (fresh) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  // An empty proxy text also keeps curl from taking one from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str());
  if (!request.user.empty()) curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
  if (!request.password.empty()) curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  HeaderList headers;
  for (std::size_t from = 0; from < request.headers.size();) {
    std::size_t end = request.headers.find("\r\n", from);
    if (end == std::string::npos) end = request.headers.size();
    if (end > from) headers.add(request.headers.substr(from, end - from));
    from = end + 2;
  }
  // The caller's headers are the whole story: no "Expect: 100-continue".
  headers.add("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

  // A handle taken again may come from a POST.
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  if (request.verb == "POST") {
    if (request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "POST");
    } else {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  const CURLcode result = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.complete = result == CURLE_OK && status < 500;
  transfer.response.timedOut = result == CURLE_OPERATION_TIMEDOUT;
  // The connection of an abandoned or failed exchange is never used again.
  if (result == CURLE_OK && !cancel) {
    // Nothing of the handle may point into this exchange once it is idle.
    for (const CURLoption option :
         {CURLOPT_HTTPHEADER, CURLOPT_POSTFIELDS, CURLOPT_WRITEDATA, CURLOPT_HEADERDATA, CURLOPT_XFERINFODATA}) {
      curl_easy_setopt(h, option, nullptr);
    }
    HandlePool::instance().give(key, curl.release());
  }
  return std::move(transfer.response);
}

}  // namespace platform
