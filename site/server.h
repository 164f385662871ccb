#pragma once
// The stand-in directory site: one HTTP server on 127.0.0.1 that answers as
// the search host and as every company's shop host, told apart by Host.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "catalogue.h"
#include "dead_addresses.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace site {

// What a client meets during an outage: no server (connections refused, as
// while a server restarts), "503 Service Unavailable", or the verification page.
enum class OutageKind { Refuse, Unavailable, Blocked };

struct SiteOptions {
  std::uint64_t seed = 1;
  std::map<std::string, int> pinnedCounts;  // keyword (UTF-8) -> listings
  std::set<std::string> withoutToken;       // keywords whose probe page holds no token
  int latencyMs = 0;
  int jitterMs = 0;
  bool busy = false;
  double failRate = 0;
  double stallRate = 0;
  double blockRate = 0;            // answered with the verification page instead
  int stallMs = 120'000;           // how long a stalled answer waits before it gives up itself
  int connectMs = 0;               // delay of the first answer on each new connection
  int guardRps = 0;                // requests a client may make in one second; 0: no guard
  std::optional<int> retryAfterS;  // of 503 and 429 answers; none: the seconds the outage has left, and 2
  int outageAt = 0;                // requests served before the outage
  int outageS = 0;                 // how long the outage lasts; 0: none
  OutageKind outageKind = OutageKind::Refuse;
  DeadAddresses dead;  // addresses that always fail
  std::string logPath;
};

inline constexpr const char* kShopSuffix = ".shop.localhost";

class DirectorySite {
 public:
  explicit DirectorySite(SiteOptions options);
  DirectorySite(const DirectorySite&) = delete;
  DirectorySite& operator=(const DirectorySite&) = delete;
  ~DirectorySite();

  // Binds 127.0.0.1:port (0: any free port); returns the port, or -1.
  int bind(int port);
  // Serves until stop(); blocks the calling thread. An outage that refuses
  // connections closes the listening socket, and serve() listens again on the
  // same port once the outage is over. False when it ended without a stop
  // (the port taken meanwhile).
  bool serve();
  // bind() and serve() on a thread of its own; returns the port, or -1.
  int start(int port);
  void stop();

  int port() const { return port_; }
  const Catalogue& catalogue() const { return catalogue_; }
  const SiteOptions& options() const { return options_; }

 private:
  enum class Fault { None, Stall, Reset, ServerError, Truncated, Garbage, Blocked, Guarded, Outage, Dead };
  class HttpServer;

  void handle(const httplib::Request& request, httplib::Response& response);
  void answerSearchHost(const httplib::Request& request, httplib::Response& response);
  void answerShopHost(const std::string& id, const httplib::Request& request, httplib::Response& response);
  Fault drawFault();
  void delay();
  bool newConnection(const httplib::Request& request);
  bool overGuard(const httplib::Request& request);
  void applyFault(Fault fault, httplib::Response& response);
  // How the address asked answers when it is dead; nothing when it is not.
  std::optional<DeadKind> deadAddress(bool shop, const std::string& host, const httplib::Request& request) const;
  void answerDead(DeadKind kind, httplib::Response& response);
  void log(const httplib::Request& request, Fault fault);
  std::optional<std::chrono::steady_clock::duration> outageLeft();
  void answerOutage(std::chrono::steady_clock::duration left, httplib::Response& response);
  void dropConnections() const;
  bool listenAgain();

  SiteOptions options_;
  Catalogue catalogue_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = -1;
  int listener_ = -1;
  std::atomic<bool> busy_;
  std::atomic<std::uint64_t> sessions_{0};
  std::atomic<std::int64_t> requests_{0};

  std::mutex randomMutex_;
  std::mt19937_64 random_;

  // Connections by client address and port, with when they last asked; and
  // each client's one-second window of the guard.
  std::mutex clientsMutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> connections_;
  struct Window {
    std::chrono::steady_clock::time_point start;
    int requests = 0;
  };
  std::map<std::string, Window> windows_;

  std::mutex logMutex_;
  std::ofstream log_;

  // Guards the stop, the outage and the listening again after it; stalls and
  // the wait for the end of an outage that refuses connections wait on stopping_.
  std::mutex stopMutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::optional<std::chrono::steady_clock::time_point> outageEnd_;  // once the outage began
  bool listenerClosed_ = false;                                     // by the outage, until serve() listens again
  bool dropped_ = false;  // the outage dropped every connection: the stalls then held end
};

}  // namespace site
