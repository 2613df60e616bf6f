// The stream taps against servers that misbehave, on real sockets: a tap the
// server drops or answers with an error waits 3 s, then 6 s, before it asks
// again (the gaps between the connections the server saw, which a busy
// machine can only widen); a stream that is not MPEG-TS, or a file of known
// length, is asked for once and then left alone; a tap that a slow server
// feeds keeps everything it is sent. A tap the test no longer follows
// closes its connection, and a cancel libmpv sends after a stream's close
// does no harm.
#include <gtest/gtest.h>
#include <mpv/stream_cb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fast_zap/stream_taps.h"
#include "fast_zap/tap_http.h"
#include "net/socket.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/loopback_server.h"
#include "support/media.h"
#include "support/multicast_sender.h"
#include "support/process.h"

namespace {

using testsupport::LoopbackConnection;
using testsupport::LoopbackServer;

// When each connection came, on the clock of monotonicSeconds().
class Arrivals {
 public:
  void add() {
    const std::lock_guard lock(mutex_);
    times_.push_back(testsupport::monotonicSeconds());
  }
  std::vector<double> times() const {
    const std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<double> times_;
};

std::string address(const LoopbackServer& server) {
  return "http://127.0.0.1:" + std::to_string(server.port()) + "/live.ts";
}

// What a tap does with a server that misbehaves in one way: asks again
// later (a failure), or asks once and leaves it (a stream it cannot serve).
struct MisbehavingServer {
  const char* name;
  std::function<void(LoopbackConnection&)> answer;
  bool askedAgain;
};

TEST(StreamTaps, ATapThatFailsWaitsThreeThenSixSecondsAndOneThatCannotServeAsksOnce) {
  const std::string noise(ondrix::kTapProbeBytes + 64 * 1024, 'n');
  const MisbehavingServer cases[] = {
      {"drops the connection after the request", [](LoopbackConnection& c) { c.readRequest(); }, true},
      {"not found",
       [](LoopbackConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
         c.waitForClientClose(std::chrono::seconds(5));
       },
       true},
      {"a header that never ends",
       [](LoopbackConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 200 OK\r\n" + std::string(ondrix::TapAnswer::kMaxHeaderBytes + 10, 'x'));
         c.waitForClientClose(std::chrono::seconds(5));
       },
       true},
      // Streams a tap cannot serve: left to the load itself for ten minutes.
      {"a file of known length",
       [](LoopbackConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(188 * 100, '\x47'));
         c.waitForClientClose(std::chrono::seconds(10));
       },
       false},
      {"a live stream that is not MPEG-TS",
       [&](LoopbackConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
         c.send(noise);
         c.waitForClientClose(std::chrono::seconds(10));
       },
       false},
      // As Icecast's audio comes: 80 KiB, then a pause far longer than the
      // test. The tap does not wait for a MiB of it.
      {"a slow live stream that is not MPEG-TS",
       [&](LoopbackConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
         c.send(std::string_view(noise).substr(0, 80 * 1024));
         c.waitForClientClose(std::chrono::seconds(60));
       },
       false},
  };
  for (const MisbehavingServer& c : cases) {
    SCOPED_TRACE(c.name);
    Arrivals arrivals;
    LoopbackServer server([&](LoopbackConnection& connection) {
      arrivals.add();
      c.answer(connection);
    });
    ondrix::StreamTaps taps;
    taps.follow({address(server)});
    const auto figures = [&] { return taps.figures(address(server)); };
    if (c.askedAgain) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return arrivals.times().size() >= 3; }, 60))
          << "the tap did not ask again";
      const std::vector<double> times = arrivals.times();
      EXPECT_GE(times[1] - times[0], 3.0);
      EXPECT_GE(times[2] - times[1], 6.0);
      EXPECT_FALSE(figures().servable);
      continue;
    }
    // The tap closes its connection once it has seen enough, and stays
    // closed: a failure would come back within 3 s.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return arrivals.times().size() == 1 && !figures().open && figures().attempts == 1; }, 60));
    const double closedAt = testsupport::monotonicSeconds();
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::monotonicSeconds() - closedAt >= 4.0; }, 10));
    EXPECT_EQ(arrivals.times().size(), 1u);
    EXPECT_EQ(figures().attempts, 1);
  }
}

// A server that sends a live TS slowly, in pieces cut anywhere: the tap
// holds every byte of it and finds its key frames and tables; unfollowed,
// it closes the connection.
TEST(StreamTaps, ASlowServerIsReadWholeAndAnUnfollowedTapCloses) {
  std::ifstream file(testsupport::testMedia("live-red.ts"), std::ios::binary);
  std::string stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_GT(stream.size(), 188u * 1500);
  stream.resize(std::min<std::size_t>(stream.size(), 1500 * 188));
  std::atomic<bool> closed{false};
  LoopbackServer server([&](LoopbackConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n");
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
      if (!c.send(std::string_view(stream).substr(at, 1000))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closed = c.waitForClientClose(std::chrono::seconds(60));
  });
  ondrix::StreamTaps taps;
  taps.follow({address(server)});
  ASSERT_TRUE(testsupport::waitUntil([&] { return taps.figures(address(server)).received == stream.size(); }, 60))
      << "received " << taps.figures(address(server)).received << " of " << stream.size();
  const ondrix::StreamTaps::Figures figures = taps.figures(address(server));
  EXPECT_TRUE(figures.open);
  EXPECT_TRUE(figures.servable);
  EXPECT_GE(figures.keyFrames, 1u);
  EXPECT_EQ(figures.attempts, 1);

  taps.follow({});
  EXPECT_TRUE(testsupport::waitUntil([&] { return closed.load(); }, 60)) << "the tap kept its connection";
}

// libmpv 0.35 frees a stream's cancel hook only after calling its close, so
// an abort of the core in between (a load replaced, a stop) calls cancel on
// a stream already closed. The callbacks are driven here in that order; the
// sanitizer build sees any use of what close freed.
TEST(StreamTaps, ACancelAfterTheStreamsCloseIsHarmless) {
  std::ifstream file(testsupport::testMedia("live-red.ts"), std::ios::binary);
  std::string stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  stream.resize(std::min<std::size_t>(stream.size(), 1500 * 188));
  LoopbackServer server([&](LoopbackConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n");
    c.send(stream);
    c.waitForClientClose(std::chrono::seconds(60));
  });
  ondrix::StreamTaps taps;
  taps.follow({address(server)});
  ASSERT_TRUE(testsupport::waitUntil([&] { return taps.figures(address(server)).servable; }, 60));
  for (int load = 0; load < 2; ++load) {
    std::string target = taps.memoryTarget(address(server));
    ASSERT_FALSE(target.empty());
    mpv_stream_cb_info info{};
    ASSERT_EQ(ondrix::StreamTaps::opener()(&taps, target.data(), &info), 0);
    char bytes[188];
    EXPECT_EQ(info.read_fn(info.cookie, bytes, sizeof bytes), 188) << "load " << load;
    EXPECT_EQ(taps.figures(address(server)).readers, 1);
    info.close_fn(info.cookie);
    EXPECT_EQ(taps.figures(address(server)).readers, 0);
    info.cancel_fn(info.cookie);
  }
  EXPECT_TRUE(taps.figures(address(server)).open) << "the tap goes on serving after both";
}

// With a budget, a tap's stream is measured and a stream past the budget is
// let go: the first channel is tapped alone until its rate is known (a
// stream sent as fast as loopback carries it, far past 1 Mbit/s however busy
// the machine), then closed as too big, and the second, counted at the
// rate known, is never asked for.
TEST(StreamTaps, WithABudgetAStreamPastItIsMeasuredAndLetGoAndTheNextNotAskedFor) {
  std::ifstream file(testsupport::testMedia("live-red.ts"), std::ios::binary);
  const std::string stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(stream.empty());
  std::atomic<bool> closed{false};
  std::atomic<std::uint64_t> sent{0};
  LoopbackServer big([&](LoopbackConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n");
    while (c.send(stream)) sent += stream.size();
    closed = true;
  });
  Arrivals asked;
  LoopbackServer next([&](LoopbackConnection& c) {
    asked.add();
    c.waitForClientClose(std::chrono::seconds(60));
  });
  const std::string nextAddress = "http://127.0.0.1:" + std::to_string(next.port()) + "/next.ts";
  ondrix::StreamTaps taps(12, 1e6);
  taps.follow({address(big), nextAddress});
  ASSERT_TRUE(testsupport::waitUntil([&] { return closed.load(); }, 60))
      << "the tap kept a stream past its budget; sent " << sent.load();
  EXPECT_GT(sent.load(), 250'000u) << "closed before two seconds of it at 1 Mbit/s could have come";
  EXPECT_TRUE(asked.times().empty()) << "the next channel does not fit the budget at the rate measured";
  EXPECT_EQ(taps.figures(nextAddress).attempts, 0);
}

// The first load of a run waits for the first channel's tap while it opens:
// until the stream's tables have come (it can then serve), or the tap has
// found the stream is not one it serves; an address not followed is not
// waited for.
TEST(StreamTaps, AwaitOpenedEndsOnceTheTapCanServeOrCannot) {
  std::ifstream file(testsupport::testMedia("live-red.ts"), std::ios::binary);
  const std::string stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  LoopbackServer ts([&](LoopbackConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n");
    c.send(stream);
    c.waitForClientClose(std::chrono::seconds(60));
  });
  LoopbackServer audio([&](LoopbackConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(80 * 1024, 'n'));
    c.waitForClientClose(std::chrono::seconds(60));
  });
  const std::string audioAddress = "http://127.0.0.1:" + std::to_string(audio.port()) + "/radio";
  ondrix::StreamTaps taps;
  taps.follow({address(ts), audioAddress});
  EXPECT_TRUE(taps.awaitOpened(address(ts), 60));
  EXPECT_FALSE(taps.memoryTarget(address(ts)).empty());
  EXPECT_FALSE(taps.awaitOpened(audioAddress, 60));
  EXPECT_FALSE(taps.awaitOpened("http://127.0.0.1:9/not-followed.ts", 60));
}

// A server that streams at most four answers at once and turns the next away
// with 503: the taps learn it and keep one connection free, so that the
// shown player's own load of a channel without a tap finds its way in, and
// the taps turned away do not ask again while the limit holds.
TEST(StreamTaps, AServerThatLimitsItsStreamsKeepsOneFreeForTheShownPlayer) {
  testsupport::ChannelServer server;
  testsupport::addMedia(server, "live-red.ts");
  server.setExtraArgs({"--live", "--max-streams", "4"});
  ASSERT_TRUE(server.start());
  std::vector<std::string> addresses;
  for (int i = 1; i <= 6; ++i) addresses.push_back(server.url() + "/media/live-red.ts?tap=" + std::to_string(i));
  ondrix::StreamTaps taps;
  taps.follow(addresses);
  const auto open = [&] {
    int count = 0;
    for (const std::string& address : addresses) count += taps.figures(address).open ? 1 : 0;
    return count;
  };
  // A player's load, as the shown one makes it: answered 200 once a
  // connection is free.
  const auto playerGets = [&] {
    ondrix::net::ConnectOutcome outcome{};
    ondrix::net::Socket socket = ondrix::net::connectTcp("127.0.0.1", std::to_string(server.port()), outcome);
    if (!socket.valid()) return false;
    ondrix::net::setReceiveTimeout(socket, 10'000);
    if (ondrix::net::sendOnce(socket, "GET /media/live-red.ts?player HTTP/1.1\r\nHost: x\r\n\r\n") <= 0) return false;
    char head[32] = {};
    const std::ptrdiff_t got = ondrix::net::receiveOnce(socket, head, sizeof head - 1);
    const std::string_view status(head, got > 0 ? static_cast<std::size_t>(got) : 0);
    return status.starts_with("HTTP/") && status.find(" 200 ") != std::string_view::npos;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.countRequests("GET", "/media/") >= 6; }, 60))
      << "the taps did not all ask";
  EXPECT_TRUE(testsupport::waitUntil([&] { return open() == 3 && playerGets(); }, 60))
      << "open taps: " << open() << "; the player's load found no connection free";
  // Turned away, a tap would come back after 3 s: it does not while the
  // limit holds (the test's own loads aside).
  const int asked = server.countRequests("GET", "/media/live-red.ts?tap=");
  const double since = testsupport::monotonicSeconds();
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::monotonicSeconds() - since >= 7.0; }, 10));
  EXPECT_EQ(server.countRequests("GET", "/media/live-red.ts?tap="), asked);
  EXPECT_EQ(open(), 3);
}

// A multicast channel, as IPTV head ends send one: the tap joins the group
// and holds the stream with its key frames and tables, ready to serve a
// load, while another member of the group (the player's own socket, when it
// plays the address itself) still gets every datagram.
TEST(StreamTaps, AMulticastGroupIsJoinedAndHeldBesideAnotherMember) {
  if (const std::string reason = testsupport::multicastUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  testsupport::MulticastSender sender("239.255.41.7", testsupport::testMedia("live-red.ts"), 1'000'000);
  ASSERT_TRUE(sender.start());
  ondrix::net::Socket other = ondrix::net::joinMulticast("239.255.41.7", std::to_string(sender.port()), "127.0.0.1");
  ASSERT_TRUE(other.valid());
  ondrix::StreamTaps taps;
  taps.follow({sender.url()});
  ASSERT_TRUE(testsupport::waitUntil([&] { return taps.figures(sender.url()).servable; }, 60))
      << "received " << taps.figures(sender.url()).received << " of " << sender.sent();
  const ondrix::StreamTaps::Figures figures = taps.figures(sender.url());
  EXPECT_TRUE(figures.open);
  EXPECT_GE(figures.keyFrames, 1u);
  EXPECT_EQ(figures.attempts, 1);
  EXPECT_FALSE(taps.memoryTarget(sender.url()).empty());
  char datagram[2048];
  std::ptrdiff_t got = ondrix::net::kNothingYet;
  EXPECT_TRUE(testsupport::waitUntil([&] {
    got = ondrix::net::receiveNow(other, datagram, sizeof datagram);
    return got > 0;
  }, 60)) << "the other member got nothing";
  EXPECT_EQ(got, 7 * 188);
}

}  // namespace
