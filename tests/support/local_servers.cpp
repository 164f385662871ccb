#include "local_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

RawServer::RawServer(Answer answer, AfterAnswer after) : answer_(std::move(answer)), after_(after) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("RawServer: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      const std::lock_guard lock(mutex_);
      connections_.push_back(connection);
      workers_.emplace_back([this, connection] { serve(connection); });
    }
  });
}

RawServer::~RawServer() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  // Workers still record requests under the lock: they are joined without it.
  std::vector<int> connections;
  {
    const std::lock_guard lock(mutex_);
    connections = connections_;
  }
  for (const int connection : connections) ::shutdown(connection, SHUT_RDWR);
  for (std::thread& worker : workers_) worker.join();
  for (const int connection : connections) ::close(connection);
}

std::vector<std::string> RawServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::serve(int connection) {
  std::string request;
  char buffer[4096];
  std::size_t wanted = std::string::npos;
  while (wanted == std::string::npos || request.size() < wanted) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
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
  const std::optional<std::string> reply = answer_(request);
  if (reply) ::send(connection, reply->data(), reply->size(), MSG_NOSIGNAL);
  if (reply && after_ == AfterAnswer::Close) {
    ::shutdown(connection, SHUT_WR);
    return;
  }
  while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace testing_support
