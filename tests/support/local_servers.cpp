#include "local_servers.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace testing_support {
namespace {

// The few calls whose names or arguments differ on Windows (winsock).
#ifdef _WIN32
constexpr int kBothWays = SD_BOTH, kSending = SD_SEND, kNoSignal = 0;
void closeSocket(socket_t socket) { ::closesocket(socket); }
int pollSockets(pollfd* sockets, unsigned long count, int timeoutMs) { return ::WSAPoll(sockets, count, timeoutMs); }
#else
constexpr int kBothWays = SHUT_RDWR, kSending = SHUT_WR, kNoSignal = MSG_NOSIGNAL;
void closeSocket(socket_t socket) { ::close(socket); }
int pollSockets(pollfd* sockets, nfds_t count, int timeoutMs) { return ::poll(sockets, count, timeoutMs); }
#endif

// A socket listening on 127.0.0.1 and a free port, and that port.
std::pair<socket_t, int> listenOnLoopback(int backlog) {
  // The zeroed address leaves port 0, so bind lets the system choose a free port, which
  // getsockname then reads back.
  const socket_t listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  return {listener, ntohs(address.sin_port)};
}

}  // namespace

RawServer::RawServer(Answer answer, AfterAnswer after) : answer_(std::move(answer)), after_(after) {
  std::tie(listener_, port_) = listenOnLoopback(64);
  acceptor_ = std::thread([this] {
    for (;;) {
      const socket_t connection = ::accept(listener_, nullptr, nullptr);
      // The destructor's shutdown and close of the listener make accept fail, which ends this
      // thread.
      if (connection == INVALID_SOCKET) return;
      // connections_ and workers_ grow under the lock because the destructor reads connections_
      // from another thread.
      const std::lock_guard lock(mutex_);
      connections_.push_back(connection);
      workers_.emplace_back([this, connection] { serve(connection); });
    }
  });
}

RawServer::~RawServer() {
  ::shutdown(listener_, kBothWays);
  closeSocket(listener_);
  // Joining the acceptor first means no connection or worker can be added after the list is
  // copied.
  acceptor_.join();
  // Workers still record requests under the lock: they are joined without it.
  std::vector<socket_t> connections;
  {
    const std::lock_guard lock(mutex_);
    connections = connections_;
  }
#ifdef _WIN32
  // Under Wine a shutdown does not wake a receive that waits on the socket
  // (it waits until the client lets go); closing it does.
  for (const socket_t connection : connections) closeSocket(connection);
  for (std::thread& worker : workers_) worker.join();
#else
  // Shutting down wakes each worker blocked in recv. The sockets are closed only after the joins,
  // so no worker uses a closed descriptor.
  for (const socket_t connection : connections) ::shutdown(connection, kBothWays);
  for (std::thread& worker : workers_) worker.join();
  for (const socket_t connection : connections) closeSocket(connection);
#endif
}

std::vector<std::string> RawServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::serve(socket_t connection) {
  std::string request;
  char buffer[4096];
  std::size_t wanted = std::string::npos;
  // wanted stays npos until the blank line ending the head arrives. For example, a head ending at
  // offset 100 with "Content-Length: 5" gives wanted = 100 + 4 + 5 = 109 bytes.
  while (wanted == std::string::npos || request.size() < wanted) {
    const auto n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (wanted == std::string::npos && headEnd != std::string::npos) {
      std::size_t bodyLength = 0;
      // Of several Content-Length lines the last one counts.
      const std::size_t field = request.rfind("Content-Length: ", headEnd);
      if (field != std::string::npos && field < headEnd)
        bodyLength = std::strtoul(request.c_str() + field + 16, nullptr, 10);
      wanted = headEnd + 4 + bodyLength;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  // An empty answer sends nothing and keeps the connection open.
  const std::optional<std::string> reply = answer_(request);
  if (reply) ::send(connection, reply->data(), static_cast<int>(reply->size()), kNoSignal);
  if (reply && after_ == AfterAnswer::Close) {
    ::shutdown(connection, kSending);
    return;
  }
  // Reads until the client closes or the destructor shuts the socket, keeping the connection alive
  // meanwhile.
  while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
}

SilentListener::SilentListener() { std::tie(listener_, port_) = listenOnLoopback(4); }

SilentListener::~SilentListener() { closeSocket(listener_); }

bool SilentListener::connected() const {
  pollfd waiting{listener_, POLLIN, 0};
  // A zero timeout makes the poll return at once; POLLIN on a listener means a connection is
  // pending.
  return pollSockets(&waiting, 1, 0) != 0;
}

}  // namespace testing_support
