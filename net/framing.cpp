// Chunked transfer coding: the header field and the decoder.
#include "net/framing.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace ondrix::net {

namespace {

constexpr std::string_view kCrlf = "\r\n";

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

// The last non-empty element of a comma-separated field value, blanks around
// it removed; empty when there is none (lists allow empty elements).
std::string_view lastElement(std::string_view value) {
  std::string_view last;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view element = trimBlanks(value.substr(0, comma));
    if (!element.empty()) last = element;
    if (comma == std::string_view::npos) return last;
    value.remove_prefix(comma + 1);
  }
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

// Takes the line that starts at `at`: it must end in CRLF and hold no other
// carriage return or line feed. On success `line` is the line without its
// CRLF and `at` moves past it.
bool takeLine(std::string_view bytes, std::size_t& at, std::string_view& line) {
  const std::size_t feed = bytes.find('\n', at);
  if (feed == std::string_view::npos || feed == at || bytes[feed - 1] != '\r') return false;
  line = bytes.substr(at, feed - 1 - at);
  if (line.find('\r') != std::string_view::npos) return false;
  at = feed + 1;
  return true;
}

}  // namespace

bool declaresChunked(std::string_view headerBlock) {
  bool chunkedLast = false;
  // The first line is the status line; every other one a field or noise.
  std::size_t lineStart = headerBlock.find(kCrlf);
  while (lineStart != std::string_view::npos) {
    lineStart += kCrlf.size();
    const std::size_t lineEnd = headerBlock.find(kCrlf, lineStart);
    const std::string_view line = headerBlock.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd;

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equalsNoCase(line.substr(0, colon), "Transfer-Encoding")) continue;
    // A later field continues the list of codings; an empty one adds none.
    const std::string_view last = lastElement(line.substr(colon + 1));
    if (!last.empty()) chunkedLast = equalsNoCase(last, "chunked");
  }
  return chunkedLast;
}

bool decodeChunked(std::string_view body, std::string& decoded) {
  std::string data;
  // The data is never longer than the body: one allocation, no regrowth
  // copying a list of megabytes over and over.
  data.reserve(body.size());
  std::size_t at = 0;
  std::string_view line;
  while (true) {
    if (!takeLine(body, at, line)) return false;
    const std::optional<std::uint64_t> size = readChunkSize(line);
    if (!size) return false;
    if (*size == 0) break;
    if (*size > body.size() - at) return false;
    const auto dataSize = static_cast<std::size_t>(*size);
    if (body.substr(at + dataSize, kCrlf.size()) != kCrlf) return false;
    data.append(body.substr(at, dataSize));
    at += dataSize + kCrlf.size();
  }
  // Trailer fields are read past and dropped; the blank line ends the body.
  do {
    if (!takeLine(body, at, line)) return false;
  } while (!line.empty());
  decoded = std::move(data);
  return true;
}

}  // namespace ondrix::net
