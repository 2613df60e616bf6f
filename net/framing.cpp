// Body framing of an HTTP/1.1 answer: header fields, chunk walking, progress.
#include "net/framing.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ondrix::net {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kHeaderTerminator = "\r\n\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Calls visit(element) for each element of a comma-separated field value,
// blanks around it removed; empty elements are skipped, as lists allow.
template <typename Visit>
void forEachElement(std::string_view value, Visit visit) {
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view element = trimBlanks(value.substr(0, comma));
    if (!element.empty()) visit(element);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

std::optional<std::uint64_t> readDecimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A chunk-size line: hex digits, optional blanks, then nothing or a ";" that
// starts the extensions (ignored). Nullopt when malformed or past 64 bits.
std::optional<std::uint64_t> readChunkSize(std::string_view line) {
  std::uint64_t size = 0;
  std::size_t i = 0;
  for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
    if (size > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    size = (size << 4) | static_cast<std::uint64_t>(hexValue(line[i]));
  }
  if (i == 0) return std::nullopt;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && line[i] != ';') return std::nullopt;
  return size;
}

enum class LineFound { found, incomplete, malformed };

// Finds the line that starts at `start` (searching on from `searchFrom`).
// A line ends in CRLF; a carriage return or line feed anywhere else in it is
// malformed. On success `line` is the line without its CRLF and `next` the
// offset after it; when incomplete, `searchFrom` is where to go on later.
LineFound findLine(std::string_view bytes, std::size_t start, std::size_t& searchFrom, std::string_view& line,
                   std::size_t& next) {
  const std::size_t feed = bytes.find('\n', std::max(start, searchFrom));
  if (feed == std::string_view::npos) {
    searchFrom = bytes.size();
    return LineFound::incomplete;
  }
  if (feed == start || bytes[feed - 1] != '\r') return LineFound::malformed;
  line = bytes.substr(start, feed - 1 - start);
  if (line.find('\r') != std::string_view::npos) return LineFound::malformed;
  next = feed + 1;
  return LineFound::found;
}

// The walk behind walkChunked and decodeChunked; chunk data is appended to
// `data` when it is given.
ChunkedProgress walk(std::string_view body, ChunkedProgress p, std::string* data) {
  while (p.state == ChunkedState::incomplete) {
    std::string_view line;
    std::size_t next = 0;
    const LineFound found = findLine(body, p.resumeAt, p.searchedUpTo, line, next);
    if (found == LineFound::malformed) {
      p.state = ChunkedState::malformed;
      break;
    }
    if (found == LineFound::incomplete) break;

    if (p.inTrailer) {
      // Trailer fields are read past and dropped; the blank line ends the body.
      p.resumeAt = p.searchedUpTo = next;
      if (line.empty()) {
        p.state = ChunkedState::complete;
        p.end = next;
      }
      continue;
    }
    const std::optional<std::uint64_t> size = readChunkSize(line);
    if (!size) {
      p.state = ChunkedState::malformed;
      break;
    }
    if (*size == 0) {
      p.inTrailer = true;
      p.resumeAt = p.searchedUpTo = next;
      continue;
    }
    // The data and its CRLF, checked only as far as they arrived; until they
    // are all in, the walk comes back to this size line.
    const std::size_t available = body.size() - next;
    if (*size > available) break;
    const auto dataSize = static_cast<std::size_t>(*size);
    const std::string_view after = body.substr(next + dataSize, kCrlf.size());
    if (after != kCrlf.substr(0, after.size())) {
      p.state = ChunkedState::malformed;
      break;
    }
    if (after.size() < kCrlf.size()) break;
    if (data != nullptr) data->append(body.substr(next, dataSize));
    p.resumeAt = p.searchedUpTo = next + dataSize + kCrlf.size();
  }
  return p;
}

}  // namespace

Framing readFraming(std::string_view headerBlock) {
  bool transferEncoded = false;
  bool chunkedLast = false;
  bool lengthSeen = false;
  bool lengthValid = true;
  std::uint64_t length = 0;

  // The first line is the status line; every other one a field or noise.
  std::size_t lineStart = headerBlock.find(kCrlf);
  while (lineStart != std::string_view::npos) {
    lineStart += kCrlf.size();
    const std::size_t lineEnd = headerBlock.find(kCrlf, lineStart);
    const std::string_view line = headerBlock.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd;

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (equalsNoCase(name, "Transfer-Encoding")) {
      forEachElement(value, [&](std::string_view coding) {
        transferEncoded = true;
        chunkedLast = equalsNoCase(coding, "chunked");
      });
    } else if (equalsNoCase(name, "Content-Length")) {
      // Repeats of one number are allowed; anything else leaves the length unknown.
      bool any = false;
      forEachElement(value, [&](std::string_view element) {
        any = true;
        const std::optional<std::uint64_t> number = readDecimal(element);
        if (!number || (lengthSeen && *number != length)) lengthValid = false;
        if (number) length = *number;
        lengthSeen = true;
      });
      if (!any) lengthValid = false;
    }
  }

  if (transferEncoded) return chunkedLast ? Framing{BodyFraming::chunked, 0} : Framing{};
  if (lengthSeen && lengthValid) return Framing{BodyFraming::contentLength, length};
  return Framing{};
}

ChunkedProgress walkChunked(std::string_view body, ChunkedProgress progress) {
  return walk(body, progress, nullptr);
}

bool decodeChunked(std::string_view body, std::string& decoded) {
  std::string data;
  // The data is never longer than the body: one allocation, no regrowth
  // copying a list of megabytes over and over.
  data.reserve(body.size());
  if (walk(body, {}, &data).state != ChunkedState::complete) return false;
  decoded = std::move(data);
  return true;
}

ResponseProgress trackResponse(std::string_view response, ResponseProgress progress) {
  if (!progress.headerSeen) {
    // The terminator may straddle the bytes searched before and the new ones.
    const std::size_t from =
        progress.searchedUpTo >= kHeaderTerminator.size() ? progress.searchedUpTo - (kHeaderTerminator.size() - 1) : 0;
    const std::size_t end = response.find(kHeaderTerminator, from);
    if (end == std::string_view::npos) {
      progress.searchedUpTo = response.size();
      return progress;
    }
    progress.headerSeen = true;
    progress.bodyStart = end + kHeaderTerminator.size();
    progress.framing = readFraming(response.substr(0, end));
  }
  const std::string_view body = response.substr(progress.bodyStart);
  switch (progress.framing.kind) {
    case BodyFraming::toClose:
      break;
    case BodyFraming::contentLength:
      progress.finished = body.size() >= progress.framing.length;
      break;
    case BodyFraming::chunked:
      progress.chunks = walkChunked(body, progress.chunks);
      progress.finished = progress.chunks.state != ChunkedState::incomplete;
      break;
  }
  return progress;
}

}  // namespace ondrix::net
