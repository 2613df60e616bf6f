// The framing of an answer's body, on bytes alone: the header fields that
// declare it, the chunk decoder, when a growing answer is whole, the body
// handed back, and the host forms of name resolution and the Host header.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "net/framing.h"
#include "net/response.h"

namespace {

using namespace std::string_literals;
using ondrix::net::BodyFraming;
using ondrix::net::ChunkedProgress;
using ondrix::net::ChunkedState;
using ondrix::net::Framing;

constexpr std::uint64_t kLargest64 = 18446744073709551615u;

struct FramingCase {
  const char* name;
  std::string header;  // header block without its blank line
  BodyFraming kind;
  std::uint64_t length;
};

TEST(ReadFraming, TakesTheFramingTheHeaderBlockDeclares) {
  const FramingCase cases[] = {
      {"no fields", "HTTP/1.1 200 OK", BodyFraming::toClose, 0},
      {"unrelated fields", "HTTP/1.1 200 OK\r\nServer: x\r\nX-Content-Length: 5", BodyFraming::toClose, 0},
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 42", BodyFraming::contentLength, 42},
      {"a length among other fields", "HTTP/1.1 200 OK\r\nA: b\r\nContent-Length: 3\r\nC: d",
       BodyFraming::contentLength, 3},
      {"name in any case, no blank", "HTTP/1.1 200 OK\r\ncONTENT-lENGTH:7", BodyFraming::contentLength, 7},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0", BodyFraming::contentLength, 0},
      {"trailing blanks", "HTTP/1.1 200 OK\r\nContent-Length: 12 \t", BodyFraming::contentLength, 12},
      {"the largest 64-bit length", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615",
       BodyFraming::contentLength, kLargest64},
      {"one length repeated in a list", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5", BodyFraming::contentLength, 5},
      {"one length on two lines", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5",
       BodyFraming::contentLength, 5},
      // Lengths that say nothing reliable frame nothing: read to the close.
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6", BodyFraming::toClose, 0},
      {"different lengths in a list", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6", BodyFraming::toClose, 0},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1", BodyFraming::toClose, 0},
      {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: +1", BodyFraming::toClose, 0},
      {"length with letters", "HTTP/1.1 200 OK\r\nContent-Length: 12abc", BodyFraming::toClose, 0},
      {"length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616", BodyFraming::toClose, 0},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:", BodyFraming::toClose, 0},
      {"blank before the colon is another name", "HTTP/1.1 200 OK\r\nContent-Length : 5", BodyFraming::toClose, 0},
      {"the status line is no field", "HTTP/1.1 200 Content-Length: 5", BodyFraming::toClose, 0},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", BodyFraming::chunked, 0},
      {"chunked in any case", "HTTP/1.1 200 OK\r\ntransfer-encoding:  CHUNKED \t", BodyFraming::chunked, 0},
      {"chunked as the last coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", BodyFraming::chunked, 0},
      {"codings over two lines", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked",
       BodyFraming::chunked, 0},
      {"chunked outranks a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked",
       BodyFraming::chunked, 0},
      // Another coding last: the body ends with the connection, whatever the length says.
      {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip", BodyFraming::toClose, 0},
      {"another coding with a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 5",
       BodyFraming::toClose, 0},
      {"chunked with a parameter is another coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked;x=1",
       BodyFraming::toClose, 0},
  };
  for (const FramingCase& c : cases) {
    const Framing framing = ondrix::net::readFraming(c.header);
    EXPECT_EQ(framing.kind, c.kind) << c.name;
    EXPECT_EQ(framing.length, c.length) << c.name;
  }
}

struct ChunkedCase {
  const char* name;
  std::string body;
  bool ok;
  std::string decoded;  // on success
};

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
    std::string decoded = "stale";
    EXPECT_TRUE(ondrix::net::decodeChunked(c.body, decoded)) << c.name;
    EXPECT_EQ(decoded, c.decoded) << c.name;
  }
}

TEST(DecodeChunked, RefusesMalformedOrUnfinishedBodiesAndLeavesTheOutputAlone) {
  for (const ChunkedCase& c : kMalformed) {
    std::string decoded = "stale";
    EXPECT_FALSE(ondrix::net::decodeChunked(c.body, decoded)) << c.name;
    EXPECT_EQ(decoded, "stale") << c.name;
  }
}

// The walk over the first `split` bytes, then on over the whole.
ChunkedProgress walkInTwo(std::string_view body, std::size_t split) {
  const ChunkedProgress first = ondrix::net::walkChunked(body.substr(0, split));
  if (first.state != ChunkedState::incomplete) return first;
  return ondrix::net::walkChunked(body, first);
}

TEST(WalkChunked, GivesTheSameAnswerWhereverTheBytesAreCut) {
  for (const std::span<const ChunkedCase> table :
       {std::span<const ChunkedCase>(kWellFormed), std::span<const ChunkedCase>(kMalformed)}) {
    for (const ChunkedCase& c : table) {
      const ChunkedProgress whole = ondrix::net::walkChunked(c.body);
      for (std::size_t split = 0; split <= c.body.size(); ++split) {
        const ChunkedProgress cut = walkInTwo(c.body, split);
        EXPECT_EQ(cut.state, whole.state) << c.name << ", cut at " << split;
        EXPECT_EQ(cut.end, whole.end) << c.name << ", cut at " << split;
      }
    }
  }
}

TEST(WalkChunked, WellFormedBodiesAreIncompleteUntilTheirLastByte) {
  for (const ChunkedCase& c : kWellFormed) {
    const ChunkedProgress whole = ondrix::net::walkChunked(c.body);
    ASSERT_EQ(whole.state, ChunkedState::complete) << c.name;
    for (std::size_t size = 0; size < whole.end; ++size) {
      EXPECT_EQ(ondrix::net::walkChunked(c.body.substr(0, size)).state, ChunkedState::incomplete)
          << c.name << ", first " << size << " bytes";
    }
  }
  // The end is where the blank line after the trailer ends.
  EXPECT_EQ(ondrix::net::walkChunked("1\r\nx\r\n0\r\nA: b\r\n\r\nmore").end, 17u);
}

TEST(WalkChunked, MalformedSizeIsSeenBeforeTheRestArrives) {
  // No waiting for data that can never make the body whole.
  EXPECT_EQ(ondrix::net::walkChunked("zz\r\n").state, ChunkedState::malformed);
  EXPECT_EQ(ondrix::net::walkChunked("4\r\nWikiX").state, ChunkedState::malformed);
  EXPECT_EQ(ondrix::net::walkChunked("10000000000000000\r\n").state, ChunkedState::malformed);
}

struct ProgressCase {
  const char* name;
  std::string response;
  std::size_t finishedAt;  // shortest prefix after which the loop may stop; npos: never
};

TEST(TrackResponse, FinishesOnceTheDeclaredBodyIsInAndNotBefore) {
  constexpr std::size_t kNever = std::string::npos;
  const ProgressCase cases[] = {
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnope", 42},
      {"more than the length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok and more", 40},
      {"a length of zero", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", 46},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 59},
      {"chunks with a trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nA: b\r\n\r\n", 58},
      // Broken chunking ends the wait too: nothing later can mend it.
      {"broken chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n0\r\n\r\n", 51},
      {"no framing", "HTTP/1.1 200 OK\r\n\r\nall of it", kNever},
      {"a length never reached", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort", kNever},
      {"no header block", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", kNever},
  };
  for (const ProgressCase& c : cases) {
    // One byte at a time, as the slowest server would send them.
    ondrix::net::ResponseProgress progress;
    std::size_t finishedAt = kNever;
    for (std::size_t size = 1; size <= c.response.size() && finishedAt == kNever; ++size) {
      progress = ondrix::net::trackResponse(std::string_view(c.response).substr(0, size), progress);
      if (progress.finished) finishedAt = size;
    }
    EXPECT_EQ(finishedAt, c.finishedAt) << c.name;
    // All at once gives the same.
    EXPECT_EQ(ondrix::net::trackResponse(c.response).finished, c.finishedAt != kNever) << c.name;
  }
}

struct SplitCase {
  const char* name;
  std::string response;
  bool ok;
  std::string body;  // "untouched" when not ok
};

TEST(SplitResponse, HandsBackTheBodyAsItsHeaderFramesIt) {
  const SplitCase cases[] = {
      {"no framing: all that follows", "HTTP/1.1 200 OK\r\n\r\nall\r\n\r\nof it", true, "all\r\n\r\nof it"},
      {"a length: that many bytes", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok and more", true, "ok"},
      {"short of the length: what arrived", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\npartial", true, "partial"},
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
    std::string body = "untouched";
    EXPECT_EQ(ondrix::net::splitResponse(c.response, body), c.ok) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
  }
}

struct HostCase {
  const char* host;
  const char* resolved;
  const char* header;
};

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
