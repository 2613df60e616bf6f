// Streams that fail under the real client: a stream server that goes away
// during playback and comes back, and a stream that never answers. Evidence:
// the stream servers' request logs, the client's own connect log, its window
// and its screenshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/connect_log.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/window_pixels.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::LiveStream;
using testsupport::PpmImage;
using testsupport::waitUntil;

constexpr double kRestartInterval = 3.0;
// The frames before the loop notices and the player's own start of the load
// come on top of the restart interval: hundredths of a second when the
// machine is idle. Half an interval leaves a busy machine room and still
// tells a load on time from one that missed a restart.
constexpr double kRestartSlack = 1.5;
constexpr double kLiveSeconds = 40;

// A solid red live stream, long enough to outlast the test.
std::string makeLiveMedia(const testsupport::TempDir& dir) {
  const std::string path = dir.file("live.ts");
  std::string error;
  EXPECT_TRUE(testsupport::makeRedStream(path, kLiveSeconds, &error)) << error;
  return path;
}

// The client's connects to `port` after `since`, in order.
std::vector<testsupport::ConnectAttempt> attemptsSince(const testsupport::ConnectLog& log, int port, double since) {
  std::vector<testsupport::ConnectAttempt> later;
  for (const testsupport::ConnectAttempt& attempt : log.attempts(port))
    if (attempt.seconds > since) later.push_back(attempt);
  return later;
}

TEST(StreamFailure, PlaybackResumesWithinOneRestartAfterTheStreamServerComesBack) {
  testsupport::TempDir dir;
  LiveStream live(makeLiveMedia(dir), kLiveSeconds);
  ASSERT_TRUE(live.start());
  ChannelServer server("1\tLive\t0\t0\tiptv\t" + live.url() + "\n");
  ASSERT_TRUE(server.start());

  testsupport::ConnectLog connects;
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", server.url()}, connects.env()));
  ASSERT_TRUE(client.waitForWindow());
  testsupport::WindowPixels window(client.windowId());
  ASSERT_EQ(window.error(), "");
  const auto pictureShown = [&] {
    testsupport::Rgb centre;
    return window.at(640, 360, centre) && isRed(centre);
  };
  // The picture comes from the stream: it is asked for first.
  ASSERT_TRUE(waitUntil([&] { return !live.requestTimes().empty() && pictureShown(); }, 30))
      << "the live stream plays; client stderr:\n" << client.process().err();
  ASSERT_EQ(live.requestTimes().size(), 1u);

  // The outage: the picture goes, and it lasts until the client has tried
  // the stream again twice and been refused, so that it is restarting the
  // stream every 3 s when the server comes back.
  const double stopped = testsupport::monotonicSeconds();
  live.stop();
  EXPECT_TRUE(waitUntil([&] { return !pictureShown(); }, 30)) << "the picture goes with the stream";
  ASSERT_TRUE(waitUntil([&] { return attemptsSince(connects, live.port(), stopped).size() >= 2; }, 30))
      << "the client tries the stream again";
  const int port = live.port();
  ASSERT_TRUE(live.start());
  ASSERT_EQ(live.port(), port);
  const double back = testsupport::monotonicSeconds();

  ASSERT_TRUE(waitUntil([&] { return live.requestTimes().size() >= 2; }, kRestartInterval + 30))
      << "no request after the stream server came back";
  const std::vector<double> requests = live.requestTimes();
  EXPECT_EQ(requests.size(), 2u) << "one load of the stream after the outage";
  EXPECT_LE(requests[1] - back, kRestartInterval + kRestartSlack);
  // The load that reached the server came one restart interval after the
  // last refused one, as the client's own connects show.
  const std::vector<testsupport::ConnectAttempt> tries = attemptsSince(connects, port, stopped);
  std::size_t reached = 0;
  while (reached < tries.size() && tries[reached].seconds <= requests[1]) ++reached;
  std::string triedAt;
  for (std::size_t i = 0; i < reached; ++i) triedAt += " " + std::to_string(tries[i].seconds - stopped).substr(0, 5);
  std::printf("stream reloaded %.2f s after the stream server came back; tries at%s s after it stopped\n",
              requests[1] - back, triedAt.c_str());
  ASSERT_GE(reached, 3u) << "two refused tries and the one that reached the server";
  const double lastInterval = tries[reached - 1].seconds - tries[reached - 2].seconds;
  EXPECT_GT(lastInterval, kRestartInterval - 1.0);
  EXPECT_LT(lastInterval, kRestartInterval + kRestartSlack);

  EXPECT_TRUE(waitUntil(pictureShown, 30)) << "the stream plays again";
  client.process().terminate();
  ASSERT_TRUE(client.waitForExit(60));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>{1}) << "the restart asks the server nothing";
  EXPECT_EQ(testsupport::sanitizerReport(client.process().result().err), "");
}

TEST(StreamFailure, ScreenshotIsTakenOnTimeWhileTheStreamNeverAnswers) {
  ChannelServer server(testsupport::iptvChannel(1, "Silent", "red.ts"));
  testsupport::addMedia(server, "red.ts");
  server.setControl(R"({"media": {"mode": "silent", "limit": 120}})");
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  const std::string shot = dir.file("shot.ppm");

  const testsupport::ProcessResult result = testsupport::runProcess(
      {testsupport::clientPath(), "--server", server.url(), "--screenshot", shot, "--screenshot-after", "2"}, 120);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Start-up, two seconds of loop and shutdown: a few seconds. A run that
  // waited for the stream would last until mpv's 60 s network time-out (the
  // server stays silent for 120 s); half of that tells the two apart on any
  // machine.
  EXPECT_LT(result.seconds, 30);
  EXPECT_GE(server.countRequests("GET", "/media/red.ts"), 1);
  PpmImage image;
  EXPECT_TRUE(testsupport::readPpm(shot, image));
  EXPECT_EQ(testsupport::sanitizerReport(result.err), "");
}

}  // namespace
