#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

namespace {

void setAddressReuse(const ondrix::net::Socket& socket, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

// A socket of `type` bound to 127.0.0.1:port; empty on failure.
ondrix::net::Socket bindLoopback(int type, int port) {
  ondrix::net::Socket socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  setAddressReuse(socket, true);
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

HeldPort::HeldPort() {
  // A socket bound to port 0 gives its port back when it stops listening;
  // one bound to a port by number keeps it. So a free port is found first,
  // by a probe, and bound by number while the probe still holds it (two
  // sockets that allow address reuse may share a port while neither listens).
  const ondrix::net::Socket probe = bindLoopback(SOCK_STREAM, 0);
  if (!probe.valid()) return;
  socket_ = bindLoopback(SOCK_STREAM, localPort(probe));
  if (!socket_.valid()) return;
  port_ = localPort(socket_);
  // Without address reuse, no other socket can bind the port at all.
  setAddressReuse(socket_, false);
}

bool HeldPort::listen() {
  // The connections it accepts take over the option and keep the port for a
  // while after they close (TIME_WAIT); with it, the port can be listened on
  // again meanwhile.
  setAddressReuse(socket_, true);
  return ::listen(socket_.get(), 64) == 0;
}

void HeldPort::unlisten() {
  // A connect to no address takes a listening socket back to a closed one
  // that is still bound (Linux).
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(socket_.get(), &unspecified, sizeof unspecified);
  setAddressReuse(socket_, false);
}

namespace {

// The inodes of the sockets listening on `port`, from /proc/net/tcp
// ("sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...").
std::vector<unsigned long> listeningInodes(int port) {
  constexpr unsigned kListenState = 0x0A;
  std::vector<unsigned long> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    unsigned local = 0, state = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*u %*d %lu", &local, &state,
                    &inode) == 3 &&
        static_cast<int>(local) == port && state == kListenState)
      inodes.push_back(inode);
  }
  return inodes;
}

}  // namespace

bool listensOn(int pid, int port) {
  const std::vector<unsigned long> inodes = listeningInodes(port);
  if (inodes.empty()) return false;
  // A process that ends meanwhile makes these calls fail: then it does not.
  std::error_code error;
  std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
  for (; !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(fd->path(), unreadable).string();
    for (const unsigned long inode : inodes)
      if (target == "socket:[" + std::to_string(inode) + "]") return true;
  }
  return false;
}

}  // namespace testsupport
