// The HTTP side of a stream tap, as pure logic: the stream address it can
// open, the request it sends, and an answer read as it arrives (status line,
// header block, then the body, chunked or not, in whatever pieces the
// connection gives). The socket stays with the tap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix {

// An http:// stream address split for a request; invalid for any other
// scheme, an empty host, a bad port or an address with user info.
struct TapUrl {
  std::string host;  // brackets of an IPv6 literal dropped
  std::string port;  // "80" when the address names none
  std::string hostHeader;  // host[:port] as the address wrote it
  std::string path;  // "/" when the address names none; the query kept
  bool valid = false;
};
TapUrl parseTapUrl(std::string_view address);

// The GET for the stream: one request a connection, the connection closed
// by the server when the stream ends.
std::string tapRequest(const TapUrl& url);

// The answer of the server, fed as it arrives.
class TapAnswer {
 public:
  enum class State { Header, Body, Ended, Failed };

  // Only a 200 answer is a stream a tap holds: any other (a redirect, an
  // error) fails, and the channel plays as it would without its tap.
  // Takes the next bytes of the connection; the body's bytes among them
  // (chunked coding removed) go to the end of `body`. The state after them.
  State feed(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& body);
  State state() const { return state_; }
  // The status code once the status line came; 0 before.
  int status() const { return status_; }
  // The answer gave its body's length: a file, not a live stream.
  bool hasLength() const { return sized_; }

  // A header block longer than this fails the answer.
  static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

 private:
  State headerDone();
  void feedChunked(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& body);

  enum class Chunk { Size, SizeLineEnd, Data, DataEnd, Trailer };

  State state_ = State::Header;
  int status_ = 0;
  std::string header_;
  bool chunked_ = false;
  bool sized_ = false;  // a Content-Length bounds the body
  std::uint64_t bodyLeft_ = 0;
  Chunk chunk_ = Chunk::Size;
  std::uint64_t chunkLeft_ = 0;
  int sizeDigits_ = 0;
  bool sizeEnded_ = false;  // an extension or space after the size: no more digits
  std::string trailerLine_;
};

}  // namespace ondrix
