// Check mode as a real process against the test channel server: output byte
// for byte and the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/loopback_server.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

// Each call starts a fresh client process and hands back its output and exit status together. The
// port is a parameter because the tests learn it from their server object at run time.
testsupport::ProcessResult runCheck(int port) {
  return testsupport::runProcess(
      {testsupport::clientPath(), "--check", "--server", "http://127.0.0.1:" + std::to_string(port)}, 30);
}

struct CheckCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string channels;  // the server's list text
  std::string control;   // how the server misbehaves; empty: not at all
  int status;
  std::string out;  // "PORT" stands for the server's port
};

std::string withPort(std::string text, int port) {
  for (std::size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at)) {
    text.replace(at, 4, std::to_string(port));
  }
  return text;
}

// Covers the ways a row counts as online: 1 has "iptv" and an address, 12 has "iptv" alone, 103
// has "dvb" with an address. Row 5 has neither and must be missing from the output, hence three
// channels from four rows.
const std::string kMixedList =
    "1\tOne\t0\t0\tiptv\t{base}/media/1.ts\n"
    "5\tTuner Only\t482\t0\n"
    "12\tTwelve\t0\t1\tiptv\n"
    "103\tHundred Three\t522\t0\tdvb\t{base}/media/103.ts\n";

// The expected statuses form three groups: 0 when at least one channel is online, 2 when the list
// arrives but holds none, 1 when no valid answer arrives. Failure messages are expected on
// standard output too, as the test wants standard error empty in every case.
const std::vector<CheckCase>& checkCases() {
  static const std::vector<CheckCase> cases = {
      {"OnlineChannelsArePaddedToThreeColumnsAndStatusIsZero", kMixedList, "", 0,
       "  1  [NET] One\n"
       " 12  [NET] Twelve\n"
       "103  [NET] Hundred Three\n"
       "3 online channels from 127.0.0.1:PORT\n"},
      {"NamesArePrintedVerbatimEvenWithPercentSigns", "7\t%s%n%d 100%\t0\t0\tiptv\r\n", "", 0,
       "  7  [NET] %s%n%d 100%\n1 online channels from 127.0.0.1:PORT\n"},
      {"StatusCodeIsIgnored", "9\tStill Listed\t0\t0\tiptv\n", R"({"list": {"status": 404}})", 0,
       "  9  [NET] Still Listed\n1 online channels from 127.0.0.1:PORT\n"},
      {"OnlyTunerChannelsGiveStatusTwo", "5\tNews One\t482\t0\n9\tCity Radio\t506\t1\tdvb\t\n", "", 2,
       "0 online channels from 127.0.0.1:PORT\n"},
      {"EmptyListGivesStatusTwo", "", "", 2, "0 online channels from 127.0.0.1:PORT\n"},
      {"BareLineFeedAnswerIsAConnectionFailure", kMixedList, R"({"list": {"mode": "bare-lf"}})", 1,
       "connection failed: invalid HTTP response\n"},
      {"CloseWithoutAnswerIsAConnectionFailure", kMixedList, R"({"list": {"mode": "close"}})", 1,
       "connection failed: invalid HTTP response\n"},
  };
  return cases;
}

// Cases show by name, not as bytes, in the test lists.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckMode : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckMode, PrintsTheListAndExitsWithItsStatus) {
  const CheckCase& c = GetParam();
  testsupport::ChannelServer server(c.channels);
  // Set before the start, so the first request already meets the misbehaviour.
  if (!c.control.empty()) server.setControl(c.control);
  ASSERT_TRUE(server.start());
  const testsupport::ProcessResult result = runCheck(server.port());
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, c.status);
  EXPECT_EQ(result.out, withPort(c.out, server.port()));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(server.countRequests("GET", "/channels.txt?iptv=1"), 1);
  // Together with the count above, this allows one list request and nothing else. It holds for the
  // failing cases too, so a client that retried would fail here.
  EXPECT_EQ(server.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckMode, testing::ValuesIn(checkCases()),
                         [](const testing::TestParamInfo<CheckCase>& row) { return row.param.name; });

// 400 channels, every name ending in Thai (three bytes a character).
struct StreamedList {
  std::string body;
  std::string out;  // check mode's lines, without the summary
};

// Input and expected output grow in the same loop, so their order and names can't drift apart.
// Channel 7 gives a row starting "7", a tab and "Channel 7", and an output line starting "  7
// [NET] Channel 7".
StreamedList streamedList() {
  StreamedList list;
  for (int number = 1; number <= 400; ++number) {
    const std::string name = "Channel " + std::to_string(number) + " \u0e0a\u0e48\u0e2d\u0e07\u0e44\u0e17\u0e22";
    list.body += std::to_string(number) + "\t" + name + "\t0\t0\tiptv\thttp://127.0.0.1/" + std::to_string(number) + ".ts\n";
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%3d", number);
    list.out += std::string(prefix) + "  [NET] " + name + "\n";
  }
  return list;
}

// UTF-8 bytes after a character's first have the top bits 10: of E0 B8 8A, the last two match and
// E0 does not.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

TEST(CheckModeProcess, ChunkedListIsPrintedExactly) {
  const StreamedList list = streamedList();
  // Pieces of 997 bytes, each its own chunk, as a streaming server writes them;
  // lines and characters straddle the chunk boundaries.
  constexpr std::size_t kPiece = 997;
  std::vector<std::string> writes = {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"};
  bool cutInsideACharacter = false;
  for (std::size_t at = 0; at < list.body.size(); at += kPiece) {
    const std::string piece = list.body.substr(at, kPiece);
    char size[32];
    // Chunk sizes are hexadecimal, so a full piece of 997 bytes is announced as "3e5". The first
    // one also carries an extension, ";first", which the client must skip without taking it for
    // part of the size or the text.
    std::snprintf(size, sizeof size, "%zx%s\r\n", piece.size(), at == 0 ? ";first" : "");
    writes.push_back(size + piece + "\r\n");
    // A piece that begins with a continuation byte means the chunk before it ended in
    // mid-character. Offset 0 is left out, as no boundary lies there.
    if (at > 0 && isContinuationByte(list.body[at])) cutInsideACharacter = true;
  }
  // Guards the test's own data: with another piece size or other names, the split character could
  // vanish and the test would still pass.
  ASSERT_TRUE(cutInsideACharacter) << "no chunk boundary falls inside a Thai character";
  // The zero-size chunk ends the body; the header field after it is a trailer, which must not show
  // up in the printed list.
  writes.push_back("0\r\nX-Channel-Count: 400\r\n\r\n");

  // Declared before the server, like the pieces to write, because the handler uses both by
  // reference. A promise takes one value only, so the handler can complete just once.
  std::promise<bool> clientClosedFirst;
  std::future<bool> closedFirst = clientClosedFirst.get_future();
  testsupport::LoopbackServer server([&](testsupport::LoopbackConnection& connection) {
    connection.readRequest();
    for (const std::string& write : writes) connection.send(write);
    // Held open after the last chunk, as a server that keeps connections
    // alive would: the client ends the exchange itself once it falls silent.
    clientClosedFirst.set_value(connection.waitForClientClose(std::chrono::seconds(60)));
  });
  const testsupport::ProcessResult result = runCheck(server.port());
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Compared as a plain condition so that a mismatch prints the start of the output, not all 400
  // lines twice.
  EXPECT_TRUE(result.out == list.out + "400 online channels from 127.0.0.1:" + std::to_string(server.port()) + "\n")
      << "standard output, first 2000 bytes:\n" << result.out.substr(0, 2000);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(closedFirst.get()) << "the client waited for the server to close";
}

TEST(CheckModeProcess, BracketedIpV6ServerIsReachedAndNamedWithItsBrackets) {
  // The IPv4-mapped literal reaches the server on 127.0.0.1 over IPv6.
  testsupport::ChannelServer server("12\tTwelve\t0\t1\tiptv\n");
  ASSERT_TRUE(server.start());
  const std::string port = std::to_string(server.port());
  const testsupport::ProcessResult result = testsupport::runProcess(
      {testsupport::clientPath(), "--check", "--server", "http://[::ffff:127.0.0.1]:" + port + "/"}, 30);
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The summary keeps the brackets but drops the trailing slash given on the command line.
  EXPECT_EQ(result.out, " 12  [NET] Twelve\n1 online channels from [::ffff:127.0.0.1]:" + port + "\n");
  EXPECT_EQ(server.countRequests("GET", "/channels.txt?iptv=1"), 1);
}

TEST(CheckModeProcess, UnreachableServerIsAConnectionFailureWithStatusOne) {
  testsupport::ChannelServer server;
  const int port = server.port();  // never started: held, refusing
  const testsupport::ProcessResult result = runCheck(port);
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, 1);
  // A refused connection names the address and port, unlike the "invalid HTTP response" of a
  // server that accepts and then answers badly; both end with status 1.
  EXPECT_EQ(result.out, "connection failed: cannot connect to 127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
