#pragma once
// Servers on 127.0.0.1 and an ephemeral port, for tests that need a peer.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A cpp-httplib server, set up by the caller before it starts listening.
class HttpServer {
 public:
  // keepAliveSeconds: how long a connection may idle before the server closes
  // it; none for the platform's default below.
  explicit HttpServer(const std::function<void(httplib::Server&)>& setUp, std::optional<int> keepAliveSeconds = {}) {
    // A request in proxy form ("GET http://host:port/path"), as a client that
    // takes this server for its proxy sends it (localSite), is routed by its
    // path, and the host of its address counts as its Host header. The
    // library reads the whole address as the path; the request it hands over
    // is its own, not const.
    server_.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
      if (request.path.starts_with("http://")) {
        auto& direct = const_cast<httplib::Request&>(request);
        const std::size_t slash = request.path.find('/', 7);
        const std::string host = request.path.substr(7, slash == std::string::npos ? slash : slash - 7);
        direct.path = slash == std::string::npos ? "/" : request.path.substr(slash);
        direct.headers.erase("Host");
        direct.headers.emplace("Host", host);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
#ifdef _WIN32
    // A server that stops waits for each connection kept alive until its
    // time is up, and WinINet keeps them longer than the tests last.
    server_.set_keep_alive_timeout(1);
#endif
    if (keepAliveSeconds) server_.set_keep_alive_timeout(*keepAliveSeconds);
    setUp(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A plain TCP server that records each request exactly as it arrives (head and
// Content-Length body) and answers with whatever `answer` returns; nullopt
// keeps the connection open and silent until the server ends.
class RawServer {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& request)>;
  // What follows an answer: the end of the connection, or silence until the
  // server ends (an answer that stalls half-way).
  enum class AfterAnswer { Close, StaySilent };

  explicit RawServer(Answer answer, AfterAnswer after = AfterAnswer::Close);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() const;

 private:
  void serve(socket_t connection);

  Answer answer_;
  AfterAnswer after_;
  socket_t listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<socket_t> connections_;
  std::vector<std::thread> workers_;
};

// A listening socket that nobody serves, to tell whether anybody connected.
class SilentListener {
 public:
  SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener();

  int port() const { return port_; }
  // Whether a connection waits to be accepted.
  bool connected() const;

 private:
  socket_t listener_ = INVALID_SOCKET;
  int port_ = 0;
};

}  // namespace testing_support
