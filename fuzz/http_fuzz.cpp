// What a server sends back, played through the socket layer's scripted calls
// in pieces of drawn sizes with interrupted receives between some of them:
// the receive loop (with a size bound taken from the first input byte), the
// split into header block and body by the declared framing, and the channel
// list read from the body as check mode and the channel fetch read it. The
// bytes received must be the bytes sent, cut at the bound or where a framed
// answer is whole. Then the rest of the input is taken as a body and framed
// as chunks (sizes, extensions and trailer drawn from the input) and with a
// Content-Length: each framing must give the body back, and the receive loop
// must end at the framed answer's end, never waiting for the time-out the
// script holds after it. Every decoder runs over buffers of exactly the
// input's size, so a read past the input is a sanitizer report.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/channels.h"
#include "net/framing.h"
#include "net/response.h"
#include "net/socket.h"
#include "support/scripted_socket.h"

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
  if (control >= 128) limits.maxBytes = std::size_t{control - 127u} * 16;
  return limits;
}

// A small generator seeded from the input, for the choices of the framing
// and of how the answer arrives.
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

// `sent` as the receives give it: pieces of drawn sizes, some receives cut
// short by a signal before them, then `end`.
std::vector<testsupport::Step> played(std::string_view sent, Choices& choices, const testsupport::Step& end) {
  std::vector<testsupport::Step> steps;
  while (!sent.empty()) {
    if (choices.next(4) == 0) steps.emplace_back(EINTR);
    const std::size_t size = std::min<std::size_t>(sent.size(), 1 + choices.next(choices.next(2) ? 16 : 4096));
    steps.emplace_back(std::string(sent.substr(0, size)));
    sent.remove_prefix(size);
  }
  steps.push_back(end);
  return steps;
}

std::string receiveFrom(testsupport::ScriptedSocket& calls, const ondrix::net::ReceiveLimits& limits) {
  ondrix::net::Socket client(calls.open({}), calls);
  ondrix::net::setReceiveTimeout(client, static_cast<int>(limits.silence.count()));
  std::string response = ondrix::net::receiveResponse(client, limits);
  require(!calls.readPastTheScript);
  return response;
}

// The raw input as a server's answer, whatever its framing.
void checkRawAnswer(const ondrix::net::ReceiveLimits& limits, std::string_view sent, Choices& choices) {
  testsupport::ScriptedSocket calls(played(sent, choices, testsupport::script::closed));
  const std::string response = receiveFrom(calls, limits);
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

  // Held open after the last chunk: only the framing can end the loop before
  // the time-out that follows.
  const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
  testsupport::ScriptedSocket calls(played(answer, choices, testsupport::script::timeout));
  const std::string response = receiveFrom(calls, ondrix::net::kDefaultReceiveLimits);
  require(response == answer);
  require(calls.unplayed() == 1 && calls.elapsed().count() == 0);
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
  Choices choices(std::string_view(reinterpret_cast<const char*>(data), size));
  checkRawAnswer(limitsFor(data[0]), sent, choices);

  // The raw bytes taken as a chunked body must never be read past.
  const ExactCopy exact(sent);
  std::string decoded;
  if (ondrix::net::decodeChunked(exact.view(), decoded)) require(decoded.size() <= sent.size());

  checkChunkedReframing(sent, choices);
  checkLengthFraming(sent, choices);
  return 0;
}
