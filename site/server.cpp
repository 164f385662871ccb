#include "server.h"

#include <httplib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "pages.h"

namespace site {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
// Under Wine every thread holds a few of the process's open files, and a
// Windows test program keeps every site it started: fewer threads there.
#ifdef _WIN32
constexpr std::size_t kServerThreads = 160;
#else
constexpr std::size_t kServerThreads = 400;
#endif

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += n;
  }
  return true;
}

// GBK bytes as UTF-8; what does not convert is left out.
#ifdef _WIN32
std::string gbkToUtf8(const std::string& gbk) {
  std::wstring wide(gbk.size(), L'\0');
  const int chars =
      MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(chars, 0)));
  std::erase(wide, L'\xFFFD');
  std::string out(wide.size() * 3, '\0');
  out.resize(
      static_cast<std::size_t>(std::max(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                            out.data(), static_cast<int>(out.size()), nullptr, nullptr),
                                        0)));
  return out;
}
#else
std::string gbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(gbk.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t inLeft = gbk.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0 && iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
    ++in;  // skip a byte that is no GBK
    --inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}
#endif

// Ends both ways of a connection or a listening socket, which wakes a thread
// blocked on it.
void shutDown(socket_t socket) {
#ifdef _WIN32
  ::shutdown(socket, SD_BOTH);
#else
  ::shutdown(socket, SHUT_RDWR);
#endif
}

void closeSocket(socket_t socket) {
#ifdef _WIN32
  ::closesocket(socket);
#else
  ::close(socket);
#endif
}

// A keyword as a query carries it: percent-encoded UTF-8, or raw GBK bytes.
std::string keywordOf(const httplib::Request& request, const char* key) {
  const std::string value = request.get_param_value(key);
  return validUtf8(value) ? value : gbkToUtf8(value);
}

Criteria criteriaOf(const httplib::Request& request) {
  return {request.get_param_value("province"), request.get_param_value("city"),   request.get_param_value("busmode"),
          request.get_param_value("is_v"),     request.get_param_value("employ"), request.get_param_value("annulsale"),
          request.get_param_value("cateid")};
}

int pageOf(const httplib::Request& request) {
  const std::string text = request.get_param_value("page");
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

std::string hostOf(const httplib::Request& request) {
  const std::string host = lower(request.get_header_value("Host"));
  return host.substr(0, host.find(':'));
}

// What a guarded client is told to wait after a request beyond its share.
constexpr int kGuardRetryAfterSeconds = 2;

const char* faultName(int fault) {
  static constexpr const char* kNames[] = {"-",       "stall", "reset",  "500",  "truncated", "garbage",
                                           "blocked", "429",   "outage", "dead", "busy",      "redesign"};
  return kNames[fault];
}

// Which of the program's pages a request asks for, if any.
std::optional<PageKind> pageKindOf(bool shop, const std::string& path) {
  if (shop) return path == "/contact.html" ? std::optional(PageKind::Contact) : std::nullopt;
  if (path == "/search") return PageKind::Probe;
  if (path == "/search-s" || (path.starts_with("/s-") && path.ends_with(".html"))) return PageKind::Listing;
  return std::nullopt;
}

}  // namespace

// The library's stop() acts only while it accepts; this closes the listening
// socket whenever one is open, so that a stop between a bind and the accepting
// loop is not lost.
class DirectorySite::HttpServer : public httplib::Server {
 public:
  void closeListener() {
    const socket_t socket = svr_sock_.exchange(INVALID_SOCKET);
    if (socket == INVALID_SOCKET) return;
    shutDown(socket);  // wakes the accept, which a close alone does not
    closeSocket(socket);
  }
};

DirectorySite::DirectorySite(SiteOptions options)
    : options_(std::move(options)),
      catalogue_(options_.seed, options_.pinnedCounts, options_.withoutToken),
      server_(std::make_unique<HttpServer>()),
      busy_(options_.busy),
      phases_(options_.phases),
      random_(options_.seed) {
  if (options_.outageS > 0) {
    phases_.insert(phases_.begin(), Phase{.from = Phase::From::Requests,
                                          .requests = options_.outageAt,
                                          .lasts = std::chrono::seconds(options_.outageS),
                                          .trouble = options_.outageKind});
  }
  phaseBegins_.resize(phases_.size());
  if (!options_.logPath.empty()) log_.open(options_.logPath, std::ios::app | std::ios::binary);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this each answer
  // waits for a delayed ACK.
  server_->set_tcp_nodelay(true);
  // The library listens with a backlog of 5, which drops connections in a
  // burst; the listening socket is kept so that bind() can widen it.
  server_->set_socket_options([this](int socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    listener_ = socket;
  });
  server_->Get(".*", [this](const httplib::Request& q, httplib::Response& r) {
    // A request in proxy form ("GET http://host:port/path"), as a client that
    // takes the site for its proxy sends it: the host of the address counts,
    // not the Host header. The library reads the whole address as the path.
    if (!q.path.starts_with("http://")) return handle(q, r);
    httplib::Request direct = q;
    const std::size_t slash = q.path.find('/', 7);
    direct.path = slash == std::string::npos ? "/" : q.path.substr(slash);
    direct.headers.erase("Host");
    direct.headers.emplace("Host", q.path.substr(7, slash == std::string::npos ? std::string::npos : slash - 7));
    handle(direct, r);
  });
}

DirectorySite::~DirectorySite() {
  stop();
  if (thread_.joinable()) thread_.join();
}

int DirectorySite::bind(int port) {
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ > 0) ::listen(listener_, SOMAXCONN);
  return port_;
}

bool DirectorySite::serve() {
  do server_->listen_after_bind();
  while (listenAgain());
  const std::lock_guard lock(stopMutex_);
  return stopped_;
}

bool DirectorySite::listenAgain() {
  std::unique_lock lock(stopMutex_);
  if (stopped_ || !listenerClosed_) return false;
  // A later outage may move the end on meanwhile.
  while (!stopped_ && std::chrono::steady_clock::now() < listenAt_) stopping_.wait_until(lock, listenAt_);
  // A client's connection may hold the port for a moment: one to itself,
  // which a port with no listener allows.
  for (int tries = 0; !stopped_ && tries < 100; ++tries) {
    if (server_->bind_to_port("127.0.0.1", port_)) {
      ::listen(listener_, SOMAXCONN);
      listenerClosed_ = false;
      return true;
    }
    stopping_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; });
  }
  return false;
}

int DirectorySite::start(int port) {
  if (bind(port) < 0) return -1;
  thread_ = std::thread([this] { serve(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void DirectorySite::stop() {
  {
    const std::lock_guard lock(stopMutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->closeListener();
}

void DirectorySite::handle(const httplib::Request& request, httplib::Response& response) {
  const std::string host = hostOf(request);
  const bool shop = host.size() > std::string_view(kShopSuffix).size() && host.ends_with(kShopSuffix);
  if (!shop && request.path == "/__control") {
    if (request.has_param("busy")) busy_ = request.get_param_value("busy") == "1";
    response.set_content(busy_ ? "busy\n" : "answering\n", "text/plain");
    log(request, Fault::None);
    return;
  }
  const std::optional<PageKind> page = pageKindOf(shop, request.path);
  const Moment moment = phasesAt(shop, page);
  if (moment.outage) {
    log(request, Fault::Outage);
    answerOutage(moment, request, response);
    return;
  }
  if (options_.connectMs > 0 && newConnection(request)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.connectMs));
  }
  if (options_.guardRps > 0 && overGuard(request)) {
    log(request, Fault::Guarded);
    response.status = 429;
    response.set_header("Retry-After", std::to_string(options_.retryAfterS.value_or(kGuardRetryAfterSeconds)));
    response.set_content("<html><body>429 Too Many Requests</body></html>\n", kHtml);
    return;
  }
  delay();
  if (const std::optional<DeadKind> dead = deadAddress(shop, host, request)) {
    log(request, Fault::Dead);
    answerDead(*dead, response);
    return;
  }
  const bool busy = !shop && (busy_ || moment.busy);
  const bool redesigned = page && (moment.redesigned || options_.redesigned.contains(*page));
  const Fault fault = drawFault();
  log(request, fault != Fault::None ? fault : busy && page ? Fault::Busy : redesigned ? Fault::Redesign : Fault::None);
  if (fault == Fault::Stall) {
    std::unique_lock lock(stopMutex_);
    stopping_.wait_for(lock, std::chrono::milliseconds(options_.stallMs),
                       [this, drops = drops_] { return stopped_ || drops_ != drops; });
  }
  if (shop) {
    answerShopHost(host.substr(0, host.size() - std::string_view(kShopSuffix).size()), request, response, redesigned);
  } else {
    answerSearchHost(request, response, busy, redesigned);
  }
  applyFault(fault, response);
}

void DirectorySite::answerSearchHost(const httplib::Request& request, httplib::Response& response, bool busy,
                                     bool redesigned) {
  if (request.get_header_value("Cookie").find("sid=") == std::string::npos) {
    response.set_header("Set-Cookie", "sid=" + std::to_string(++sessions_) + "; Path=/");
  }
  const std::string& path = request.path;
  if (!pageKindOf(false, path)) {
    response.status = 404;
    response.set_content(notFoundPage(), kHtml);
    return;
  }
  if (busy) {
    response.set_content(busyPage(), kHtml);
    return;
  }
  PageContext context;
  context.shopDomain = std::string(kShopSuffix).substr(1) + ":" + std::to_string(port_);
  if (path == "/search") {
    context.keyword = keywordOf(request, "wd");
    const std::optional<std::string> token = catalogue_.tokenOf(context.keyword);
    if (!token) {
      response.set_content(noTokenPage(context.keyword, redesigned), kHtml);
      return;
    }
    context.token = *token;
    response.set_content(probePage(context, catalogue_.categories(context.keyword), redesigned), kHtml);
    return;
  }
  if (path == "/search-s") {
    context.keyword = keywordOf(request, "wd");
    const std::vector<Listing> listings = catalogue_.page(context.keyword, criteriaOf(request), pageOf(request));
    response.set_content(listingForm2(context, listings, redesigned), kHtml);
    return;
  }
  context.token = path.substr(3, path.size() - 3 - 5);
  const std::optional<std::string> keyword = Catalogue::keywordOfToken(context.token);
  if (!keyword) {
    response.status = 404;
    response.set_content(notFoundPage(), kHtml);
    return;
  }
  context.keyword = *keyword;
  const Criteria criteria = criteriaOf(request);
  response.set_content(listingForm1(context, catalogue_.resultCount(context.keyword, criteria),
                                    catalogue_.page(context.keyword, criteria, pageOf(request)), redesigned),
                       kHtml);
}

void DirectorySite::answerShopHost(const std::string& id, const httplib::Request& request, httplib::Response& response,
                                   bool redesigned) {
  const std::optional<Company> company = catalogue_.companyById(id);
  if (!company || request.path != "/contact.html") {
    response.status = 404;
    response.set_content(notFoundPage(), kHtml);
    return;
  }
  const std::string searchHost = "search.localhost:" + std::to_string(port_);
  response.set_content(contactPage(*company, searchHost, redesigned), kHtml);
}

std::optional<DeadKind> DirectorySite::deadAddress(bool shop, const std::string& host,
                                                   const httplib::Request& request) const {
  const DeadAddresses& dead = options_.dead;
  if (!dead.any()) return std::nullopt;
  const std::string& path = request.path;
  if (shop) {
    const std::string id = host.substr(0, host.size() - std::string_view(kShopSuffix).size());
    if (path != "/contact.html" || !catalogue_.companyById(id)) return std::nullopt;
    return dead.ofShop(id);
  }
  std::optional<std::string> keyword;
  if (path == "/search-s") {
    keyword = keywordOf(request, "wd");
  } else if (path.starts_with("/s-") && path.ends_with(".html")) {
    keyword = Catalogue::keywordOfToken(std::string_view(path).substr(3, path.size() - 3 - 5));
  }
  if (!keyword) return std::nullopt;
  return dead.ofPage(*keyword, criteriaOf(request), pageOf(request));
}

void DirectorySite::answerDead(DeadKind kind, httplib::Response& response) {
  switch (kind) {
    case DeadKind::ServerError:
      applyFault(Fault::ServerError, response);
      return;
    case DeadKind::Stall: {
      {
        std::unique_lock lock(stopMutex_);
        stopping_.wait_for(lock, std::chrono::milliseconds(options_.stallMs),
                           [this, drops = drops_] { return stopped_ || drops_ != drops; });
      }
      // Then the connection closes without a byte of the body it promised.
      response.set_content(notFoundPage(), kHtml);
      applyFault(Fault::Reset, response);
      return;
    }
    case DeadKind::Closed:
      response.set_content(closedPage(), kHtml);
      return;
    case DeadKind::NotFound:
      response.status = 404;
      response.set_content(notFoundPage(), kHtml);
      return;
  }
}

bool DirectorySite::newConnection(const httplib::Request& request) {
  // A port goes back to the pool once its connection closed; a key quiet for
  // longer than any kept-alive connection stays open is a new connection.
  constexpr auto kQuiet = std::chrono::seconds(10);
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(clientsMutex_);
  if (connections_.size() > 10'000) std::erase_if(connections_, [&](const auto& c) { return now - c.second > kQuiet; });
  auto [at, added] = connections_.try_emplace(request.remote_addr + ":" + std::to_string(request.remote_port), now);
  const bool fresh = added || now - at->second > kQuiet;
  at->second = now;
  return fresh;
}

bool DirectorySite::overGuard(const httplib::Request& request) {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(clientsMutex_);
  Window& window = windows_[request.remote_addr];
  if (now - window.start >= std::chrono::seconds(1)) window = {now, 0};
  if (window.requests >= options_.guardRps) return true;
  ++window.requests;
  return false;
}

DirectorySite::Fault DirectorySite::drawFault() {
  if (options_.failRate <= 0 && options_.stallRate <= 0 && options_.blockRate <= 0) return Fault::None;
  const std::lock_guard lock(randomMutex_);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  const double roll = share(random_);
  if (roll < options_.stallRate) return Fault::Stall;
  if (roll < options_.stallRate + options_.failRate) {
    static constexpr Fault kFailures[] = {Fault::Reset, Fault::ServerError, Fault::Truncated, Fault::Garbage};
    return kFailures[random_() % 4];
  }
  if (roll < options_.stallRate + options_.failRate + options_.blockRate) return Fault::Blocked;
  return Fault::None;
}

void DirectorySite::delay() {
  int ms = options_.latencyMs;
  if (options_.jitterMs > 0) {
    const std::lock_guard lock(randomMutex_);
    ms += static_cast<int>(random_() % static_cast<std::uint64_t>(options_.jitterMs + 1));
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void DirectorySite::applyFault(Fault fault, httplib::Response& response) {
  switch (fault) {
    case Fault::None:
    case Fault::Stall:
    case Fault::Guarded:
    case Fault::Outage:
    case Fault::Dead:
    case Fault::Busy:
    case Fault::Redesign:
      return;
    case Fault::Blocked:
      response.status = 200;
      response.set_content(verificationPage(), kHtml);
      return;
    case Fault::ServerError:
      response.status = 500;
      response.set_content("<html><body>500 Internal Server Error</body></html>\n", kHtml);
      return;
    case Fault::Garbage: {
      std::string garbage(1024, '\0');
      const std::lock_guard lock(randomMutex_);
      for (char& c : garbage) c = static_cast<char>(0x80 | (random_() & 0x7F));
      response.set_content(garbage, kHtml);
      return;
    }
    case Fault::Reset:
    case Fault::Truncated: {
      // The header promises the whole body; the connection closes after none
      // or half of it.
      auto body = std::make_shared<std::string>(response.body);
      const std::size_t sent = fault == Fault::Reset ? 0 : body->size() / 2;
      response.body.clear();
      response.set_content_provider(body->size(), kHtml,
                                    [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset < sent) sink.write(body->data() + offset, sent - offset);
                                      return false;
                                    });
      return;
    }
  }
}

DirectorySite::Moment DirectorySite::phasesAt(bool shop, std::optional<PageKind> page) {
  using Clock = std::chrono::steady_clock;
  const std::int64_t request = ++requests_;
  const Clock::time_point now = Clock::now();
  Moment moment;
  std::unique_lock lock(stopMutex_);
  if (!firstRequest_) firstRequest_ = now;
  if (!firstContact_ && page == PageKind::Contact) firstContact_ = now;
  bool dropping = false;
  for (std::size_t k = 0; k < phases_.size(); ++k) {
    const Phase& phase = phases_[k];
    std::optional<Clock::time_point>& begins = phaseBegins_[k];
    if (!begins && phase.from == Phase::From::Requests && request > phase.requests) begins = now;
    if (!begins && phase.from != Phase::From::Requests) {
      const std::optional<Clock::time_point>& anchor = phase.from == Phase::From::Start ? firstRequest_ : firstContact_;
      if (anchor) begins = *anchor + phase.after;
    }
    if (!begins || now < *begins || (phase.lasts && now >= *begins + *phase.lasts)) continue;
    if (phase.hosts != Hosts::Both && (phase.hosts == Hosts::Shops) != shop) continue;
    if (phase.trouble == Trouble::Busy) {
      moment.busy = true;
    } else if (phase.trouble == Trouble::Redesign) {
      moment.redesigned = moment.redesigned || page == phase.page;
    } else if (!moment.outage) {
      // Every outage lasts a while (parsePhase asks for it); the first one
      // listed answers.
      const Clock::time_point ends = *begins + phase.lasts.value_or(std::chrono::milliseconds::zero());
      moment.outage = &phase;
      moment.left = ends - now;
      if (phase.trouble == Trouble::Refuse && phase.hosts == Hosts::Both) {
        // As a server that goes away: no more connections, and those open
        // end without an answer (answerOutage), a stalled one's included.
        listenAt_ = std::max(listenAt_, ends);
        if (!listenerClosed_) {
          server_->closeListener();
          listenerClosed_ = true;
          ++drops_;
          dropping = true;
        }
      }
    }
  }
  lock.unlock();
  if (dropping) stopping_.notify_all();
  return moment;
}

void DirectorySite::answerOutage(const Moment& moment, const httplib::Request& request, httplib::Response& response) {
  const Phase& phase = *moment.outage;
  switch (phase.trouble) {
    case Trouble::Refuse:
      // Also a request that arrived on a connection opened before the outage.
      if (phase.hosts == Hosts::Both) {
        dropConnections();
      } else {
        dropConnections(request.remote_port);
      }
      return;
    case Trouble::Unavailable:
    case Trouble::TooMany: {
      const bool unavailable = phase.trouble == Trouble::Unavailable;
      const int left = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(moment.left).count());
      response.status = unavailable ? 503 : 429;
      response.set_header("Retry-After", std::to_string(phase.retryAfterS.value_or(options_.retryAfterS.value_or(
                                             unavailable ? left : kGuardRetryAfterSeconds))));
      response.set_content(unavailable ? "<html><body>503 Service Unavailable</body></html>\n"
                                       : "<html><body>429 Too Many Requests</body></html>\n",
                           kHtml);
      return;
    }
    case Trouble::Blocked:
      applyFault(Fault::Blocked, response);
      return;
    case Trouble::Busy:
    case Trouble::Redesign:
      return;  // pages of their own, never an outage's answer
  }
}

void DirectorySite::dropConnections(std::optional<int> peerPort) const {
  // The library keeps no list of its connections: every socket of this
  // process whose own end is the site's port and that has a peer is one.
#ifdef _WIN32
  // Sockets are handles, which are multiples of 4; a handle that is no socket
  // fails getsockname.
  for (socket_t fd = 4; fd < 0x10000; fd += 4) {
#else
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
#endif
    sockaddr_in own{}, peer{};
    socklen_t ownSize = sizeof own, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 || own.sin_family != AF_INET ||
        ntohs(own.sin_port) != port_ || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        (peerPort && ntohs(peer.sin_port) != *peerPort)) {
      continue;
    }
    shutDown(fd);
  }
}

void DirectorySite::log(const httplib::Request& request, Fault fault) {
  if (!log_.is_open()) return;
  const std::lock_guard lock(logMutex_);
  log_ << request.get_header_value("Host") << '\t' << request.target << '\t' << request.get_header_value("Cookie")
       << '\t' << faultName(static_cast<int>(fault)) << '\n';
  log_.flush();
}

}  // namespace site
