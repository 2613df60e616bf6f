// What a server sends back, fed through the socket layer over a socket pair:
// the receive loop (with a size bound taken from the first input byte), the
// split into header block and body by the declared framing, and the channel
// list read from the body as check mode and the channel fetch read it. The
// bytes received must be the bytes sent, cut at the bound or where a framed
// answer is whole. Then the rest of the input is taken as a body and framed
// as chunks (sizes, extensions and trailer drawn from the input) and with a
// Content-Length: each framing must give the body back, and over a socket
// pair the receive loop must end at the framed answer's end while the peer
// still holds the connection open. Every decoder runs over buffers of exactly
// the input's size, so a read past the input is a sanitizer report.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/channels.h"
#include "net/framing.h"
#include "net/response.h"
#include "net/socket.h"

namespace {

using ondrix::net::ChunkedState;

void require(bool condition) {
  if (!condition) std::abort();
}

// A heap copy of exactly bytes.size() bytes, so that reading one byte past
// the view is caught by the address sanitizer.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes)
      : data_(std::make_unique<char[]>(bytes.size())), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

// First byte below 128: the normal bounds. Otherwise a bound of 16 to 2048
// bytes, so that cutting a response short is explored too.
ondrix::net::ReceiveLimits limitsFor(std::uint8_t control) {
  ondrix::net::ReceiveLimits limits;
  limits.silence = std::chrono::milliseconds(2000);
  if (control >= 128) limits.maxBytes = std::size_t{control - 127u} * 16;
  return limits;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Writes everything, then closes: the peer of a server that answers and hangs
// up. A thread of its own, since a large answer fills the pair's buffer.
void serveAndClose(int fd, std::string_view bytes) {
  sendAll(fd, bytes);
  ::close(fd);
}

// Writes everything, then keeps the connection until the client closes it.
void serveAndHold(int fd, std::string_view bytes) {
  sendAll(fd, bytes);
  char buffer[256];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

std::string receiveFrom(void (*serve)(int, std::string_view), std::string_view sent,
                        const ondrix::net::ReceiveLimits& limits) {
  int fds[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  ondrix::net::Socket client(fds[0]);
  ondrix::net::setReceiveTimeout(client, static_cast<int>(limits.silence.count()));
  std::thread server(serve, fds[1], sent);
  std::string response = ondrix::net::receiveResponse(client, limits);
  client.close();
  server.join();
  return response;
}

// The raw input as a server's answer, whatever its framing.
void checkRawAnswer(const ondrix::net::ReceiveLimits& limits, std::string_view sent) {
  const std::string response = receiveFrom(serveAndClose, sent, limits);
  const std::string_view bounded = sent.substr(0, limits.maxBytes);
  require(bounded.starts_with(response));
  // Stopping before the close or the bound is for a whole framed answer only.
  if (response.size() < bounded.size()) require(ondrix::net::trackResponse(response).finished);

  const ExactCopy exact(response);
  std::string body = "left from before";
  const bool ok = ondrix::net::splitResponse(exact.view(), body);
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) {
    require(!ok);
    require(body == "left from before");
    return;
  }
  const std::string_view rest = std::string_view(response).substr(end + 4);
  const ondrix::net::Framing framing = ondrix::net::readFraming(std::string_view(response).substr(0, end));
  if (framing.kind == ondrix::net::BodyFraming::chunked) {
    require(ok == (ondrix::net::walkChunked(rest).state == ChunkedState::complete));
    if (!ok) require(body == "left from before");
    require(!ok || body.size() <= rest.size());
  } else {
    require(ok);
    require(rest.starts_with(body));
  }
  if (!ok) return;

  std::vector<ClientChannel> channels;
  parseChannels(body, channels);
  keepOnlineOnly(channels);
  for (const ClientChannel& channel : channels) require(isOnline(channel));
}

// A small generator seeded from the input, for the choices of the framing.
class Choices {
 public:
  explicit Choices(std::string_view input) {
    for (const char c : input) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  std::uint32_t next(std::uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % bound);
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325u;
};

std::string hexSize(std::size_t size, bool upper, int zeros) {
  char text[32];
  std::snprintf(text, sizeof text, upper ? "%zX" : "%zx", size);
  return std::string(static_cast<std::size_t>(zeros), '0') + text;
}

// The body as chunks of drawn sizes, some with extensions, then the last
// chunk with its own extension and a trailer of drawn fields.
std::string frameAsChunks(std::string_view body, Choices& choices) {
  static constexpr const char* kExtensions[] = {"", ";a", " ;name=value", ";q=\"x;y\"", "\t; b = c"};
  std::string framed;
  while (!body.empty()) {
    const std::size_t size = std::min<std::size_t>(body.size(), 1 + choices.next(choices.next(2) ? 64 : 4096));
    framed += hexSize(size, choices.next(2), static_cast<int>(choices.next(3)));
    framed += kExtensions[choices.next(5)];
    framed.append("\r\n").append(body.substr(0, size)).append("\r\n");
    body.remove_prefix(size);
  }
  framed += hexSize(0, false, static_cast<int>(choices.next(3)));
  framed += kExtensions[choices.next(5)];
  framed += "\r\n";
  for (std::uint32_t fields = choices.next(3); fields > 0; --fields) framed += "X-Trailer: " + std::to_string(fields) + "\r\n";
  return framed + "\r\n";
}

void checkChunkedReframing(std::string_view body, Choices& choices) {
  const std::string chunks = frameAsChunks(body, choices);
  const ExactCopy exact(chunks);
  std::string decoded;
  require(ondrix::net::decodeChunked(exact.view(), decoded));
  require(decoded == body);

  // Whole, cut short, or walked in two pieces: complete only at its end.
  const ondrix::net::ChunkedProgress whole = ondrix::net::walkChunked(exact.view());
  require(whole.state == ChunkedState::complete && whole.end == chunks.size());
  const std::size_t split = choices.next(static_cast<std::uint32_t>(chunks.size()));
  const ExactCopy head(std::string_view(chunks).substr(0, split));
  const ondrix::net::ChunkedProgress first = ondrix::net::walkChunked(head.view());
  require(first.state == ChunkedState::incomplete);
  const ondrix::net::ChunkedProgress resumed = ondrix::net::walkChunked(exact.view(), first);
  require(resumed.state == ChunkedState::complete && resumed.end == chunks.size());

  // Over a socket pair, held open after the last chunk: only the framing can
  // end the loop before the fuzzer's time-out.
  const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
  ondrix::net::ReceiveLimits limits;
  limits.silence = std::chrono::milliseconds(60000);
  const std::string response = receiveFrom(serveAndHold, answer, limits);
  require(response == answer);
  std::string received;
  require(ondrix::net::splitResponse(response, received));
  require(received == body);
}

void checkLengthFraming(std::string_view body, Choices& choices) {
  // Bytes past the declared length are not the body's.
  const std::string extra(choices.next(2) ? 0 : 1 + choices.next(32), 'x');
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::string answer = header + std::string(body) + extra;
  const ExactCopy exact(answer);
  std::string received;
  require(ondrix::net::splitResponse(exact.view(), received));
  require(received == body);

  const std::size_t whole = header.size() + body.size();
  require(ondrix::net::trackResponse(exact.view().substr(0, whole)).finished);
  require(!ondrix::net::trackResponse(exact.view().substr(0, whole - 1)).finished);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);
  checkRawAnswer(limitsFor(data[0]), sent);

  // The raw bytes taken as a chunked body must never be read past.
  const ExactCopy exact(sent);
  std::string decoded;
  if (ondrix::net::decodeChunked(exact.view(), decoded)) require(decoded.size() <= sent.size());

  Choices choices(std::string_view(reinterpret_cast<const char*>(data), size));
  checkChunkedReframing(sent, choices);
  checkLengthFraming(sent, choices);
  return 0;
}
