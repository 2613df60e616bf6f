// The socket chores of the tests' own servers on 127.0.0.1, once each and on
// net::Socket: listening, accepting, sending everything, waiting until a
// socket is readable, finding a port nobody listens on, and asking whether
// one is listened on.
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

// A port on 127.0.0.1 where nothing listens (bound, then released).
int unusedLoopbackPort(Transport transport = Transport::tcp);

// True when something on 127.0.0.1:port accepts a TCP connection now.
bool acceptsConnections(int port);

}  // namespace testsupport
