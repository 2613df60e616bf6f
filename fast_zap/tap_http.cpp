#include "fast_zap/tap_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ondrix {
namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts keep bytes above 127 from reaching std::tolower as negative values, which is undefined.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Dropping a trailing '\r' too makes lines ended by CRLF and by a bare LF read alike. The result
// is a view into `text` and lives no longer than it does.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The number must use up the whole text, so "80x" is refused, and so is the empty port of "host:".
bool validPort(std::string_view port) {
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

// The value of a hex digit, or -1, by which feedChunked notices that a chunk's size has ended.
int hexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// `valid` is set last, so each early return leaves it false, even where hostHeader is already
// filled: read the other fields only after checking it.
TapUrl parseTapUrl(std::string_view address) {
  TapUrl url;
  constexpr std::string_view kScheme = "http://";
  if (address.size() < kScheme.size() || !equalsNoCase(address.substr(0, kScheme.size()), kScheme)) return url;
  address.remove_prefix(kScheme.size());
  // The host also ends at a '?' or '#', as an address may have a query without a path.
  const std::size_t slash = address.find_first_of("/?#");
  std::string_view authority = address.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : address.substr(slash);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return url;
  url.hostHeader = std::string(authority);
  std::string_view host = authority;
  std::string_view port = "80";
  // An IPv6 literal has colons of its own, so its port is looked for only after the bracket:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return url;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return url;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || !validPort(port)) return url;
  url.host = std::string(host);
  url.port = std::string(port);
  url.path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  url.valid = true;
  return url;
}

std::string tapRequest(const TapUrl& url) {
  return "GET " + url.path + " HTTP/1.1\r\nHost: " + url.hostHeader +
         "\r\nUser-Agent: Ondrix\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

TapAnswer::State TapAnswer::feed(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& body) {
  // Going byte by byte stops exactly behind the blank line; what is left of the piece already
  // belongs to the body.
  while (size > 0 && state_ == State::Header) {
    header_.push_back(static_cast<char>(*bytes));
    ++bytes;
    --size;
    if (header_.size() >= 4 && header_.compare(header_.size() - 4, 4, "\r\n\r\n") == 0) {
      state_ = headerDone();
    } else if (header_.size() >= 2 && header_.compare(header_.size() - 2, 2, "\n\n") == 0) {
      state_ = headerDone();
    } else if (header_.size() > kMaxHeaderBytes) {
      state_ = State::Failed;
    }
  }
  if (state_ != State::Body || size == 0) return state_;
  if (chunked_) {
    feedChunked(bytes, size, body);
  } else if (sized_) {
    // Bytes beyond the announced length are dropped.
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size, bodyLeft_));
    body.insert(body.end(), bytes, bytes + taken);
    bodyLeft_ -= taken;
    if (bodyLeft_ == 0) state_ = State::Ended;
  } else {
    // With neither a length nor chunks the body lasts as long as the connection. The state stays
    // Body, so the caller has to notice the close itself.
    body.insert(body.end(), bytes, bytes + size);
  }
  return state_;
}

// Reads the finished header block and returns the state that follows it. status_ is kept when
// another code than 200 fails the answer, so the caller can still tell a 503 from a 404.
TapAnswer::State TapAnswer::headerDone() {
  std::string_view block = header_;
  std::size_t lineEnd = block.find('\n');
  const std::string_view statusLine = trimmed(block.substr(0, lineEnd));
  // "HTTP/1.x 200 ..."
  if (statusLine.size() < 12 || statusLine.substr(0, 5) != "HTTP/") return State::Failed;
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos || space + 4 > statusLine.size()) return State::Failed;
  const std::string_view code = statusLine.substr(space + 1, 3);
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status_);
  if (error != std::errc() || end != code.data() + code.size()) {
    // from_chars has already stored the leading digits: "20x" would leave 20 here.
    status_ = 0;
    return State::Failed;
  }
  while (lineEnd != std::string_view::npos) {
    block = block.substr(lineEnd + 1);
    lineEnd = block.find('\n');
    const std::string_view line = trimmed(block.substr(0, lineEnd));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsNoCase(name, "Transfer-Encoding")) {
      // The last coding is what the body is framed in; anything but chunked
      // (gzip alone, say) is nothing a tap can read TS from.
      const std::size_t comma = value.rfind(',');
      const std::string_view last = trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
      if (!equalsNoCase(last, "chunked")) return State::Failed;
      chunked_ = true;
    } else if (equalsNoCase(name, "Content-Length")) {
      const auto [lengthEnd, lengthError] = std::from_chars(value.data(), value.data() + value.size(), bodyLeft_);
      if (lengthError != std::errc() || lengthEnd != value.data() + value.size()) return State::Failed;
      sized_ = true;
    }
  }
  if (status_ != 200) return State::Failed;
  // Chunked framing wins over a Content-Length, and hasLength() then says false.
  if (chunked_) sized_ = false;
  // An empty body ends here, since feed would otherwise stay in Body waiting for a byte that never
  // comes.
  if (sized_ && bodyLeft_ == 0) return State::Ended;
  header_.clear();
  header_.shrink_to_fit();
  return State::Body;
}

// Walks the chunked coding one state at a time. "5\r\nhello\r\n0\r\n\r\n" goes Size, SizeLineEnd,
// Data for five bytes, DataEnd, then Size again; the 0 leads to Trailer, where the empty line ends
// the body. A `break` leaves only the switch: failing branches do not advance `i` and rely on the
// loop's state check to stop.
void TapAnswer::feedChunked(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& body) {
  for (std::size_t i = 0; i < size && state_ == State::Body;) {
    const std::uint8_t c = bytes[i];
    switch (chunk_) {
      case Chunk::Size: {
        const int digit = hexDigit(c);
        if (digit >= 0 && !sizeEnded_) {
          // With any of the top four bits set, the next multiplication by 16 would overflow.
          if (chunkLeft_ >> 60) {
            state_ = State::Failed;
            break;
          }
          chunkLeft_ = chunkLeft_ * 16 + static_cast<std::uint64_t>(digit);
          ++sizeDigits_;
        } else if (c == '\r' && sizeDigits_ > 0) {
          chunk_ = Chunk::SizeLineEnd;
        } else if (c == '\n' && sizeDigits_ > 0) {
          chunk_ = chunkLeft_ == 0 ? Chunk::Trailer : Chunk::Data;
        } else if (sizeDigits_ > 0 && (c == ';' || c == ' ' || c == '\t' || sizeEnded_)) {
          // Digits after this point are skipped as well, so "5 3" stays 5 and does not become
          // 0x53.
          sizeEnded_ = true;  // a chunk extension, dropped
        } else {
          state_ = State::Failed;
          break;
        }
        ++i;
        break;
      }
      case Chunk::SizeLineEnd:
        if (c != '\n') {
          state_ = State::Failed;
          break;
        }
        chunk_ = chunkLeft_ == 0 ? Chunk::Trailer : Chunk::Data;
        ++i;
        break;
      case Chunk::Data: {
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size - i, chunkLeft_));
        body.insert(body.end(), bytes + i, bytes + i + taken);
        chunkLeft_ -= taken;
        i += taken;
        // chunkLeft_ is back at 0 here, which the next size is built up from; DataEnd resets only
        // the digit count and flag.
        if (chunkLeft_ == 0) chunk_ = Chunk::DataEnd;
        break;
      }
      case Chunk::DataEnd:
        // CRLF after the data; a bare LF is taken too.
        if (c == '\n') {
          chunk_ = Chunk::Size;
          sizeDigits_ = 0;
          sizeEnded_ = false;
        } else if (c != '\r') {
          state_ = State::Failed;
          break;
        }
        ++i;
        break;
      case Chunk::Trailer:
        // Trailer lines until an empty one; the body has ended then.
        if (c == '\n') {
          // The line still holds the '\r' of a CRLF, which trimmed removes before the test for
          // empty.
          if (trimmed(trailerLine_).empty()) state_ = State::Ended;
          trailerLine_.clear();
        } else {
          trailerLine_.push_back(static_cast<char>(c));
          // The limit holds for each trailer line, not for their sum.
          if (trailerLine_.size() > kMaxHeaderBytes) state_ = State::Failed;
        }
        ++i;
        break;
    }
  }
}

}  // namespace ondrix
