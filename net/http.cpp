// One blocking request per connection over the socket layer.
#include "net/http.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "net/framing.h"
#include "net/response.h"
#include "net/socket.h"

namespace ondrix::net {

namespace {

constexpr std::size_t kReceiveBufferSize = 8192;
constexpr std::string_view kHeaderTerminator = "\r\n\r\n";
constexpr std::size_t kMaxHeaderBlock = std::size_t{64} << 10;  // of a streamed answer

// Rounds up, so 0.4 ms left becomes 1 ms; truncation would give 0, and a receive time-out of zero
// means waiting without limit.
int toMilliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

// The size test has to come first: front() and back() need a non-empty view.
bool isBracketed(std::string_view host) { return host.size() >= 2 && host.front() == '[' && host.back() == ']'; }

}  // namespace

std::string_view nameToResolve(std::string_view host) {
  return isBracketed(host) ? host.substr(1, host.size() - 2) : host;
}

// The cut at '%' takes the closing bracket with it, so one is put back. A host without brackets is
// returned whole, even with a '%' in it.
std::string hostHeaderValue(std::string_view host) {
  if (!isBracketed(host)) return std::string(host);
  const std::size_t zone = host.find('%');
  if (zone == std::string_view::npos) return std::string(host);
  return std::string(host.substr(0, zone)) + "]";
}

std::string buildRequest(std::string_view method, std::string_view path, std::string_view host) {
  std::string request;
  // The fixed text comes to 41 bytes, so 48 spares the appends a second allocation.
  request.reserve(method.size() + path.size() + host.size() + 48);
  request.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: ");
  request.append(host).append("\r\nConnection: close\r\n\r\n");
  return request;
}

std::string receiveResponse(Socket& socket, const ReceiveLimits& limits) {
  using Clock = std::chrono::steady_clock;
  SocketCalls& calls = socket.calls();
  const Clock::time_point deadline = calls.now() + limits.total;
  // Mirrors the time-out now set on the socket, so the option is set again only when the total
  // bound comes closer. With 5 s of silence and 30 s in total, data arriving at 26.8 s leaves 3.2
  // s, and the next wait is cut to 3200 ms.
  Clock::duration waitLimit = limits.silence;
  std::string response;
  char buffer[kReceiveBufferSize];
  while (response.size() < limits.maxBytes) {
    const Clock::duration left = deadline - calls.now();
    if (left <= Clock::duration::zero()) break;
    // A wait must not outlast the total bound.
    if (left < waitLimit) {
      waitLimit = left;
      setReceiveTimeout(socket, toMilliseconds(left));
    }
    // The last read shrinks to the room left: with maxBytes at 10000, a full first read of 8192
    // leaves 1808 to ask for.
    const std::size_t want = std::min(sizeof buffer, limits.maxBytes - response.size());
    const std::ptrdiff_t got = receiveOnce(socket, buffer, want);
    // A signal handled meanwhile is no answer from the server; with a receive
    // time-out set the system never restarts the wait by itself.
    if (got < 0 && calls.lastCallInterrupted()) continue;
    // Close, time-out and error end the loop alike, and what arrived until then is returned;
    // splitResponse decides whether it makes an answer.
    if (got <= 0) break;
    response.append(buffer, static_cast<std::size_t>(got));
  }
  return response;
}

bool splitResponse(std::string_view response, std::string& body) {
  // The first match ends the header block; a later one belongs to the body.
  const std::size_t end = response.find(kHeaderTerminator);
  if (end == std::string_view::npos) return false;
  const std::string_view rest = response.substr(end + kHeaderTerminator.size());
  // Chunk framing left in the body would cut channel lines apart and hide a
  // leading "ok"; any other header (Content-Length among them) is not read.
  if (declaresChunked(response.substr(0, end))) return decodeChunked(rest, body);
  body.assign(rest);
  return true;
}

namespace {

// Connects and sends the request: the socket its answer comes on, or an
// invalid one with `error` saying why.
Socket sendRequest(const Http& http, const std::string& method, const std::string& path, std::string* error,
                   const ReceiveLimits& limits, SocketCalls& calls) {
  const std::string portText = std::to_string(http.port);
  ConnectOutcome outcome;
  // The resolver gets the name without brackets, the Host header below keeps them, and the error
  // texts show the host as it was configured.
  Socket socket = connectTcp(std::string(nameToResolve(http.host)), portText, outcome, calls);
  if (outcome == ConnectOutcome::unresolved) {
    *error = "cannot resolve " + http.host;
    return Socket();
  }
  if (outcome != ConnectOutcome::connected) {
    *error = "cannot connect to " + http.host + ":" + portText;
    return Socket();
  }
  // Both receive loops start out assuming that limits.silence is already in force on the socket,
  // so it has to be set here, before they run.
  setReceiveTimeout(socket, toMilliseconds(limits.silence));
  // The error number is read while the socket is still open: returning closes it, and that call
  // could replace the number.
  if (sendOnce(socket, buildRequest(method, path, hostHeaderValue(http.host))) < 0) {
    *error = "socket error " + std::to_string(calls.lastError());
    return Socket();
  }
  return socket;
}

}  // namespace

bool request(const Http& http, const std::string& method, const std::string& path,
             std::string& body, std::string* error, const ReceiveLimits& limits, SocketCalls& calls) {
  // Cleared before anything can fail, so no early return leaves an older answer in body. error
  // must not be null, as the failure paths write through it unchecked.
  body.clear();
  Socket socket = sendRequest(http, method, path, error, limits, calls);
  if (!socket.valid()) return false;
  const std::string response = receiveResponse(socket, limits);
  // The answer is in memory by now, so the connection need not stay open while it is decoded.
  socket.close();

  if (!splitResponse(response, body)) {
    *error = "invalid HTTP response";
    return false;
  }
  return true;
}

namespace {

// "HTTP/1.1 200 ..." or "HTTP/1.0 200 ...".
bool isOkStatus(std::string_view header) {
  // Thirteen bytes reach just past the code, so the reads at 8 to 12 stay in range. The byte after
  // it must end the number: "HTTP/1.1 2000" has '0' there and is refused.
  return header.size() >= 13 && header.starts_with("HTTP/1.") && header.substr(8, 4) == " 200" &&
         (header[12] == ' ' || header[12] == '\r');
}

}  // namespace

bool requestStreamed(const Http& http, const std::string& path, const std::function<bool(std::string_view)>& sink,
                     std::string* error, const ReceiveLimits& limits, SocketCalls& calls) {
  using Clock = std::chrono::steady_clock;
  Socket socket = sendRequest(http, "GET", path, error, limits, calls);
  if (!socket.valid()) return false;

  // Time spent inside the sink counts too, since the clock is next read after it returns.
  const Clock::time_point deadline = calls.now() + limits.total;
  Clock::duration waitLimit = limits.silence;
  std::string header;      // until its end is found
  std::string chunked;     // a chunked body, gathered
  bool inBody = false;
  bool isChunked = false;
  std::size_t bodyBytes = 0;
  char buffer[kReceiveBufferSize];
  bool tooLarge = false;
  bool stopped = false;
  // Takes body bytes from either place below. False ends the loop, with tooLarge or stopped
  // recording why, as the message is chosen after it. For a chunked body the count includes the
  // framing.
  const auto take = [&](std::string_view bytes) {
    if (bodyBytes + bytes.size() > limits.maxBytes) {
      tooLarge = true;
      return false;
    }
    bodyBytes += bytes.size();
    if (isChunked) {
      chunked.append(bytes);
      return true;
    }
    // Empty pieces are not passed on, as when the header block ends exactly at the end of a
    // receive. The view points into a local buffer, so a sink that keeps the bytes must copy them.
    if (bytes.empty() || sink(bytes)) return true;
    stopped = true;
    return false;
  };
  for (;;) {
    const Clock::duration left = deadline - calls.now();
    if (left <= Clock::duration::zero()) {
      *error = "download took too long";
      return false;
    }
    if (left < waitLimit) {
      waitLimit = left;
      setReceiveTimeout(socket, toMilliseconds(left));
    }
    const std::ptrdiff_t got = receiveOnce(socket, buffer, sizeof buffer);
    if (got < 0 && calls.lastCallInterrupted()) continue;
    // Unlike in receiveResponse, a time-out is a failure here: Content-Length is not read, so only
    // the server's close tells a whole body from a cut one.
    if (got < 0) {
      *error = "the server fell silent";
      return false;
    }
    if (got == 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(got));
    if (inBody) {
      if (!take(piece)) break;
    } else {
      // Gathered and searched from the start each time, since the terminator may be split between
      // two receives.
      header.append(piece);
      const std::size_t end = header.find(kHeaderTerminator);
      if (end == std::string::npos) {
        // Leaves with inBody still false, which is reported below as an invalid response.
        if (header.size() > kMaxHeaderBlock) break;
        continue;
      }
      if (!isOkStatus(header)) {
        // Always found, as the terminator itself begins with "\r\n". The status line is quoted up
        // to 80 characters.
        const std::size_t line = header.find("\r\n");
        *error = "answered " + header.substr(0, std::min(line, std::size_t{80}));
        return false;
      }
      inBody = true;
      isChunked = declaresChunked(std::string_view(header).substr(0, end));
      // The receive that completed the header block may already carry the start of the body.
      if (!take(std::string_view(header).substr(end + kHeaderTerminator.size()))) break;
    }
  }
  // Both flags are tested before any decoding; otherwise a chunked body cut off at the bound would
  // be reported as malformed.
  if (tooLarge) {
    *error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
    return false;
  }
  if (stopped) {
    *error = "stopped";
    return false;
  }
  if (!inBody) {
    *error = "invalid HTTP response";
    return false;
  }
  if (isChunked) {
    std::string decoded;
    if (!decodeChunked(chunked, decoded)) {
      *error = "invalid HTTP response";
      return false;
    }
    // A chunked body reaches the sink in a single call, or in none when it decodes to nothing.
    if (!decoded.empty() && !sink(decoded)) {
      *error = "stopped";
      return false;
    }
  }
  return true;
}

bool request(const Http& http, const std::string& method, const std::string& path,
             std::string& body, std::string* error, const ReceiveLimits& limits) {
  return request(http, method, path, body, error, limits, systemSocketCalls());
}

}  // namespace ondrix::net

bool Http::request(const std::string& method, const std::string& path, std::string& body,
                   std::string* error) const {
  // The qualified name is needed: inside the member, plain "request" would find the member itself.
  return ondrix::net::request(*this, method, path, body, error, ondrix::net::kDefaultReceiveLimits);
}
