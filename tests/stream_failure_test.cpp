// Streams that fail under the real client: a stream server that goes away
// during playback and comes back, and a stream that never answers. Evidence:
// the stream servers' request logs and the client's screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::LiveStream;
using testsupport::PpmImage;
using testsupport::waitUntil;

constexpr double kRestartInterval = 3.0;
// A frame or two of the loop and the player's own connect on top of the
// restart interval.
constexpr double kRestartSlack = 1.0;
constexpr double kLiveSeconds = 40;


// A solid red live stream, long enough to outlast the test.
std::string makeLiveMedia(const testsupport::TempDir& dir) {
  const std::string path = dir.file("live.ts");
  std::string error;
  EXPECT_TRUE(testsupport::makeRedStream(path, kLiveSeconds, &error)) << error;
  return path;
}

TEST(StreamFailure, PlaybackResumesWithinOneRestartAfterTheStreamServerComesBack) {
  testsupport::TempDir dir;
  LiveStream live(makeLiveMedia(dir), kLiveSeconds);
  ASSERT_TRUE(live.start());
  ChannelServer server("1\tLive\t0\t0\tiptv\t" + live.url() + "\n");
  ASSERT_TRUE(server.start());

  // The screenshot falls well after the outage and the resumption below.
  const std::string shot = dir.file("shot.ppm");
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", server.url(), "--screenshot", shot, "--screenshot-after", "25"}));
  ASSERT_TRUE(waitUntil([&] { return live.requestTimes().size() == 1; }, 30)) << client.process().err();
  std::this_thread::sleep_for(3s);  // playing

  live.stop();
  std::this_thread::sleep_for(10s);
  const int port = live.port();
  ASSERT_TRUE(live.start());
  ASSERT_EQ(live.port(), port);
  const double back = testsupport::monotonicSeconds();

  ASSERT_TRUE(waitUntil([&] { return live.requestTimes().size() >= 2; }, kRestartInterval + 5))
      << "no request after the stream server came back";
  const std::vector<double> requests = live.requestTimes();
  EXPECT_EQ(requests.size(), 2u) << "one load of the stream after the outage";
  EXPECT_LE(requests[1] - back, kRestartInterval + kRestartSlack);
  std::printf("stream reloaded %.2f s after the stream server came back\n", requests[1] - back);

  ASSERT_TRUE(client.waitForExit(60));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>{1}) << "the restart asks the server nothing";
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  EXPECT_TRUE(isRed(image.at(640, 360))) << "the stream plays again";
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
  // Start-up, two seconds of loop and shutdown; nothing waits for the stream.
  EXPECT_LT(result.seconds, 15);
  EXPECT_GE(server.countRequests("GET", "/media/red.ts"), 1);
  PpmImage image;
  EXPECT_TRUE(testsupport::readPpm(shot, image));
  EXPECT_EQ(testsupport::sanitizerReport(result.err), "");
}

}  // namespace
