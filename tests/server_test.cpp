// The channel server that the demo and the tests share (tools/demo-server):
// its protocol answers, its refusals, its confinement to the media folder and
// the misbehaviour switches, checked byte for byte over raw loopback sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/loopback_socket.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

using testsupport::ChannelServer;
using testsupport::monotonicSeconds;

// The tests send hand-built HTTP requests to a running ChannelServer and compare what comes back.
// The fixture fills the media folder and starts the server; get builds a request, rawExchange
// sends it on a new connection and collects the bytes and how the connection ended, and
// plainAnswer, bodyOf and statusLineOf help to compare them. Misbehaviour is switched on through
// setControl, whose JSON names the kind of request (list, play or media) and must be set before
// the request it should affect. The lifecycle tests at the end manage their servers themselves,
// because starting and stopping is what they check.
constexpr std::string_view kChannels =
    "5\tNews One\t482\t0\n"
    "9\tCity Radio\t506\t1\tdvb\t\n"
    "21\tWorld Music\t0\t1\tiptv\t{base}/media/music.ts\n"
    "30\tFilm Channel\t0\t0\tiptv\t\n";

// When closed and reset are both false, reading ended for another reason: the time-out, the byte
// limit, or no connection at all.
struct RawAnswer {
  std::string bytes;
  bool closed = false;  // the server closed the connection (end of file)
  bool reset = false;   // the server reset the connection
  double seconds = 0;   // from sending the request to the end of reading
};

// A TCP connection to 127.0.0.1:port; empty when nothing accepts it.
ondrix::net::Socket connectLoopback(int port) {
  // connectTcp demands an outcome, but callers here only ask whether the socket is valid.
  ondrix::net::ConnectOutcome outcome;
  return ondrix::net::connectTcp("127.0.0.1", std::to_string(port), outcome);
}

// Sends `request` as it is and reads until the server closes or resets the
// connection, `maxBytes` have come, or `timeout` seconds pass without data.
RawAnswer rawExchange(int port, std::string_view request, double timeout = 5, size_t maxBytes = 64 << 20) {
  // The time-out applies to each read, not to the whole exchange, so a server that trickles bytes
  // can keep this going far longer than `timeout`. The byte limit is tested before each read, so
  // the result may exceed it by up to one buffer less a byte. A failed connection is recorded as a
  // test failure and yields an empty answer; the caller carries on.
  RawAnswer answer;
  ondrix::net::Socket socket = connectLoopback(port);
  if (!socket.valid()) {
    ADD_FAILURE() << "cannot connect to port " << port;
    return answer;
  }
  // The receive time-out is in whole milliseconds: 0.5 s becomes 500.
  ondrix::net::setReceiveTimeout(socket, static_cast<int>(timeout * 1000));
  double start = monotonicSeconds();
  testsupport::sendAll(socket, request);
  char buffer[65536];
  while (answer.bytes.size() < maxBytes) {
    const std::ptrdiff_t n = ondrix::net::receiveOnce(socket, buffer, sizeof buffer);
    if (n > 0) {
      answer.bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    answer.closed = n == 0;
    // errno is meaningful only after a failed receive, hence the test of n first, and it must be
    // read before another call can overwrite it. A time-out also arrives here with n < 0 but
    // leaves reset false.
    answer.reset = n < 0 && errno == ECONNRESET;
    break;
  }
  answer.seconds = monotonicSeconds() - start;
  return answer;
}

// The target goes in unescaped and unnormalised, so paths with dots or percent codes reach the
// server exactly as a test wrote them. Connection: close matters because rawExchange reads until
// the end of the connection.
std::string get(std::string_view method, std::string_view target) {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Header order and spelling are part of the expectation, since answers are compared whole. The
// length counts bytes: the body "ok\n" gives Content-Length: 3.
std::string plainAnswer(std::string_view statusLine, std::string_view body) {
  return std::string(statusLine) + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Returns an empty string both for an empty body and for an answer whose header never ended; tests
// that must tell these apart look at the raw bytes as well.
std::string bodyOf(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Without a line end, find gives npos and the whole answer is returned, so a malformed answer
// shows up in full in the failure message.
std::string statusLineOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The stream is a temporary, so the file is flushed and closed when this returns and the server
// can read it complete.
void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a new fixture object and with it a new server, so channels, switches and the
// request log don't carry over between tests.
class ChannelServerTest : public ::testing::Test {
 protected:
  // The secret lies beside the media folder, not in it, and link.ts inside the folder points to
  // it: one target for paths that climb out and one for links that lead out. A failed start ends
  // the set-up fatally, and the test body is then skipped.
  void SetUp() override {
    writeFile(server.mediaDir() + "/music.ts", kMedia);
    writeFile(server.dir() + "/secret.txt", "secret outside the media folder");
    std::filesystem::create_symlink(server.dir() + "/secret.txt", server.mediaDir() + "/link.ts");
    ASSERT_TRUE(server.start());
  }

  // The list as the server sends it, with the 6 characters of {base} replaced by the server's
  // address. Only the first occurrence is replaced, which is enough because kChannels holds one.
  std::string listed() const {
    std::string text(kChannels);
    text.replace(text.find("{base}"), 6, server.url());
    return text;
  }

  // The length is given because the data contains a zero byte: 1 + 5 + 1 + 5 + 1 = 13. The zero
  // and \xff prove that media is passed on as bytes, not as text.
  static constexpr std::string_view kMedia = std::string_view("\x47media\0bytes\xff", 13);
  ChannelServer server{kChannels};
};

TEST_F(ChannelServerTest, ProtocolRequestsGetTheirExactAnswersAndTheConnectionCloses) {
  struct Case {
    std::string request;
    std::string answer;
  };
  const std::string media(kMedia);
  // HEAD must give this very head, with the length of the file, yet no body after it.
  const std::string mediaHead = "HTTP/1.1 200 OK\r\nContent-Type: video/MP2T\r\nContent-Length: 13\r\nConnection: close\r\n\r\n";
  // An unknown index is echoed as the text that was sent, so "x" comes back unchanged and a
  // missing index leaves a blank before the line end. The .bak case shows that a path must match
  // whole, not just by its beginning.
  const Case cases[] = {
      {get("GET", "/channels.txt?iptv=1"), plainAnswer("HTTP/1.1 200 OK", listed())},
      {get("POST", "/play?index=21"), plainAnswer("HTTP/1.1 200 OK", "ok\n")},
      {get("POST", "/play?index=5"), plainAnswer("HTTP/1.1 200 OK", "ok\n")},  // tuner entries switch too
      {get("POST", "/play?index=4"), plainAnswer("HTTP/1.1 404 Not Found", "unknown channel 4\n")},
      {get("POST", "/play?index=x"), plainAnswer("HTTP/1.1 404 Not Found", "unknown channel x\n")},
      {get("POST", "/play"), plainAnswer("HTTP/1.1 404 Not Found", "unknown channel \n")},
      {get("GET", "/"), plainAnswer("HTTP/1.1 404 Not Found", "not found\n")},
      {get("GET", "/channels.txt.bak"), plainAnswer("HTTP/1.1 404 Not Found", "not found\n")},
      {get("GET", "/play?index=21"), plainAnswer("HTTP/1.1 405 Method Not Allowed", "use POST\n")},
      {get("POST", "/channels.txt?iptv=1"), plainAnswer("HTTP/1.1 405 Method Not Allowed", "use GET\n")},
      {get("GET", "/media/music.ts"), mediaHead + media},
      {get("HEAD", "/media/music.ts"), mediaHead},
      {get("GET", "/media/none.ts"), plainAnswer("HTTP/1.1 404 Not Found", "not found\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const RawAnswer answer = rawExchange(server.port(), c.request);
    EXPECT_EQ(answer.bytes, c.answer);
    EXPECT_TRUE(answer.closed);
  }
}

TEST_F(ChannelServerTest, PathsOutsideTheMediaFolderAreForbidden) {
  // Dots and slashes come plain and percent-encoded in either case, so a check made before
  // decoding would miss some. /media/./music.ts is refused although it would lead to a file inside
  // the folder: dot segments are not resolved first.
  const char* targets[] = {
      "/media/../channels.txt",      "/media/%2e%2e/channels.txt", "/media/%2E%2E%2Fsecret.txt",
      "/media/..%2fsecret.txt",      "/media//etc/passwd",         "/media/%2fetc%2fpasswd",
      "/media/link.ts",  // a symbolic link that points outside the folder
      "/media/./music.ts",           "/media/sub/../../secret.txt",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    const RawAnswer answer = rawExchange(server.port(), get("GET", target));
    EXPECT_EQ(answer.bytes, plainAnswer("HTTP/1.1 403 Forbidden", "forbidden\n"));
  }
}

TEST_F(ChannelServerTest, BadRequestsGetAClientErrorAndTheServerKeepsServing) {
  struct Case {
    std::string request;
    std::string statusLine;
  };
  // The TLS bytes need their explicit length of 11 because of the zeros among them. An unknown
  // method on a known path gives 405 rather than 400, since the request line itself is well
  // formed.
  const Case cases[] = {
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /channels.txt?iptv=1\r\n\r\n", "HTTP/1.1 400 Bad Request"},  // no version
      {"GET  /channels.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},  // two blanks
      {"GET /channels.txt HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {std::string("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11), "HTTP/1.1 400 Bad Request"},  // TLS hello
      {get("GET", "http://127.0.0.1/channels.txt"), "HTTP/1.1 400 Bad Request"},
      {get("GET", "/media/%ff%fe"), "HTTP/1.1 400 Bad Request"},
      {get("BREW", "/channels.txt?iptv=1"), "HTTP/1.1 405 Method Not Allowed"},
      {get("DELETE", "/media/music.ts"), "HTTP/1.1 405 Method Not Allowed"},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters, or the path of 20000 letters would flood the failure message.
    SCOPED_TRACE(c.request.substr(0, 60));
    const RawAnswer bad = rawExchange(server.port(), c.request);
    EXPECT_EQ(statusLineOf(bad.bytes), c.statusLine);
    EXPECT_NE(bad.bytes.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_TRUE(bad.closed);
    // A valid request after each bad one shows which case, if any, stopped the server from
    // answering.
    EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=21")).bytes), "ok\n");
  }
  EXPECT_TRUE(server.running());
}

TEST_F(ChannelServerTest, EveryRequestIsLoggedAsMethodAndTargetWithItsArrivalTime) {
  const std::string sent[] = {get("GET", "/channels.txt?iptv=1"), get("POST", "/play?index=30"),
                              get("GET", "/media/music.ts")};
  // Each pair brackets one exchange. This works because rawExchange returns only once reading has
  // ended, so the request must have arrived between the two readings.
  double before[3], after[3];
  for (int i = 0; i < 3; ++i) {
    before[i] = monotonicSeconds();
    rawExchange(server.port(), sent[i]);
    after[i] = monotonicSeconds();
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /channels.txt?iptv=1");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /play?index=30");
  EXPECT_EQ(requests[2].method + " " + requests[2].target, "GET /media/music.ts");
  // The time is taken on the clock of the tests while the exchange went on.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(requests[i].seconds, before[i]) << i;
    EXPECT_LE(requests[i].seconds, after[i]) << i;
  }
  // The target is matched by its beginning: "/play?index=" finds "/play?index=30". Comparing
  // doubles exactly is right here, as both sides come from the same logged time.
  EXPECT_EQ(server.requestTimes("POST", "/play?index="), std::vector<double>{requests[1].seconds});
  EXPECT_EQ(server.countRequests("POST", "/play?index="), 1);
  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChannelServerTest, ChangedChannelsAndControlApplyToTheNextRequest) {
  // The list is changed while the server runs. Both uses must follow: the new text is listed, 77
  // can be played, and 21, known until now, is refused.
  server.setChannels("77\tLate\t0\t0\tiptv\t\n");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("GET", "/channels.txt?iptv=1")).bytes), "77\tLate\t0\t0\tiptv\t\n");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=77")).bytes), "ok\n");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=21")).bytes), "unknown channel 21\n");
  server.setControl(R"({"play": {"body": "busy"}})");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=77")).bytes), "busy");
}

TEST_F(ChannelServerTest, AnswerBodyAndStatusSwitchesAreSentAsGiven) {
  struct Case {
    std::string control;
    std::string request;
    std::string answer;
  };
  // These are raw strings, so \n inside a body is a JSON escape that the server turns into one
  // newline. The case with status 500 asks for the unknown index 4 and still gets "ok": the switch
  // overrides the lookup. A status without a body leaves the usual list in place. The hex body
  // 6f6b00ff stands for the bytes o, k, 0 and 0xff.
  const Case cases[] = {
      {R"({"play": {"body": "OK"}})", get("POST", "/play?index=21"), plainAnswer("HTTP/1.1 200 OK", "OK")},
      {R"({"play": {"body": "o"}})", get("POST", "/play?index=21"), plainAnswer("HTTP/1.1 200 OK", "o")},
      {R"({"play": {"body": "\n"}})", get("POST", "/play?index=21"), plainAnswer("HTTP/1.1 200 OK", "\n")},
      {R"({"play": {"body": ""}})", get("POST", "/play?index=21"), plainAnswer("HTTP/1.1 200 OK", "")},
      {R"({"play": {"body": "okay"}})", get("POST", "/play?index=21"), plainAnswer("HTTP/1.1 200 OK", "okay")},
      {R"({"play": {"body": "ok", "status": 500}})", get("POST", "/play?index=4"),
       plainAnswer("HTTP/1.1 500 Internal Server Error", "ok")},
      {R"({"play": {"body_hex": "6f6b00ff"}})", get("POST", "/play?index=21"),
       plainAnswer("HTTP/1.1 200 OK", std::string("ok\0\xff", 4))},
      {R"({"list": {"status": 500}})", get("GET", "/channels.txt?iptv=1"),
       plainAnswer("HTTP/1.1 500 Internal Server Error", listed())},
      {R"({"list": {"status": 404, "body": "nope"}})", get("GET", "/channels.txt?iptv=1"),
       plainAnswer("HTTP/1.1 404 Not Found", "nope")},
      {R"({"list": {"mode": "bare-lf", "body": "x"}})", get("GET", "/channels.txt?iptv=1"),
       "HTTP/1.1 200 OK\nContent-Type: text/plain; charset=utf-8\nContent-Length: 1\nConnection: close\n\nx"},
      // Four characters, twelve bytes.
      {R"({"list": {"mode": "length-in-characters", "body": "ช่อง"}})", get("GET", "/channels.txt?iptv=1"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 4\r\nConnection: close\r\n\r\nช่อง"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    server.setControl(c.control);
    // Reading goes on until the connection ends and ignores Content-Length, so the answer that
    // announces 4 but carries 12 bytes is still received in full.
    EXPECT_EQ(rawExchange(server.port(), c.request).bytes, c.answer);
  }
}

TEST_F(ChannelServerTest, CountLimitsASwitchToTheNextRequests) {
  // Only play requests use up the count. The list request in between leaves it alone, so the
  // second play still gets "OK" and the third falls back to "ok\n".
  server.setControl(R"({"play": {"body": "OK", "count": 2}})");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=21")).bytes), "OK");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("GET", "/channels.txt?iptv=1")).bytes), listed());
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=21")).bytes), "OK");
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=21")).bytes), "ok\n");
}

TEST_F(ChannelServerTest, ConnectionBreakingModesBreakTheConnectionAsNamed) {
  const std::string list = get("GET", "/channels.txt?iptv=1");

  server.setControl(R"({"list": {"mode": "close"}})");
  RawAnswer answer = rawExchange(server.port(), list);
  // Nothing but an orderly end of file, as opposed to the resets below.
  EXPECT_EQ(answer.bytes, "");
  EXPECT_TRUE(answer.closed);

  server.setControl(R"({"list": {"mode": "reset-header"}})");
  answer = rawExchange(server.port(), list);
  EXPECT_TRUE(answer.reset);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The status line has arrived, but the blank line that ends the header must be absent.
  EXPECT_EQ(answer.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(answer.bytes.find("\r\n\r\n"), std::string::npos);

  server.setControl(R"({"list": {"mode": "reset-body"}})");
  answer = rawExchange(server.port(), list);
  EXPECT_TRUE(answer.reset);
  const std::string body = bodyOf(answer.bytes);
  // The cut has to fall inside the body: something of the list, not all of it, and what came must
  // be its true beginning.
  EXPECT_FALSE(body.empty());
  EXPECT_LT(body.size(), listed().size());
  EXPECT_EQ(listed().rfind(body, 0), 0u);

  server.setControl(R"({"list": {"mode": "garbage", "bytes": 5000}})");
  answer = rawExchange(server.port(), list);
  EXPECT_EQ(answer.bytes.size(), 5000u);
  // Random-looking bytes would prove little if they began like a valid answer.
  EXPECT_NE(answer.bytes.rfind("HTTP/", 0), 0u);
  EXPECT_TRUE(answer.closed);
}

TEST_F(ChannelServerTest, StallingModesHoldTheConnectionUntilTheirLimit) {
  const std::string list = get("GET", "/channels.txt?iptv=1");

  // The limit of 1 s is well below the 5 s read time-out of rawExchange, so it is the server that
  // ends the wait, which closed confirms. The bound of 0.9 s leaves room for timer tolerance.
  server.setControl(R"({"list": {"mode": "silent", "limit": 1}})");
  RawAnswer answer = rawExchange(server.port(), list);
  EXPECT_EQ(answer.bytes, "");
  EXPECT_TRUE(answer.closed);
  EXPECT_GE(answer.seconds, 0.9);

  server.setControl(R"({"list": {"mode": "keep-open", "limit": 1}})");
  answer = rawExchange(server.port(), list);
  // The answer is complete; what is tested is the time the connection stays open after it.
  EXPECT_EQ(bodyOf(answer.bytes), listed());
  EXPECT_GE(answer.seconds, 0.9);

  // A byte every 0.3 s for 3 s: the first few bytes of the status line. The
  // server waits a full interval after each byte, so at most 10 fit (at 0,
  // 0.3, ..., 2.7 s); fewer when it is slow to wake, but a second byte as long
  // as it is not 2.7 s late.
  server.setControl(R"({"list": {"mode": "trickle", "interval": 0.3, "limit": 3}})");
  answer = rawExchange(server.port(), list);
  EXPECT_GE(answer.bytes.size(), 2u);
  EXPECT_LE(answer.bytes.size(), 10u);
  // The roles are swapped here: the received bytes must be a beginning of the status line. At 15
  // characters it is longer than the 10 bytes that can arrive, so the comparison can't run out of
  // text.
  EXPECT_EQ(std::string("HTTP/1.1 200 OK").rfind(answer.bytes, 0), 0u);
  EXPECT_TRUE(answer.closed);
  EXPECT_GE(answer.seconds, 2.9);

  // For a list, stall_after counts from the first byte of the answer, header included, so 10 bytes
  // end right after the first digit of the status. For media it counts body bytes.
  server.setControl(R"({"list": {"mode": "stall", "stall_after": 10, "limit": 1}})");
  answer = rawExchange(server.port(), list);
  EXPECT_EQ(answer.bytes, "HTTP/1.1 2");
  EXPECT_GE(answer.seconds, 0.9);
}

TEST_F(ChannelServerTest, EndlessModesSendWithoutEndUntilTheClientLeaves) {
  // 8 MiB, passed as the byte limit because these answers would otherwise never let rawExchange
  // finish. Its socket is closed on return, which is how the client leaves.
  constexpr size_t kEnough = 8 << 20;
  server.setControl(R"({"list": {"mode": "endless"}})");
  RawAnswer answer = rawExchange(server.port(), get("GET", "/channels.txt?iptv=1"), 5, kEnough);
  EXPECT_GE(answer.bytes.size(), kEnough);
  // An announced length would give the answer an end, so the header must not contain one. The body
  // still starts with the genuine list.
  EXPECT_EQ(answer.bytes.find("Content-Length"), std::string::npos);
  EXPECT_EQ(bodyOf(answer.bytes).rfind(listed(), 0), 0u);

  server.setControl(R"({"list": {"mode": "endless-header"}})");
  answer = rawExchange(server.port(), get("GET", "/channels.txt?iptv=1"), 5, kEnough);
  EXPECT_GE(answer.bytes.size(), kEnough);
  // The blank line never comes, so a client waiting for the end of the header would read forever.
  EXPECT_EQ(answer.bytes.find("\r\n\r\n"), std::string::npos);

  // The server is still free for others once the clients above went away.
  EXPECT_EQ(bodyOf(rawExchange(server.port(), get("POST", "/play?index=21")).bytes), "ok\n");
}

TEST_F(ChannelServerTest, GeneratedListsHaveTheNamedShape) {
  // Splits at newlines and drops them. A final newline adds no empty line, and a last line without
  // one is kept: "a\nb\n" and "a\nb" both give a and b.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  // Takes the second tab-separated field. In "5\tNews One\t482" the tabs stand at 1 and 10, so 10
  // - 1 - 1 = 8 characters are taken from position 2.
  auto nameOf = [](const std::string& line) {
    size_t a = line.find('\t');
    return line.substr(a + 1, line.find('\t', a + 1) - a - 1);
  };
  const std::string list = get("GET", "/channels.txt?iptv=1");

  server.setControl(R"({"list": {"mode": "huge-list"}})");
  auto huge = lines(bodyOf(rawExchange(server.port(), list).bytes));
  // Fatal on a mismatch, because back() on an empty vector would be undefined.
  ASSERT_EQ(huge.size(), 100000u);
  EXPECT_EQ(huge.back(), "100000\tChannel 100000\t0\t0\tiptv\t" + server.url() + "/media/stream.ts");

  // {base} is filled in for the url of a switch too, as the check of each line shows.
  server.setControl(R"({"list": {"mode": "long-names", "url": "{base}/media/music.ts"}})");
  const auto longNames = lines(bodyOf(rawExchange(server.port(), list).bytes));
  ASSERT_EQ(longNames.size(), 3u);
  for (const auto& line : longNames) {
    EXPECT_EQ(nameOf(line).size(), 300u);
    EXPECT_NE(line.find(server.url() + "/media/music.ts"), std::string::npos);
  }

  server.setControl(R"({"list": {"mode": "invalid-utf8"}})");
  // The byte 0xff can't occur anywhere in valid UTF-8, so finding it is proof enough.
  EXPECT_NE(bodyOf(rawExchange(server.port(), list).bytes).find('\xff'), std::string::npos);

  server.setControl(R"({"list": {"mode": "format-names"}})");
  const std::string formats = bodyOf(rawExchange(server.port(), list).bytes);
  // Names that would act as conversions if a client passed them to a printf-style function as the
  // format.
  EXPECT_NE(formats.find("%n%n"), std::string::npos);
  EXPECT_NE(formats.find("%s%s"), std::string::npos);

  server.setControl(R"({"list": {"mode": "odd-whitespace"}})");
  const std::string odd = bodyOf(rawExchange(server.port(), list).bytes);
  EXPECT_NE(odd.find("\r\r\n"), std::string::npos);
  EXPECT_NE(odd.find("\t\t\t\n"), std::string::npos);
}

TEST_F(ChannelServerTest, MediaSwitchesDelayAndStallTheStream) {
  server.setControl(R"({"media": {"delay": 1}})");
  RawAnswer answer = rawExchange(server.port(), get("GET", "/media/music.ts"));
  // A delay only postpones the stream; all 13 bytes must still come.
  EXPECT_EQ(bodyOf(answer.bytes), std::string(kMedia));
  EXPECT_GE(answer.seconds, 0.9);

  server.setControl(R"({"media": {"stall_after": 4, "limit": 1}})");
  answer = rawExchange(server.port(), get("GET", "/media/music.ts"));
  // The header is sent whole and the stream stops after 4 body bytes, \x47med.
  EXPECT_EQ(bodyOf(answer.bytes), std::string(kMedia).substr(0, 4));
  EXPECT_GE(answer.seconds, 0.9);
}

TEST_F(ChannelServerTest, ASilentClientDoesNotBlockOthers) {
  // Connected, but never sends its request: the server waits for it on a
  // thread of its own (up to its 10 s head time-out) while it answers
  // everyone else at once.
  const ondrix::net::Socket silent = connectLoopback(server.port());
  ASSERT_TRUE(silent.valid());
  // A second connection is tied up as well. The server would hold it for 60 s, but the client
  // gives up after 0.5 s without data, so closed stays false.
  server.setControl(R"({"media": {"stall_after": 0, "limit": 60}})");
  const RawAnswer stalled = rawExchange(server.port(), get("GET", "/media/music.ts"), 0.5);
  EXPECT_FALSE(stalled.closed);
  const RawAnswer answer = rawExchange(server.port(), get("POST", "/play?index=21"), 30);
  EXPECT_EQ(bodyOf(answer.bytes), "ok\n");
  // The silent connection is still open and unanswered: the answer above did
  // not wait for the server to give up on it, as a server that serves one
  // connection at a time would have had to.
  char byte;
  // MSG_DONTWAIT returns at once: -1 with EAGAIN while the connection is open and quiet, 0 if the
  // server had closed it.
  const ssize_t got = recv(silent.get(), &byte, 1, MSG_DONTWAIT);
  // Saved first, since the checks that follow may change errno.
  const int error = errno;
  EXPECT_EQ(got, -1);
  EXPECT_TRUE(error == EAGAIN || error == EWOULDBLOCK) << std::strerror(error);
}

// The port is fixed when the object is constructed, before any start, so a client can be given the
// address of a server that is not up yet.
TEST(ChannelServerLifecycle, ServerCanComeUpLaterAndAgainOnItsHeldPort) {
  ChannelServer server("1\tOne\t0\t0\tiptv\t\n");
  const int port = server.port();
  ASSERT_GT(port, 0);
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(port));
  // While the server is down, connections are refused and no other server
  // (here one that asks for address reuse) can take the port.
  const auto expectDownAndHeld = [&](const char* when) {
    EXPECT_FALSE(connectLoopback(port).valid()) << when;
    EXPECT_FALSE(testsupport::listenOnLoopback(port).valid()) << when << ": another socket took the port";
  };
  expectDownAndHeld("before the first start");
  // Two rounds, because the port has to be held again after a stop, not just before the first
  // start.
  for (const char* stopped : {"after the first stop", "after the second stop"}) {
    ASSERT_TRUE(server.start());
    EXPECT_EQ(bodyOf(rawExchange(port, get("POST", "/play?index=1")).bytes), "ok\n");
    server.stop();
    EXPECT_FALSE(server.running());
    expectDownAndHeld(stopped);
  }
  EXPECT_EQ(server.countRequests("POST", "/play?index=1"), 2);  // the log outlives a restart
}

TEST(ChannelServerLifecycle, ServerEndsWhenItsParentEnds) {
  // A test run that is killed must leave no server behind: the shell that
  // starts the server here ends as soon as the server listens, as a killed
  // test would.
  testsupport::TempDir dir;
  const std::string server = testsupport::sourceDir() + "/tools/demo-server";
  // After the script, sh takes the server path as $0 and the output file as $1. $$ is the shell's
  // own process, passed as the parent to watch, and $! is the server's, printed for the test. The
  // loop keeps the shell alive until the server listens; ending sooner would test a start without
  // a parent. The server writes to the file, so it doesn't hold the shell's output open.
  const auto shell = testsupport::runProcess(
      {"sh", "-c",
       "\"$0\" --port 0 --parent-pid $$ >\"$1\" 2>&1 & echo $!; "
       "while ! grep -q '^listening on' \"$1\"; do sleep 0.05; done",
       server, dir.file("server.out")},
      30);
  ASSERT_EQ(shell.exitCode, 0);
  // atoi stops at the newline that echo adds after the number.
  const std::string stat = "/proc/" + std::to_string(std::atoi(shell.out.c_str())) + "/stat";
  // The third field of the stat file is the process state. A file that is gone makes the reads
  // fail, and Z is a process that has ended but was not yet collected by its parent; both count as
  // not alive.
  auto alive = [&] {
    std::ifstream f(stat);
    std::string pid, name, state;
    return f >> pid >> name >> state && state != "Z";
  };
  // The server looks for its parent every 0.5 s.
  double deadline = monotonicSeconds() + 30;
  while (alive() && monotonicSeconds() < deadline) usleep(50000);
  // The loop also ends at its deadline of 30 s, so the state is asked once more here.
  EXPECT_FALSE(alive());
}

}  // namespace
