// The socket chores of the tests' own servers on 127.0.0.1, once each and on
// net::Socket: listening, accepting, sending everything, waiting until a
// socket is readable, finding a port nobody listens on, holding a port for a
// server, and asking whether a process listens on one.
#pragma once

#include <chrono>
#include <string_view>

#include "net/socket.h"

namespace testsupport {

// A TCP socket listening on 127.0.0.1 at `port` (0: one the system picks).
// Close-on-exec, so a child started meanwhile never holds the port, and
// address reuse, so a server stopped a moment ago can listen there again.
// Empty when the port cannot be had.
ondrix::net::Socket listenOnLoopback(int port = 0);

// The local port of a bound socket; -1 when there is none.
int localPort(const ondrix::net::Socket& socket);

// The next connection waiting on `listener` (close-on-exec); empty on failure.
ondrix::net::Socket acceptConnection(const ondrix::net::Socket& listener);

// Writes every byte; false once the peer has gone (no SIGPIPE).
bool sendAll(ondrix::net::Socket& socket, std::string_view bytes);

// Waits up to `limit` until the socket has something to read: data, the
// peer's close, or a connection to accept.
bool readable(const ondrix::net::Socket& socket, std::chrono::milliseconds limit);

enum class Transport { tcp, udp };

// A port on 127.0.0.1 where nothing listens (bound, then released): any
// process may take it before the caller uses it. Only for programs that must
// be told their port and can be given no socket (see HeldPort).
int unusedLoopbackPort(Transport transport = Transport::tcp);

// A TCP port on 127.0.0.1 held for the whole life of one test server, through
// every start and stop: while the server is down, connections to it are
// refused and no other socket can bind it, so tests running beside this one
// can never take it, and a server can come up on it later or again.
class HeldPort {
 public:
  HeldPort();  // a free port; valid() is false when none could be had
  bool valid() const { return socket_.valid(); }
  int port() const { return port_; }
  // Accepts connections on socket() from now on, here or in a child the
  // socket is handed to; false when it cannot listen.
  bool listen();
  // Refuses connections from now on; those not yet accepted are reset. The
  // port stays held.
  void unlisten();
  const ondrix::net::Socket& socket() const { return socket_; }

 private:
  ondrix::net::Socket socket_;
  int port_ = 0;
};

// True when process `pid` itself holds a TCP socket listening on `port`
// (/proc/net/tcp and the process's descriptors): a server that some other
// process beat to its port does not pass for the one a test started.
bool listensOn(int pid, int port);

}  // namespace testsupport
