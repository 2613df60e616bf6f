// Http::request against a loopback server that sends exactly the bytes of
// each case.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net/response.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::LoopbackConnection;
using testsupport::LoopbackServer;

constexpr const char* kUntouched = "left from before";

std::string allByteValues() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// Reads the request, sends each chunk once the client has read the one
// before, so that every chunk comes in a read of its own, then closes. A
// client that found the answer complete or malformed stops reading early and
// the test ends, which stops the server: only a client that stops reading
// while the test still waits on it is a fault.
LoopbackServer::Handler sendChunks(std::vector<std::string> chunks) {
  return [chunks](LoopbackConnection& connection) {
    connection.readRequest();
    for (const std::string& chunk : chunks) {
      if (!connection.send(chunk)) return;  // the client has gone
      if (connection.waitUntilClientHasRead(30s)) continue;
      EXPECT_TRUE(connection.stopping()) << "the client stopped reading";
      return;
    }
  };
}

struct Exchange {
  bool ok = false;
  std::string body = "stale";
  std::string error = kUntouched;
  double seconds = 0.0;
};

Exchange get(int port, const std::string& path = "/channels.txt?iptv=1") {
  Exchange result;
  const auto start = Clock::now();
  result.ok = Http{"127.0.0.1", port}.request("GET", path, result.body, &result.error);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

Exchange getWithin(int port, const ondrix::net::ReceiveLimits& limits) {
  Exchange result;
  const auto start = Clock::now();
  result.ok = ondrix::net::request(Http{"127.0.0.1", port}, "GET", "/", result.body, &result.error, limits);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

struct ResponseCase {
  const char* name;
  std::vector<std::string> chunks;  // each read by the client before the next is sent
  bool ok;
  std::string body;  // expected body; empty on failure
};

const std::vector<ResponseCase>& responseCases() {
  static const std::vector<ResponseCase> cases = {
      {"NotFoundStillReturnsItsBody", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"}, true, "nope"},
      {"ServerErrorStillReturnsItsBody", {"HTTP/1.1 500 Oops\r\n\r\nbroken"}, true, "broken"},
      {"HeaderBlockWithoutBodyGivesEmptyBody", {"HTTP/1.1 200 OK\r\nX-A: b\r\n\r\n"}, true, ""},
      {"BareLineFeedsAreNoHeaderBlock", {"HTTP/1.1 200 OK\nX-A: b\n\nbody"}, false, ""},
      {"CloseWithoutDataIsInvalid", {}, false, ""},
      {"ShorterThanTheTerminatorIsInvalid", {"\r\n\r"}, false, ""},
      {"TerminatorSplitAcrossReadsIsFound", {"HTTP/1.1 200 OK\r\nX-A: b\r", "\n\r", "\nbody"}, true, "body"},
      {"OnlyTheFirstTerminatorEndsTheHeader", {"HTTP/1.1 200 OK\r\n\r\nfirst\r\n\r\nsecond"}, true,
       "first\r\n\r\nsecond"},
      {"BodyKeepsZeroBytesAndEveryByteValue", {"HTTP/1.1 200 OK\r\n\r\n" + allByteValues()}, true, allByteValues()},
      {"ChunkedBodyIsDecoded",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"}, true, "abcd"},
      // The switch answer as a streaming server writes it: "ok" in two pieces.
      {"OkWrittenInTwoChunksIsOk",
       {"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n1\r\no\r\n", "2\r\nk\n\r\n", "0\r\n\r\n"}, true,
       "ok\n"},
      {"ChunkFramingSplitAcrossReadsIsDecoded",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1", "0;x=y\r", "\n0123456789abcdef\r", "\n0\r\nX: 1\r\n",
        "\r\n"},
       true, "0123456789abcdef"},
      {"MalformedChunkSizeIsInvalid", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
       false, ""},
      {"ChunkSizePastWhatArrivedIsInvalid", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nshort\r\n"},
       false, ""},
      {"ChunkWithoutItsCrlfIsInvalid", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n"},
       false, ""},
      {"ChunksWithoutTheLastChunkAreInvalid", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n"}, false,
       ""},
      {"ChunkSizeBeyondSixtyFourBitsIsInvalid",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000000000002\r\nok\r\n0\r\n\r\n"}, false, ""},
      {"BytesPastContentLengthAreNotTheBody", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n"}, true,
       "ok"},
      {"ShortOfContentLengthGivesWhatArrived", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", "ial"}, true,
       "partial"},
  };
  return cases;
}

// Cases show by name, not as bytes, in the test lists.
void PrintTo(const ResponseCase& c, std::ostream* out) { *out << c.name; }

class HttpResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(HttpResponse, GivesBodyOrInvalidResponse) {
  const ResponseCase& c = GetParam();
  LoopbackServer server(sendChunks(c.chunks));
  const Exchange result = get(server.port());
  EXPECT_EQ(result.ok, c.ok);
  EXPECT_EQ(result.body, c.body);
  EXPECT_EQ(result.error, c.ok ? kUntouched : "invalid HTTP response");
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpResponse, testing::ValuesIn(responseCases()),
                         [](const testing::TestParamInfo<ResponseCase>& row) { return row.param.name; });

struct RequestCase {
  const char* method;
  const char* path;
  std::string bytes;
};

TEST(HttpRequest, SendsExactlyTheRequestLineHostAndConnectionClose) {
  const RequestCase cases[] = {
      {"GET", "/channels.txt?iptv=1",
       "GET /channels.txt?iptv=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
      // No Content-Length and no body for POST either.
      {"POST", "/play?index=12", "POST /play?index=12 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
  };
  for (const RequestCase& c : cases) {
    LoopbackServer server(sendChunks({"HTTP/1.1 200 OK\r\n\r\nok"}));
    std::string body;
    std::string error;
    ASSERT_TRUE((Http{"127.0.0.1", server.port()}.request(c.method, c.path, body, &error))) << error;
    EXPECT_EQ(body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], c.bytes) << c.method;
  }
}

TEST(HttpRequest, NothingListeningGivesCannotConnectWithHostAndPort) {
  const int port = testsupport::unusedLoopbackPort();
  const Exchange result = get(port);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.error, "cannot connect to 127.0.0.1:" + std::to_string(port));
}

TEST(HttpRequest, UnresolvableHostGivesCannotResolveWithTheName) {
  // A label longer than 63 bytes cannot be put into a DNS query, so the
  // lookup fails here without any packet leaving the machine.
  const std::string host = std::string(64, 'a') + ".invalid";
  std::string body = "stale";
  std::string error;
  EXPECT_FALSE((Http{host, 8090}.request("GET", "/", body, &error)));
  EXPECT_EQ(body, "");
  EXPECT_EQ(error, "cannot resolve " + host);
}

struct KeptOpenCase {
  const char* name;
  std::string answer;  // sent at once; then the connection stays open
  bool ok;
  std::string body;
  std::string error;
};

void PrintTo(const KeptOpenCase& c, std::ostream* out) { *out << c.name; }

class ConnectionKeptOpen : public testing::TestWithParam<KeptOpenCase> {};

TEST_P(ConnectionKeptOpen, EndsAfterTheReceiveTimeoutWithWhatArrived) {
  const KeptOpenCase& c = GetParam();
  LoopbackServer server([answer = c.answer](LoopbackConnection& connection) {
    connection.readRequest();
    connection.send(answer);
    connection.waitForClientClose(90s);
  });
  const Exchange result = get(server.port());
  EXPECT_EQ(result.ok, c.ok);
  EXPECT_EQ(result.body, c.body);
  EXPECT_EQ(result.error, c.error);
  // The 5 s of silence end it, not sooner. A client that waited on would be
  // ended by the 30 s bound on the whole request; half of that tells the two
  // apart however busy the machine is.
  EXPECT_GE(result.seconds, 4.5);
  EXPECT_LT(result.seconds, 15.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionKeptOpen,
    testing::Values(KeptOpenCase{"CompleteAnswer", "HTTP/1.1 200 OK\r\n\r\nall of it", true, "all of it", kUntouched},
                    KeptOpenCase{"Silence", "", false, "", "invalid HTTP response"},
                    KeptOpenCase{"ShortOfItsContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\npart of it",
                                 true, "part of it", kUntouched},
                    KeptOpenCase{"ChunkedWithoutItsLastChunk",
                                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npart\r\n", false, "",
                                 "invalid HTTP response"}),
    [](const testing::TestParamInfo<KeptOpenCase>& row) { return row.param.name; });

struct FramedCase {
  const char* name;
  std::vector<std::string> pieces;  // sent one after the other; then the connection stays open
  bool ok;
  std::string body;
};

void PrintTo(const FramedCase& c, std::ostream* out) { *out << c.name; }

class FramedAnswerOnAnOpenConnection : public testing::TestWithParam<FramedCase> {};

// The server holds the connection for a minute and the client's waits are
// longer still, so nothing but the framing can end the exchange before the
// server does: the test passes only if the server sees the client close.
TEST_P(FramedAnswerOnAnOpenConnection, EndsAsSoonAsTheAnswerIsWhole) {
  constexpr auto kHeld = 60s;
  const FramedCase& c = GetParam();
  std::promise<bool> clientClosedFirst;
  std::future<bool> closedFirst = clientClosedFirst.get_future();
  LoopbackServer server([&](LoopbackConnection& connection) {
    connection.readRequest();
    for (const std::string& piece : c.pieces) connection.send(piece);
    clientClosedFirst.set_value(connection.waitForClientClose(kHeld));
  });
  ondrix::net::ReceiveLimits limits;
  limits.silence = 2 * kHeld;
  limits.total = 2 * kHeld;
  const Exchange result = getWithin(server.port(), limits);
  EXPECT_EQ(result.ok, c.ok) << result.error;
  EXPECT_EQ(result.body, c.body);
  EXPECT_EQ(result.error, c.ok ? kUntouched : "invalid HTTP response");
  EXPECT_TRUE(closedFirst.get()) << "the client waited for the server to close";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramedAnswerOnAnOpenConnection,
    testing::Values(
        FramedCase{"ContentLength", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nall of it"}, true, "all of it"},
        FramedCase{"ContentLengthInPieces", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nall", " of", " it"}, true,
                   "all of it"},
        FramedCase{"ZeroContentLength", {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"}, true, ""},
        FramedCase{"ChunkedWithTrailer",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nall\r\n6\r\n of it\r\n",
                    "0\r\nX-Checksum: 1\r\n\r\n"},
                   true, "all of it"},
        FramedCase{"ChunkedOkInTwoPieces",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\no\r\n", "2\r\nk\n\r\n0\r\n\r\n"}, true,
                   "ok\n"},
        // Nothing that follows could mend it, so there is nothing to wait for.
        FramedCase{"MalformedChunking", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, false, ""}),
    [](const testing::TestParamInfo<FramedCase>& row) { return row.param.name; });

TEST(HttpRequest, IpV6LiteralIsResolvedWithoutBracketsAndSentWithThem) {
  // The IPv4-mapped form reaches the loopback server on 127.0.0.1 over an
  // IPv6 socket.
  LoopbackServer server(sendChunks({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
  std::string body;
  std::string error;
  ASSERT_TRUE((Http{"[::ffff:127.0.0.1]", server.port()}.request("GET", "/", body, &error))) << error;
  EXPECT_EQ(body, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\nHost: [::ffff:127.0.0.1]\r\nConnection: close\r\n\r\n");
}

TEST(HttpRequest, UnreachableIpV6LiteralIsNamedWithItsBrackets) {
  const int port = testsupport::unusedLoopbackPort();
  std::string body;
  std::string error;
  EXPECT_FALSE((Http{"[::ffff:127.0.0.1]", port}.request("GET", "/", body, &error)));
  EXPECT_EQ(error, "cannot connect to [::ffff:127.0.0.1]:" + std::to_string(port));
}

TEST(HttpRequest, DefaultBoundsAreSixtyFourMebibytesAndThirtySeconds) {
  EXPECT_EQ(ondrix::net::kDefaultReceiveLimits.maxBytes, 64u * 1024 * 1024);
  EXPECT_EQ(ondrix::net::kDefaultReceiveLimits.total, 30s);
  EXPECT_EQ(ondrix::net::kDefaultReceiveLimits.silence, 5s);
}

TEST(HttpRequest, EndlessStreamStopsAtTheSizeBoundWithWhatArrived) {
  constexpr std::string_view kHeader = "HTTP/1.1 200 OK\r\n\r\n";
  LoopbackServer server([kHeader](LoopbackConnection& connection) {
    connection.readRequest();
    const std::string block(64 * 1024, 'x');
    connection.send(kHeader);
    while (!connection.stopping() && connection.send(block)) {
    }
  });
  ondrix::net::ReceiveLimits limits;
  limits.maxBytes = 1 << 20;
  const Exchange result = getWithin(server.port(), limits);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body.size(), limits.maxBytes - kHeader.size());
  EXPECT_EQ(result.body.find_first_not_of('x'), std::string::npos);
}

TEST(HttpRequest, TricklingServerStopsAtTheTimeBoundWithWhatArrived) {
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\n\r\n");
    // One byte every 50 ms never lets the 5 s receive time-out pass; the
    // server gives up after 60 s.
    const auto end = Clock::now() + 60s;
    while (!connection.stopping() && Clock::now() < end && connection.send("x")) std::this_thread::sleep_for(50ms);
  });
  // 2 s: the header and the first bytes come at once, and a server thread that
  // a busy machine holds up for a moment still sends them in time.
  ondrix::net::ReceiveLimits limits;
  limits.total = 2s;
  const Exchange result = getWithin(server.port(), limits);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.body.empty());
  EXPECT_EQ(result.body.find_first_not_of('x'), std::string::npos);
  // Not before the bound. A client without it would read on for the
  // server's 60 s; a third of that tells the two apart on any machine.
  EXPECT_GE(result.seconds, 1.95);
  EXPECT_LT(result.seconds, 20.0);
}

TEST(HttpRequest, TimeBoundCutsShortAWaitForTheReceiveTimeout) {
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\n\r\npartial");
    connection.waitForClientClose(120s);
  });
  // The answer comes at once; 2 s leave a busy server time to send it. The
  // receive time-out is long, so that a wait the bound failed to cut short
  // would last a minute: a third of that tells the two apart on any machine.
  ondrix::net::ReceiveLimits limits;
  limits.total = 2s;
  limits.silence = 60s;
  const Exchange result = getWithin(server.port(), limits);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body, "partial");
  EXPECT_LT(result.seconds, 20.0);
}

}  // namespace
