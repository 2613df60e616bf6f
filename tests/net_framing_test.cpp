// The body of an answer on bytes alone: the header field that declares
// chunked transfer coding, the chunk decoder, the body handed back, and the
// host forms of name resolution and the Host header.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "net/framing.h"
#include "net/response.h"

namespace {

using namespace std::string_literals;

// The header text stops after its last field, without a closing CR LF, so the function has to
// accept a field that ends with the text.
struct ChunkedFieldCase {
  const char* name;
  std::string header;  // header block without its blank line
  bool chunked;
};

// Repeated fields act as one list in their order: gzip in one field and chunked in the next gives
// chunked as the last coding. Empty elements do not count, so "chunked, ," followed by an empty
// field still ends in chunked. The field name has to match as a whole, which rules out
// X-Transfer-Encoding.
TEST(DeclaresChunked, OnlyChunkedAsTheLastCodingCounts) {
  const ChunkedFieldCase cases[] = {
      {"no fields", "HTTP/1.1 200 OK", false},
      {"unrelated fields", "HTTP/1.1 200 OK\r\nServer: x\r\nX-Transfer-Encoding: chunked", false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", true},
      {"chunked in any case", "HTTP/1.1 200 OK\r\ntransfer-encoding:  CHUNKED \t", true},
      {"chunked as the last coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", true},
      {"chunked in a later field", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked", true},
      {"empty elements skipped", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, ,\r\nTransfer-Encoding:", true},
      {"beside a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked", true},
      {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip", false},
      {"chunked with a parameter is another coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked;x=1", false},
      {"blank before the colon is another name", "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked", false},
      {"the status line is no field", "HTTP/1.1 200 Transfer-Encoding: chunked", false},
      // A length frames nothing: the body runs to the close.
      {"a length alone", "HTTP/1.1 200 OK\r\nContent-Length: 42", false},
  };
  for (const ChunkedFieldCase& c : cases) EXPECT_EQ(ondrix::net::declaresChunked(c.header), c.chunked) << c.name;
}

struct ChunkedCase {
  const char* name;
  std::string body;
  bool ok;
  std::string decoded;  // on success
};

// The sizes count bytes, not characters: the split character has two of its three bytes in the
// first chunk and one in the second. The s suffix keeps the zero byte, at which a plain literal
// would end when made into a string. "\xaa" stands apart from "cd" because the hex escape would
// otherwise take in those letters.
const ChunkedCase kWellFormed[] = {
    {"two chunks", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", true, "Wikipedia"},
    {"nothing but the last chunk", "0\r\n\r\n", true, ""},
    {"hex in both cases", "A\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n", true, "0123456789abcdefghij"},
    {"leading zeros", "0004\r\nWiki\r\n000\r\n\r\n", true, "Wiki"},
    {"extensions are dropped", "4;name=value\r\nWiki\r\n1 ; a=\"b;c\"\r\n!\r\n0;last\r\n\r\n", true, "Wiki!"},
    {"trailer fields are dropped", "2\r\nok\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", true, "ok"},
    {"data holds line ends and zero bytes", "6\r\na\r\n\0bc\r\n0\r\n\r\n"s, true, "a\r\n\0bc"s},
    {"a UTF-8 character split over two chunks", "4\r\nab\xe0\xb8\r\n3\r\n\xaa" "cd\r\n0\r\n\r\n", true,
     "ab\xe0\xb8\xaa" "cd"},
    {"bytes after the end are not the body's", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", true, "x"},
};

// The size rows guard the arithmetic. 10000000000000000 is 2 to the power of 64, which would wrap
// to 0 and pass for the last chunk. ffffffffffffffff fits in 64 bits, but adding even the two
// bytes of the CRLF to it wraps, so it has to be compared with the bytes that are left.
const ChunkedCase kMalformed[] = {
    {"nothing", "", false, ""},
    {"not hexadecimal", "x\r\nabc\r\n0\r\n\r\n", false, ""},
    {"a size with a prefix", "0x4\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"a signed size", "+4\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"a blank before the size", " 4\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"junk after the size", "4 x\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"an empty size line", "\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"a size past 64 bits", "10000000000000000\r\nabc\r\n0\r\n\r\n", false, ""},
    {"the largest size, far past the input", "ffffffffffffffff\r\nabc\r\n0\r\n\r\n", false, ""},
    {"a size past what arrived", "9\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"data cut short", "4\r\nWik", false, ""},
    {"data not followed by CRLF", "4\r\nWikiXY0\r\n\r\n", false, ""},
    {"data followed by a bare line feed", "4\r\nWiki\n0\r\n\r\n", false, ""},
    {"a size line ended by a bare line feed", "4\nWiki\r\n0\r\n\r\n", false, ""},
    {"a carriage return inside an extension", "4;a\rb\r\nWiki\r\n0\r\n\r\n", false, ""},
    {"no last chunk", "4\r\nWiki\r\n", false, ""},
    {"no blank line after the last chunk", "4\r\nWiki\r\n0\r\n", false, ""},
    {"a trailer not ended", "0\r\nX: y\r\n", false, ""},
    {"a blank line of a bare line feed", "0\r\n\n", false, ""},
    {"a size line cut short", "4\r", false, ""},
};

TEST(DecodeChunked, GivesTheDataOfWellFormedBodies) {
  for (const ChunkedCase& c : kWellFormed) {
    // Starting from old text shows that the result replaces the output instead of being appended.
    // For a body with nothing but the last chunk the output has to become empty.
    std::string decoded = "stale";
    EXPECT_TRUE(ondrix::net::decodeChunked(c.body, decoded)) << c.name;
    EXPECT_EQ(decoded, c.decoded) << c.name;
  }
}

TEST(DecodeChunked, RefusesMalformedOrUnfinishedBodiesAndLeavesTheOutputAlone) {
  for (const ChunkedCase& c : kMalformed) {
    std::string decoded = "stale";
    EXPECT_FALSE(ondrix::net::decodeChunked(c.body, decoded)) << c.name;
    // Some rows hold a complete chunk before the error, such as "Wiki" without a last chunk. The
    // decoder may therefore hand over its data only once the whole body has proved good.
    EXPECT_EQ(decoded, "stale") << c.name;
  }
}

// A server that closes in the middle of its chunks: no prefix of a whole
// body decodes, except where its last blank line has already arrived.
TEST(DecodeChunked, RefusesEveryWellFormedBodyCutShort) {
  for (const ChunkedCase& c : kWellFormed) {
    // The length up to and including the blank line that ends the body. For the row with bytes
    // after the end this is 11, so the prefixes of 0 to 10 bytes must be refused, and the text
    // behind them plays no part.
    const std::size_t end = c.body.rfind("\r\n\r\n") + 4;
    for (std::size_t size = 0; size < end; ++size) {
      std::string decoded = "stale";
      EXPECT_FALSE(ondrix::net::decodeChunked(c.body.substr(0, size), decoded)) << c.name << ", first " << size << " bytes";
      EXPECT_EQ(decoded, "stale") << c.name;
    }
  }
}

// One whole answer, header and body together, with the result of splitting it.
struct SplitCase {
  const char* name;
  std::string response;
  bool ok;
  std::string body;  // "untouched" when not ok
};

// The header ends at the first blank line: the body "all", blank line, "of it" comes back with its
// own blank line intact. A header that stops after a single CR LF has no end yet and is refused,
// even with a Content-Length of 0.
TEST(SplitResponse, HandsBackAllThatFollowsTheHeaderWithChunksDecoded) {
  const SplitCase cases[] = {
      {"no framing: all that follows", "HTTP/1.1 200 OK\r\n\r\nall\r\n\r\nof it", true, "all\r\n\r\nof it"},
      // Content-Length is not read: bytes past it and short of it alike.
      {"past the length: all that follows", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok and more", true,
       "ok and more"},
      {"short of the length: what arrived", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\npartial", true, "partial"},
      {"chunked outranks a length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       true, "ok"},
      {"chunks: decoded", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\no\r\n1\r\nk\r\n0\r\n\r\n", true,
       "ok"},
      {"chunks of nothing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, ""},
      {"broken chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n0\r\n\r\n", false, "untouched"},
      {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi", false, "untouched"},
      {"no header block", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false, "untouched"},
      // A framing header after the blank line belongs to the body.
      {"fields in the body frame nothing", "HTTP/1.1 200 OK\r\n\r\nTransfer-Encoding: chunked\r\n\r\nx", true,
       "Transfer-Encoding: chunked\r\n\r\nx"},
  };
  for (const SplitCase& c : cases) {
    // The marker tells a failure from an empty body: chunks of nothing succeed and clear it, while
    // broken or unfinished chunks must leave it as it was.
    std::string body = "untouched";
    EXPECT_EQ(ondrix::net::splitResponse(c.response, body), c.ok) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
  }
}

// A host as it is given, the name to look up for it, and the value to send in the Host header.
struct HostCase {
  const char* host;
  const char* resolved;
  const char* header;
};

// For "[fe80::1%eth0]" the lookup needs the zone, which picks the network interface, but not the
// brackets. The header keeps the brackets and drops the zone, which has meaning only on this
// machine. A lone "[" has no closing partner, so both functions return it unchanged, and "a:b"
// gains no brackets.
TEST(HostForms, BracketsGoForResolutionAndTheZoneForTheHostHeader) {
  const HostCase cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
      {"box", "box", "box"},
      {"[::1]", "::1", "[::1]"},
      {"[fe80::1%eth0]", "fe80::1%eth0", "[fe80::1]"},
      {"a:b", "a:b", "a:b"},  // a host split at the last of its colons stays as it is
      {"[", "[", "["},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(ondrix::net::nameToResolve(c.host), c.resolved) << c.host;
    EXPECT_EQ(ondrix::net::hostHeaderValue(c.host), c.header) << c.host;
  }
}

}  // namespace
