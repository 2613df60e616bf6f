// What a server sends back, played through the socket layer's scripted calls
// in pieces of drawn sizes with interrupted receives between some of them:
// the receive loop (with a size bound taken from the first input byte), the
// split into header block and body, and the channel list read from the body
// as check mode and the channel fetch read it. The bytes received must be the
// bytes sent, cut only at the bound. Then the rest of the input is taken as a
// body and framed as chunks (sizes, extensions and trailer drawn from the
// input) and with a Content-Length that may or may not match: each must give
// the body back, also when the server holds the connection until the
// time-out, and a chunked body cut short must never decode. Every decoder
// runs over buffers of exactly the input's size, so a read past the input is
// a sanitizer report.
#include <algorithm>
#include <cerrno>
#include <chrono>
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
  // Nothing but the close or the size bound ends the loop.
  require(response == sent.substr(0, limits.maxBytes));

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
  if (ondrix::net::declaresChunked(std::string_view(response).substr(0, end))) {
    std::string decoded;
    require(ok == ondrix::net::decodeChunked(rest, decoded));
    require(body == (ok ? decoded : "left from before"));
    require(!ok || body.size() <= rest.size());
  } else {
    require(ok);
    require(body == rest);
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

// The answer as the client receives it: closed after the last byte, or held
// open until the 5 s receive time-out ends it.
std::string receiveAnswer(const std::string& answer, Choices& choices) {
  const bool held = choices.next(2) == 0;
  testsupport::ScriptedSocket calls(
      played(answer, choices, held ? testsupport::script::timeout : testsupport::script::closed));
  const std::string response = receiveFrom(calls, ondrix::net::kDefaultReceiveLimits);
  require(calls.unplayed() == 0);
  require(calls.elapsed() == (held ? ondrix::net::kDefaultReceiveLimits.silence : std::chrono::milliseconds(0)));
  return response;
}

void checkChunkedReframing(std::string_view body, Choices& choices) {
  const std::string chunks = frameAsChunks(body, choices);
  const ExactCopy exact(chunks);
  std::string decoded;
  require(ondrix::net::decodeChunked(exact.view(), decoded));
  require(decoded == body);

  // Cut short by a server that closed early: never decoded.
  const ExactCopy head(std::string_view(chunks).substr(0, choices.next(static_cast<std::uint32_t>(chunks.size()))));
  std::string cut = "left from before";
  require(!ondrix::net::decodeChunked(head.view(), cut));
  require(cut == "left from before");

  const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
  const std::string response = receiveAnswer(answer, choices);
  require(response == answer);
  std::string received;
  require(ondrix::net::splitResponse(response, received));
  require(received == body);
}

// A Content-Length is not read: true, short or long, the body is all that
// arrived after the header block.
void checkLengthIsNotRead(std::string_view body, Choices& choices) {
  std::uint64_t declared = body.size();
  if (choices.next(2) == 0) declared = choices.next(2) ? declared / 2 : declared + 1 + choices.next(1000);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n" + std::string(body);
  const std::string response = receiveAnswer(answer, choices);
  require(response == answer);
  const ExactCopy exact(response);
  std::string received;
  require(ondrix::net::splitResponse(exact.view(), received));
  require(received == body);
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
  checkLengthIsNotRead(sent, choices);
  return 0;
}
