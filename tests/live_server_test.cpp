// The channel server's live mode (tools/demo-server --live): a late joiner
// gets the stream from the current live position, cut at a TS packet boundary
// rather than at a key frame, and no faster than real time. Positions are
// stream times read from the file's own clock references (PCR); the server
// logs the byte each connection starts at with the clock reading it was
// computed from, so the checks compare the server's own actions with each
// other and hold on a loaded machine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "net/socket.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/loopback_socket.h"
#include "support/media.h"
#include "support/process.h"
#include "support/ts_timeline.h"

namespace {

using testsupport::ChannelServer;
using testsupport::LiveJoin;
using testsupport::TsTimeline;
using testsupport::monotonicSeconds;

constexpr const char* kMedia = "live-red.ts";
constexpr std::size_t kPacket = 188;
constexpr double kDeadline = testsupport::kPollSeconds;
constexpr double kSlack = 0.05;  // rounding to packets and to the log's microseconds; a GOP is 2 s

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One player of the live stream on a raw socket: what arrived and when.
struct Joiner {
  ondrix::net::Socket socket;
  std::string head;
  std::string body;
  bool headDone = false;
  std::vector<std::pair<double, std::size_t>> receipts;  // monotonic time, body size then

  bool open(int port) {
    ondrix::net::ConnectOutcome outcome;
    socket = ondrix::net::connectTcp("127.0.0.1", std::to_string(port), outcome);
    return socket.valid() && testsupport::sendAll(socket, std::string("GET /media/") + kMedia +
                                                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // Reads what is there now; false once the server closed.
  bool poll() {
    if (!testsupport::readable(socket, std::chrono::milliseconds(5))) return true;
    char buffer[65536];
    const std::ptrdiff_t got = ondrix::net::receiveOnce(socket, buffer, sizeof buffer);
    if (got <= 0) return false;
    const double now = monotonicSeconds();
    if (!headDone) {
      head.append(buffer, static_cast<std::size_t>(got));
      const auto end = head.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      body = head.substr(end + 4);
      head.resize(end + 4);
      headDone = true;
    } else {
      body.append(buffer, static_cast<std::size_t>(got));
    }
    receipts.emplace_back(now, body.size());
    return true;
  }
};

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = readFile(testsupport::testMedia(kMedia));
    testsupport::addMedia(server, kMedia);
    server.setExtraArgs({"--live"});
    ASSERT_TRUE(server.start());
  }

  std::string file;
  ChannelServer server;
};

// The joined stream is the file from `start` on, across the loop's end.
void expectFileFrom(const std::string& file, std::uint64_t start, const std::string& body) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] != file[(start + i) % file.size()]) ++wrong;
  EXPECT_EQ(wrong, 0u) << "bytes differing from the file from byte " << start;
}

// Every delivery covers no more stream time than has passed since the
// server read the live position: the stream never runs ahead of real time.
void expectNotAhead(const TsTimeline& timeline, const LiveJoin& start, const Joiner& joiner) {
  const double from = timeline.at(start.byte);
  for (const auto& [when, size] : joiner.receipts) {
    const double streamed = timeline.at(start.byte + size) - from;
    EXPECT_LE(streamed, when - start.seconds + kSlack) << "at " << size << " bytes";
  }
}

struct JoinCase {
  const char* name;
  double lead;  // stream seconds the first player has received when the second connects
};

std::ostream& operator<<(std::ostream& out, const JoinCase& row) { return out << row.name; }

class LateJoin : public LiveServerTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(LateJoin, StartsAtTheLivePacketAndKeepsRealTime) {
  const std::optional<TsTimeline> read = TsTimeline::read(testsupport::testMedia(kMedia));
  ASSERT_TRUE(read) << "no clock references in " << kMedia;
  const TsTimeline& timeline = *read;
  ASSERT_GT(timeline.duration(), 20.0) << "the live test file should hold about 30 s";
  const double lead = GetParam().lead;

  Joiner first;
  Joiner late;
  ASSERT_TRUE(first.open(server.port()));
  const double deadline = monotonicSeconds() + kDeadline;
  std::vector<LiveJoin> starts;
  // Event: the server has placed the first player, and that player has been
  // sent `lead` seconds of stream since.
  while (monotonicSeconds() < deadline) {
    ASSERT_TRUE(first.poll()) << "the live stream ended";
    if (starts.empty()) starts = server.liveJoins();
    if (!starts.empty() && timeline.at(starts[0].byte + first.body.size()) - timeline.at(starts[0].byte) >= lead)
      break;
  }
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_TRUE(late.open(server.port()));
  // Event: the late player has been sent one second of stream.
  while (monotonicSeconds() < deadline) {
    ASSERT_TRUE(first.poll());
    ASSERT_TRUE(late.poll());
    if (starts.size() < 2) starts = server.liveJoins();
    if (starts.size() == 2 && timeline.at(starts[1].byte + late.body.size()) - timeline.at(starts[1].byte) >= 1.0)
      break;
  }
  ASSERT_EQ(starts.size(), 2u);
  ASSERT_GE(late.body.size(), kPacket);

  for (const Joiner* joiner : {&first, &late}) {
    EXPECT_NE(joiner->head.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(joiner->head.find("Content-Length"), std::string::npos) << "a live stream has no length";
  }
  // Cut at a packet boundary, and the file's bytes from there.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(starts[i].byte % kPacket, 0u);
    EXPECT_LT(starts[i].byte, file.size());
  }
  EXPECT_EQ(static_cast<unsigned char>(late.body[0]), 0x47);
  expectFileFrom(file, starts[0].byte, first.body);
  expectFileFrom(file, starts[1].byte, late.body);

  // The late start is where the live clock stood when the server placed the
  // player, to a packet: the stream time between the two starts equals the
  // time between them (modulo the loop). A server cutting at key frames would
  // be off by up to a GOP (2 s).
  const double streamGap =
      std::fmod(timeline.at(starts[1].byte) - timeline.at(starts[0].byte) + timeline.duration(), timeline.duration());
  const double clockGap = std::fmod(starts[1].seconds - starts[0].seconds, timeline.duration());
  EXPECT_NEAR(streamGap, clockGap, kSlack) << "stream time between the starts against the server's clock";
  EXPECT_GE(clockGap, lead - kSlack) << "the second player connected after the first had " << lead << " s";

  expectNotAhead(timeline, starts[0], first);
  expectNotAhead(timeline, starts[1], late);
}

INSTANTIATE_TEST_SUITE_P(LiveServer, LateJoin,
                         ::testing::Values(JoinCase{"RightAfter", 0.0}, JoinCase{"WithinTheGop", 0.7},
                                           JoinCase{"PastAKeyFrame", 2.3}),
                         [](const ::testing::TestParamInfo<JoinCase>& row) { return std::string(row.param.name); });

// Without the switch a media file is served as before: whole, from its first
// byte, with its length, and no live start is logged.
TEST(LiveServerOff, ServesTheWholeFileFromItsStart) {
  const std::string file = readFile(testsupport::testMedia(kMedia));
  ChannelServer server;
  testsupport::addMedia(server, kMedia);
  ASSERT_TRUE(server.start());
  Joiner joiner;
  ASSERT_TRUE(joiner.open(server.port()));
  const double deadline = monotonicSeconds() + kDeadline;
  while (monotonicSeconds() < deadline && joiner.poll()) {
  }
  EXPECT_NE(joiner.head.find("Content-Length: " + std::to_string(file.size())), std::string::npos);
  EXPECT_EQ(joiner.body, file);
  EXPECT_TRUE(server.liveJoins().empty());
}

}  // namespace
