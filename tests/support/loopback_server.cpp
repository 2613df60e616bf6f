#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

namespace {

constexpr std::chrono::milliseconds kPollSlice{20};

}  // namespace

std::string LoopbackConnection::readRequest() {
  std::string request;
  char buffer[4096];
  // The client sends its whole request at once; a short quiet spell ends it.
  for (int quietSlices = 0; quietSlices < 25 && !stopping();) {
    if (!readable(socket_, kPollSlice)) {
      ++quietSlices;
      continue;
    }
    const std::ptrdiff_t got = ondrix::net::receiveOnce(socket_, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    if (request.find("\r\n\r\n") != std::string::npos) break;
  }
  server_.record(request);
  return request;
}

bool LoopbackConnection::send(std::string_view bytes) { return sendAll(socket_, bytes); }

bool LoopbackConnection::waitForClientClose(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[256];
  while (!stopping() && std::chrono::steady_clock::now() < end) {
    if (readable(socket_, kPollSlice) && ondrix::net::receiveOnce(socket_, buffer, sizeof buffer) <= 0) return true;
  }
  return false;
}

namespace {

// The receive queue of the TCP socket at localPort connected to remotePort,
// from /proc/net/tcp or, for a client that connected over IPv6 (an
// IPv4-mapped address), /proc/net/tcp6 ("sl local rem st tx_queue:rx_queue
// ..."); -1 when there is no such socket.
long receiveQueue(int localPort, int remotePort) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(path);
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
      char local[64] = "", remote[64] = "";
      unsigned long sent = 0, unread = 0;
      if (std::sscanf(line.c_str(), " %*d: %63s %63s %*x %lx:%lx", local, remote, &sent, &unread) != 4) continue;
      // Each address ends in ":PORT", the port in hexadecimal.
      const auto portOf = [](const char* address) {
        const char* colon = std::strrchr(address, ':');
        return colon ? static_cast<int>(std::strtol(colon + 1, nullptr, 16)) : -1;
      };
      if (portOf(local) == localPort && portOf(remote) == remotePort) return static_cast<long>(unread);
    }
  }
  return -1;
}

// True once the peer of this connected socket has closed its end: a peek
// finds the end of the stream (its FIN) or the reset it sent when it closed
// with bytes still unread.
bool peerClosed(const ondrix::net::Socket& socket) {
  char byte;
  const ssize_t got = ::recv(socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int peerPort(const ondrix::net::Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  return ::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port)
                                                                                         : -1;
}

}  // namespace

bool LoopbackConnection::waitUntilClientHasRead(std::chrono::milliseconds limit) {
  // The client's socket is the one whose own port is this connection's peer.
  const int clientPort = peerPort(socket_);
  const int serverPort = localPort(socket_);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!stopping() && std::chrono::steady_clock::now() < end) {
    const long unread = receiveQueue(clientPort, serverPort);
    if (unread == 0) return true;
    // A client that closed with bytes unread has no socket left to find; a
    // socket that cannot be found for any other reason proves nothing.
    if (unread < 0 && peerClosed(socket_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool LoopbackConnection::stopping() const { return server_.stopping(); }

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)), listener_(listenOnLoopback()) {
  if (!listener_.valid()) throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = localPort(listener_);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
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
    if (!readable(listener_, kPollSlice)) continue;
    ondrix::net::Socket accepted = acceptConnection(listener_);
    if (!accepted.valid()) continue;
    LoopbackConnection connection(std::move(accepted), *this);
    handler_(connection);
  }
}

}  // namespace testsupport
