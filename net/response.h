// The parts of one HTTP exchange below Http::request, apart so that tests and
// fuzzers can drive them without a network: receiving over an already
// connected socket (a socketpair, or scripted calls), splitting the bytes into header
// block and body, and the request itself with bounds other than the defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "net/socket.h"

namespace ondrix::net {

// When a receive loop gives up. A server that falls silent ends it through
// the time-out; the two bounds stop one that streams endlessly (memory) or
// trickles a byte every few seconds (a window frozen for ever).
struct ReceiveLimits {
  std::chrono::milliseconds silence{5000};  // receive time-out per wait
  std::size_t maxBytes = std::size_t{64} << 20;
  std::chrono::milliseconds total{30000};  // counted from the end of the send
};

inline constexpr ReceiveLimits kDefaultReceiveLimits{};

// The name handed to name resolution: a bracketed IPv6 literal without its
// brackets ("[::1]" gives "::1"), any other host unchanged.
std::string_view nameToResolve(std::string_view host);

// The Host header's value: the host, but a bracketed literal loses its zone
// ("[fe80::1%eth0]" gives "[fe80::1]"), which means nothing to the server.
std::string hostHeaderValue(std::string_view host);

// The request bytes: request line, Host (without port), Connection: close.
std::string buildRequest(std::string_view method, std::string_view path, std::string_view host);

// Appends what arrives until the peer closes, a receive fails or times out,
// or a bound is reached; never more than limits.maxBytes. The socket's receive
// time-out must already be limits.silence: it is only shortened here when the
// total bound comes closer than that. Calls and clock are the socket's.
std::string receiveResponse(Socket& socket, const ReceiveLimits& limits);

// The body: everything after the first "\r\n\r\n", its chunks decoded when
// the header block declares chunked transfer coding. False, body untouched,
// when there is no complete header block or the chunked body is malformed or
// cut short.
bool splitResponse(std::string_view response, std::string& body);

// Http::request with the given bounds; Http::request uses the defaults.
bool request(const Http& http, const std::string& method, const std::string& path,
             std::string& body, std::string* error, const ReceiveLimits& limits);
// The same over the given system calls (scripted ones in tests).
bool request(const Http& http, const std::string& method, const std::string& path,
             std::string& body, std::string* error, const ReceiveLimits& limits, SocketCalls& calls);

// A GET whose body is handed to `sink` piece by piece as it arrives, never
// held whole (a programme guide of hundreds of megabytes). Only a 200 answer
// is a body; a chunked one is gathered within limits.maxBytes and handed over
// decoded at its end. False, with *error set, when the connection fails, the
// answer is no 200 or is malformed, a bound is reached before the server
// closes (limits.maxBytes counts the body), or the sink returns false (its
// reason is the caller's; *error is then "stopped").
bool requestStreamed(const Http& http, const std::string& path, const std::function<bool(std::string_view)>& sink,
                     std::string* error, const ReceiveLimits& limits, SocketCalls& calls = systemSocketCalls());

}  // namespace ondrix::net
