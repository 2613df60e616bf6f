#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

namespace {

constexpr int kPollSliceMs = 20;

int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Waits up to one slice for fd to become readable.
bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, kPollSliceMs) > 0;
}

}  // namespace

std::string LoopbackConnection::readRequest() {
  std::string request;
  char buffer[4096];
  // The client sends its whole request at once; a short quiet spell ends it.
  for (int quietSlices = 0; quietSlices < 25 && !stopping();) {
    if (!readable(fd_)) {
      ++quietSlices;
      continue;
    }
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    if (request.find("\r\n\r\n") != std::string::npos) break;
  }
  server_.record(request);
  return request;
}

bool LoopbackConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool LoopbackConnection::waitForClientClose(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[256];
  while (!stopping() && std::chrono::steady_clock::now() < end) {
    if (readable(fd_) && ::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
  }
  return false;
}

namespace {

// The receive queue of the TCP socket at localPort connected to remotePort,
// from /proc/net/tcp ("sl local rem st tx_queue:rx_queue ..."); -1 when there
// is no such socket.
long receiveQueue(int localPort, int remotePort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    unsigned local = 0, remote = 0, state = 0;
    unsigned long sent = 0, unread = 0;
    if (std::sscanf(line.c_str(), " %*d: %*8x:%4x %*8x:%4x %2x %8lx:%8lx", &local, &remote, &state, &sent, &unread) !=
        5)
      continue;
    if (static_cast<int>(local) == localPort && static_cast<int>(remote) == remotePort)
      return static_cast<long>(unread);
  }
  return -1;
}

int portOf(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  return name(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port) : -1;
}

}  // namespace

bool LoopbackConnection::waitUntilClientHasRead(std::chrono::milliseconds limit) {
  // The client's socket is the one whose own port is this connection's peer.
  const int clientPort = portOf(fd_, ::getpeername);
  const int serverPort = portOf(fd_, ::getsockname);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!stopping() && std::chrono::steady_clock::now() < end) {
    if (receiveQueue(clientPort, serverPort) <= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool LoopbackConnection::stopping() const { return server_.stopping(); }

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = listenOnLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::record(std::string request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

void LoopbackServer::serve() {
  while (!stop_) {
    if (!readable(listener_)) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    LoopbackConnection connection(fd, *this);
    handler_(connection);
    ::close(fd);
  }
}

int unusedLoopbackPort() {
  int port = 0;
  ::close(listenOnLoopback(port));
  return port;
}

}  // namespace testsupport
