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
#include <vector>

#include "catalogue.h"
#include "dead_addresses.h"
#include "phases.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace site {

struct SiteOptions {
  std::uint64_t seed = 1;
  std::map<std::string, int> pinnedCounts;  // keyword (UTF-8) -> listings
  std::set<std::string> withoutToken;       // keywords whose probe page holds no token
  int latencyMs = 0;
  int jitterMs = 0;
  bool busy = false;
  double failRate = 0;
  double stallRate = 0;
  double blockRate = 0;   // answered with the verification page instead
  int stallMs = 120'000;  // how long a stalled answer waits before it gives up itself
  int connectMs = 0;      // delay of the first answer on each new connection
  int guardRps = 0;       // requests a client may make in one second; 0: no guard
  // Of 503 and 429 answers, unless a phase says its own; none: the seconds
  // the outage has left, and 2 for a 429.
  std::optional<int> retryAfterS;
  // One outage on both hosts: a phase from request outageAt + 1 for outageS.
  int outageAt = 0;  // requests served before the outage
  int outageS = 0;   // how long the outage lasts; 0: none
  Trouble outageKind = Trouble::Refuse;
  std::vector<Phase> phases;
  std::set<PageKind> redesigned;  // from the start to the end
  DeadAddresses dead;             // addresses that always fail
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
  // connections on both hosts closes the listening socket, and serve() listens
  // again on the same port once the outage is over. False when it ended
  // without a stop (the port taken meanwhile).
  bool serve();
  // bind() and serve() on a thread of its own; returns the port, or -1.
  int start(int port);
  void stop();

  int port() const { return port_; }
  const Catalogue& catalogue() const { return catalogue_; }
  const SiteOptions& options() const { return options_; }

 private:
  enum class Fault {
    None,
    Stall,
    Reset,
    ServerError,
    Truncated,
    Garbage,
    Blocked,
    Guarded,
    Outage,
    Dead,
    Busy,
    Redesign
  };
  class HttpServer;
  // What the phases of trouble make of one request.
  struct Moment {
    const Phase* outage = nullptr;               // whose answer the request gets instead of the page
    std::chrono::steady_clock::duration left{};  // of that phase
    bool busy = false;
    bool redesigned = false;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  void answerSearchHost(const httplib::Request& request, httplib::Response& response, bool busy, bool redesigned);
  void answerShopHost(const std::string& id, const httplib::Request& request, httplib::Response& response,
                      bool redesigned);
  Fault drawFault();
  void delay();
  bool newConnection(const httplib::Request& request);
  bool overGuard(const httplib::Request& request);
  void applyFault(Fault fault, httplib::Response& response);
  // How the address asked answers when it is dead; nothing when it is not.
  std::optional<DeadKind> deadAddress(bool shop, const std::string& host, const httplib::Request& request) const;
  void answerDead(DeadKind kind, httplib::Response& response);
  void log(const httplib::Request& request, Fault fault);
  // Counts the request and tells which phases hold it; a refuse on both
  // hosts closes the listener here.
  Moment phasesAt(bool shop, std::optional<PageKind> page);
  void answerOutage(const Moment& moment, const httplib::Request& request, httplib::Response& response);
  // Ends the connections of the site's port; with peerPort only the one
  // whose client has that port.
  void dropConnections(std::optional<int> peerPort = std::nullopt) const;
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
  std::vector<Phase> phases_;  // the options' and the outage's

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

  // Guards the stop, the phases and the listening again after an outage;
  // stalls and the wait for the end of an outage that refuses connections
  // wait on stopping_.
  std::mutex stopMutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::optional<std::chrono::steady_clock::time_point> firstRequest_, firstContact_;
  std::vector<std::optional<std::chrono::steady_clock::time_point>> phaseBegins_;  // once known
  bool listenerClosed_ = false;  // by an outage, until serve() listens again
  std::chrono::steady_clock::time_point listenAt_;
  std::uint64_t drops_ = 0;  // outages that dropped every connection: the stalls then held end
};

}  // namespace site
