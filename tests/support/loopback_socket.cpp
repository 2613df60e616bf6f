#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

namespace testsupport {

namespace {

// A socket of `type` bound to 127.0.0.1:port; empty on failure.
ondrix::net::Socket bindLoopback(int type, int port) {
  ondrix::net::Socket socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  const int on = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) socket.close();
  return socket;
}

}  // namespace

ondrix::net::Socket listenOnLoopback(int port) {
  ondrix::net::Socket listener = bindLoopback(SOCK_STREAM, port);
  if (listener.valid() && ::listen(listener.get(), 8) != 0) listener.close();
  return listener;
}

int localPort(const ondrix::net::Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

ondrix::net::Socket acceptConnection(const ondrix::net::Socket& listener) {
  return ondrix::net::Socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool sendAll(ondrix::net::Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::ptrdiff_t sent = ondrix::net::sendOnce(socket, bytes);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool readable(const ondrix::net::Socket& socket, std::chrono::milliseconds limit) {
  pollfd entry{socket.get(), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

int unusedLoopbackPort(Transport transport) {
  const ondrix::net::Socket bound = bindLoopback(transport == Transport::tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  return bound.valid() ? localPort(bound) : 0;
}

bool acceptsConnections(int port) {
  ondrix::net::ConnectOutcome outcome;
  return ondrix::net::connectTcp("127.0.0.1", std::to_string(port), outcome).valid();
}

}  // namespace testsupport
