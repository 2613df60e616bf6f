// The HTTP exchange over scripted system calls: each row says what every
// receive gives (bytes, an interruption, a time-out, the peer's close) and
// when time passes, on the script's own clock. Short reads, interruptions,
// time-outs and both bounds, with no socket, no thread, no signal, no wait.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/response.h"
#include "support/scripted_socket.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedSocket;
using testsupport::Step;
using testsupport::script::closed;
using testsupport::script::pause;
using testsupport::script::timeout;

constexpr const char* kUntouched = "left from before";
constexpr const char* kInvalid = "invalid HTTP response";

struct Exchange {
  bool ok = false;
  std::string body = "stale";
  std::string error = kUntouched;
};

Exchange get(ScriptedSocket& calls, const ondrix::net::ReceiveLimits& limits = ondrix::net::kDefaultReceiveLimits) {
  Exchange result;
  result.ok = ondrix::net::request(Http{"127.0.0.1", 8090}, "GET", "/channels.txt?iptv=1", result.body,
                                   &result.error, limits, calls);
  return result;
}

std::string allByteValues() {
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

struct ScriptCase {
  const char* name;
  std::vector<Step> receives;
  bool ok;
  std::string body;                  // expected; empty on failure
  std::chrono::milliseconds elapsed;  // on the script's clock when the request returns
  std::size_t unplayed;              // items the client rightly never asked for
};

const std::vector<ScriptCase>& scriptCases() {
  const std::string header = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  static const std::vector<ScriptCase> cases = {
      // Answers that end with the peer's close.
      {"NotFoundStillReturnsItsBody", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", closed}, true, "nope",
       0ms, 0},
      {"ServerErrorStillReturnsItsBody", {"HTTP/1.1 500 Oops\r\n\r\nbroken", closed}, true, "broken", 0ms, 0},
      {"HeaderBlockWithoutBodyGivesEmptyBody", {"HTTP/1.1 200 OK\r\nX-A: b\r\n\r\n", closed}, true, "", 0ms, 0},
      {"BareLineFeedsAreNoHeaderBlock", {"HTTP/1.1 200 OK\nX-A: b\n\nbody", closed}, false, "", 0ms, 0},
      {"CloseWithoutDataIsInvalid", {closed}, false, "", 0ms, 0},
      {"ShorterThanTheTerminatorIsInvalid", {"\r\n\r", closed}, false, "", 0ms, 0},
      {"TerminatorSplitAcrossReadsIsFound", {"HTTP/1.1 200 OK\r\nX-A: b\r", "\n\r", "\nbody", closed}, true, "body", 0ms,
       0},
      {"OnlyTheFirstTerminatorEndsTheHeader", {header + "first\r\n\r\nsecond", closed}, true, "first\r\n\r\nsecond", 0ms,
       0},
      {"BodyKeepsZeroBytesAndEveryByteValue", {header + allByteValues(), closed}, true, allByteValues(), 0ms, 0},
      {"ChunkedBodyIsDecoded", {chunked + "4\r\nabcd\r\n0\r\n\r\n", closed}, true, "abcd", 0ms, 0},
      // The switch answer as a streaming server writes it: "ok" in two pieces.
      {"OkWrittenInTwoChunksIsOk",
       {"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n1\r\no\r\n", "2\r\nk\n\r\n", "0\r\n\r\n", closed}, true,
       "ok\n", 0ms, 0},
      {"ChunkFramingSplitAcrossReadsIsDecoded",
       {chunked + "1", "0;x=y\r", "\n0123456789abcdef\r", "\n0\r\nX: 1\r\n", "\r\n", closed}, true, "0123456789abcdef",
       0ms, 0},
      {"MalformedChunkSizeIsInvalid", {chunked + "zz\r\nabc\r\n0\r\n\r\n", closed}, false, "", 0ms, 0},
      {"ChunkSizePastWhatArrivedIsInvalid", {chunked + "20\r\nshort\r\n", closed}, false, "", 0ms, 0},
      {"ChunkWithoutItsCrlfIsInvalid", {chunked + "2\r\nokX\r\n0\r\n\r\n", closed}, false, "", 0ms, 0},
      {"ChunksWithoutTheLastChunkAreInvalid", {chunked + "2\r\nok\r\n", closed}, false, "", 0ms, 0},
      {"ChunkSizeBeyondSixtyFourBitsIsInvalid", {chunked + "100000000000000002\r\nok\r\n0\r\n\r\n", closed}, false, "",
       0ms, 0},
      // Content-Length is not read: the body is whatever arrives before the
      // close, past the declared length or short of it.
      {"BytesPastContentLengthAreTheBodyToo",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n", closed}, true, "okHTTP/1.1 200 OK\r\n", 0ms,
       0},
      // A length counted in characters, not in UTF-8 bytes (16 of 24 here).
      {"LengthInCharactersIsNoCut",
       {"HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n1\t\u0e0a\u0e48\u0e2d\u0e07\t0\t0\tiptv\n", closed}, true,
       "1\t\u0e0a\u0e48\u0e2d\u0e07\t0\t0\tiptv\n", 0ms, 0},
      {"ShortOfContentLengthGivesWhatArrived", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", "ial", closed},
       true, "partial", 0ms, 0},

      // A server that keeps the connection open: 5 s of silence end the
      // answer, with everything that arrived, whatever its header declares.
      {"CompleteAnswerThenSilence", {header + "all of it", timeout}, true, "all of it", 5s, 0},
      {"ContentLengthOnAnOpenConnection", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nall of it", timeout}, true,
       "all of it", 5s, 0},
      {"ContentLengthInPiecesOnAnOpenConnection",
       {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nall", " of", " it", timeout}, true, "all of it", 5s, 0},
      {"ZeroContentLengthOnAnOpenConnection", {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", timeout}, true, "",
       5s, 0},
      {"ChunkedWithTrailerOnAnOpenConnection",
       {chunked + "3\r\nall\r\n6\r\n of it\r\n", "0\r\nX-Checksum: 1\r\n\r\n", timeout}, true, "all of it", 5s, 0},
      {"MalformedChunkingOnAnOpenConnection", {chunked + "zz\r\n", timeout}, false, "", 5s, 0},
      {"SilenceFromTheStart", {timeout}, false, "", 5s, 0},
      {"ShortOfItsContentLengthThenSilence", {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\npart of it", timeout}, true,
       "part of it", 5s, 0},
      {"ChunkedWithoutItsLastChunkThenSilence", {chunked + "4\r\npart\r\n", timeout}, false, "", 5s, 0},
      {"PauseShorterThanTheTimeoutIsWaitedOut", {header + "first", pause(4999ms), " second", closed}, true,
       "first second", 4999ms, 0},
      {"PauseAsLongAsTheTimeoutEndsIt", {header + "first", pause(5000ms), " second", closed}, true, "first", 5s, 2},

      // A receive cut short by a signal is no answer from the server: the
      // wait goes on and the answer arrives whole.
      {"InterruptedInTheHeader",
       {"HTTP/1.1 200 OK\r\nContent-", EINTR, "Type: text/plain\r\n\r\n1\tOne\t0\t0\tiptv\n", closed}, true,
       "1\tOne\t0\t0\tiptv\n", 0ms, 0},
      {"InterruptedInTheBody", {header + "1\tOne\t0\t0\tiptv\n", EINTR, "2\tTwo\t0\t0\tiptv\n", closed}, true,
       "1\tOne\t0\t0\tiptv\n2\tTwo\t0\t0\tiptv\n", 0ms, 0},
      {"InterruptedInTheTerminatorThenSilence", {"HTTP/1.1 200 OK\r\n\r", EINTR, "\n", timeout}, true, "", 5s, 0},
      {"InterruptedAgainAndAgain",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", EINTR, EINTR, EINTR, "o", EINTR, "k", timeout}, true, "ok", 5s,
       0},
      {"InterruptedDuringAPause", {header + "first", pause(3s), EINTR, pause(1s), " second", closed}, true,
       "first second", 4s, 0},
      // Any other failed receive ends the answer where it stands.
      {"ResetEndsItWithWhatArrived", {header + "part", ECONNRESET, " lost", closed}, true, "part", 0ms, 2},
  };
  return cases;
}

// Cases show by name, not as bytes, in the test lists.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class ScriptedExchange : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedExchange, GivesBodyOrInvalidResponseAtTheRightMoment) {
  const ScriptCase& c = GetParam();
  ScriptedSocket calls(c.receives);
  const Exchange result = get(calls);
  EXPECT_EQ(result.ok, c.ok);
  EXPECT_EQ(result.body, c.body);
  EXPECT_EQ(result.error, c.ok ? kUntouched : kInvalid);
  EXPECT_EQ(calls.elapsed(), c.elapsed);
  EXPECT_EQ(calls.unplayed(), c.unplayed);
  EXPECT_FALSE(calls.readPastTheScript);
  EXPECT_EQ(calls.sent, "GET /channels.txt?iptv=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_FALSE(calls.timeouts.empty());
  EXPECT_EQ(calls.timeouts.front(), 5000) << "the receive time-out is set before the first receive";
  EXPECT_EQ(calls.closedCount, calls.opened);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptedExchange, testing::ValuesIn(scriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& row) { return row.param.name; });

TEST(ScriptedBounds, EndlessStreamStopsAtTheSizeBoundWithWhatArrived) {
  const std::string header = "HTTP/1.1 200 OK\r\n\r\n";
  std::vector<Step> receives{header};
  // Twice what the bound lets in, then the close the client must not reach.
  for (int block = 0; block < 32; ++block) receives.emplace_back(std::string(64 * 1024, 'x'));
  receives.push_back(closed);
  ScriptedSocket calls(receives);
  ondrix::net::ReceiveLimits limits;
  limits.maxBytes = 1 << 20;
  const Exchange result = get(calls, limits);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body, std::string(limits.maxBytes - header.size(), 'x'));
  EXPECT_GT(calls.unplayed(), 15u);
  EXPECT_FALSE(calls.readPastTheScript);
}

// The bounds every request of the client gets: 64 MiB and 30 s in all.
TEST(ScriptedBounds, DefaultSizeBoundIsSixtyFourMebibytes) {
  const std::string header = "HTTP/1.1 200 OK\r\n\r\n";
  std::vector<Step> receives{header};
  for (int block = 0; block < 65; ++block) receives.emplace_back(std::string(1 << 20, 'x'));
  receives.push_back(closed);
  ScriptedSocket calls(receives);
  const Exchange result = get(calls);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body.size(), (64u << 20) - header.size());
  EXPECT_FALSE(calls.readPastTheScript);
}

// A server that trickles bytes never lets the 5 s receive time-out pass; the
// total bound ends the request, and the last wait is what was left of it.
struct TrickleCase {
  const char* name;
  std::chrono::milliseconds total;  // 0: the client's default bound
  std::chrono::milliseconds every;  // between two bytes
  std::size_t bytes;                // that arrive before the bound
  std::chrono::milliseconds elapsed;
  int lastWait;  // milliseconds
};

TEST(ScriptedBounds, TricklingServerStopsAtTheTimeBoundWithWhatArrived) {
  const TrickleCase cases[] = {
      // The bytes of the first 1.98 s; the wait for the next is cut at 2 s.
      {"two seconds, a byte every 30 ms", 2000ms, 30ms, 66, 2000ms, 20},
      // The byte due at 30 s falls on the bound: the wait for it is cut there.
      {"the default, a byte a second", 0ms, 1000ms, 29, 30000ms, 1000},
  };
  for (const TrickleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> receives{"HTTP/1.1 200 OK\r\n\r\n"};
    for (std::size_t byte = 0; byte < 2 * c.bytes + 10; ++byte) {
      receives.push_back(pause(c.every));
      receives.emplace_back("x");
    }
    receives.push_back(closed);
    ScriptedSocket calls(receives);
    ondrix::net::ReceiveLimits limits = ondrix::net::kDefaultReceiveLimits;
    if (c.total > 0ms) limits.total = c.total;
    const Exchange result = get(calls, limits);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, std::string(c.bytes, 'x'));
    EXPECT_EQ(calls.elapsed(), c.elapsed);
    EXPECT_EQ(calls.timeouts.back(), c.lastWait);
  }
}

TEST(ScriptedBounds, TimeBoundCutsShortAWaitForTheReceiveTimeout) {
  ScriptedSocket calls({"HTTP/1.1 200 OK\r\n\r\npartial", timeout});
  ondrix::net::ReceiveLimits limits;
  limits.total = 2s;
  limits.silence = 60s;
  const Exchange result = get(calls, limits);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body, "partial");
  EXPECT_EQ(calls.timeouts, (std::vector<int>{60000, 2000}));
  EXPECT_EQ(calls.elapsed(), 2s);
}

struct ConnectCase {
  const char* name;
  int addresses;              // what the host resolves to
  std::vector<int> connects;  // each connect's result in turn: 0 or an error
  int settles;                // the outcome of an interrupted connect
  int sendError;
  std::string error;          // empty: the request succeeds
  int opened;
  int awaited;                // interrupted connects waited out
};

void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class ScriptedConnect : public testing::TestWithParam<ConnectCase> {};

TEST_P(ScriptedConnect, ConnectsOrNamesWhatFailed) {
  const ConnectCase& c = GetParam();
  ScriptedSocket calls({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", closed});
  calls.addresses = c.addresses;
  calls.connects = c.connects;
  calls.connectSettles = c.settles;
  calls.sendError = c.sendError;
  const Exchange result = get(calls);
  EXPECT_EQ(result.ok, c.error.empty());
  EXPECT_EQ(result.body, c.error.empty() ? "ok" : "");
  EXPECT_EQ(result.error, c.error.empty() ? kUntouched : c.error);
  EXPECT_EQ(calls.opened, c.opened);
  EXPECT_EQ(calls.awaitedConnects, c.awaited);
  EXPECT_EQ(calls.closedCount, calls.opened) << "every socket opened is closed";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScriptedConnect,
    testing::Values(
        ConnectCase{"FirstAddressAccepts", 2, {0}, 0, 0, "", 1, 0},
        // A signal during the connect: the attempt goes on and is waited out.
        ConnectCase{"InterruptedConnectIsWaitedOut", 1, {EINTR}, 0, 0, "", 1, 1},
        ConnectCase{"InterruptedConnectThatFailsTriesTheNextAddress", 2, {EINTR, 0}, ECONNREFUSED, 0, "", 2, 1},
        ConnectCase{"InterruptedConnectThatFailsEverywhere", 1, {EINTR}, ETIMEDOUT, 0,
                    "cannot connect to 127.0.0.1:8090", 1, 1},
        ConnectCase{"RefusedAddressGivesWayToTheNext", 2, {ECONNREFUSED, 0}, 0, 0, "", 2, 0},
        ConnectCase{"EveryAddressRefuses", 3, {ECONNREFUSED, ENETUNREACH, ECONNREFUSED}, 0, 0,
                    "cannot connect to 127.0.0.1:8090", 3, 0},
        ConnectCase{"NameThatDoesNotResolve", 0, {}, 0, 0, "cannot resolve 127.0.0.1", 0, 0},
        ConnectCase{"FailedSendNamesTheError", 1, {0}, 0, EPIPE, "socket error " + std::to_string(EPIPE), 1, 0}),
    [](const testing::TestParamInfo<ConnectCase>& row) { return row.param.name; });

}  // namespace
