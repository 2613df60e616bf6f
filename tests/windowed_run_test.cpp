// The real client against the test channel server without key presses:
// start-up, screenshots, the retry and restart timers, closing, and the
// start-up failure without a display.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/connect_log.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::isBlue;
using testsupport::PpmImage;
using testsupport::Rgb;
using testsupport::switchRequests;
using testsupport::waitUntil;

// A picture is on screen about 0.1 s (at worst 0.35 s) after the start-up
// load on an idle machine; a capture 3 s into the loop leaves a busy one ten
// times that, while the 4 s test streams, loaded just before the loop starts,
// still play.
constexpr const char* kPictureShownAfter = "3";

// Runs the client to its end; the screenshot, if any, goes to `shot`.
testsupport::ProcessResult runClient(const std::vector<std::string>& args) {
  std::vector<std::string> argv{testsupport::clientPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProcess(argv, 60);
}

class WindowedRun : public testing::Test {
 protected:
  // The first online channel is red, behind a tuner entry and before a second
  // channel, so the start-up switch must pick number 7.
  void SetUp() override {
    for (const char* media : {"red.ts", "red-blue.ts", "av.ts"}) testsupport::addMedia(server, media);
    server.setChannels("1\tTuner\t482\t0\n" + testsupport::iptvChannel(7, "Red", "red.ts") +
                       testsupport::iptvChannel(8, "Split", "red-blue.ts"));
  }

  PpmImage screenshot(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--server", server.url(), "--screenshot", shot};
    args.insert(args.end(), extra.begin(), extra.end());
    const testsupport::ProcessResult result = runClient(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    PpmImage image;
    EXPECT_TRUE(testsupport::readPpm(shot, image));
    return image;
  }

  // Serves one channel whose stream is `mediaFile`, runs the client until its
  // screenshot at 10.2 s (room for the start-up load and two restarts even
  // when each comes late) and returns when the server received each GET of
  // that stream.
  std::vector<double> streamRequestsOfOneChannel(int number, const std::string& mediaFile) {
    server.setChannels(testsupport::iptvChannel(number, "Only", mediaFile));
    if (!server.start()) return {};
    const testsupport::ProcessResult result =
        runClient({"--server", server.url(), "--screenshot", shot, "--screenshot-after", "10.2"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(switchRequests(server), std::vector<int>{number});
    EXPECT_EQ(server.countRequests("GET", "/channels.txt"), 1) << "the channel server hears nothing more";
    return server.requestTimes("GET", "/media/" + mediaFile);
  }

  ChannelServer server;
  testsupport::TempDir dir;
  std::string shot = dir.file("shot.ppm");
};

TEST_F(WindowedRun, StartUpSwitchesToTheFirstOnlineChannelAndShowsItsPicture) {
  ASSERT_TRUE(server.start());
  const PpmImage image = screenshot({"--screenshot-after", kPictureShownAfter});
  EXPECT_EQ(switchRequests(server), std::vector<int>{7});
  EXPECT_EQ(server.countRequests("GET", "/media/red.ts"), 1);
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  EXPECT_TRUE(isRed(image.at(640, 360))) << "the centre shows the red channel";
}

TEST_F(WindowedRun, ScreenshotFileIsTheFrameTopRowFirst) {
  server.setChannels(testsupport::iptvChannel(8, "Split", "red-blue.ts"));
  ASSERT_TRUE(server.start());
  screenshot({"--screenshot-after", kPictureShownAfter});
  ASSERT_EQ(fs::file_size(shot), 2764816u);
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  EXPECT_EQ(image.width, 1280);
  EXPECT_EQ(image.height, 720);
  // The stream's top half is red and its bottom half blue; points clear of the
  // overlay windows in each half.
  for (const int x : {400, 640, 880}) {
    EXPECT_TRUE(isRed(image.at(x, 200))) << x;
    EXPECT_TRUE(isBlue(image.at(x, 480))) << x;
  }
}

TEST_F(WindowedRun, ScreenshotPathInAMissingFolderWritesNothingAndExitsZero) {
  ASSERT_TRUE(server.start());
  const std::string missing = dir.file("missing/shot.ppm");
  const testsupport::ProcessResult result = runClient({"--server", server.url(), "--screenshot", missing,
                                                       "--screenshot-after", "0.5"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(result.timedOut);
  EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST_F(WindowedRun, ScreenshotDelayOfZeroNegativeOrNonNumericCapturesTheFirstFrame) {
  // The server holds the stream 1.5 s before its first byte, so the picture
  // cannot be on the first frame, even when a busy machine draws that frame
  // late; a capture at the default 2 s would show it.
  server.setControl(R"({"media": {"delay": 1.5}})");
  ASSERT_TRUE(server.start());
  for (const char* delay : {"0", "-3", "abc"}) {
    const PpmImage image = screenshot({"--screenshot-after", delay});
    ASSERT_EQ(image.width, 1280) << delay;
    EXPECT_FALSE(isRed(image.at(640, 360))) << delay;
    fs::remove(shot);
  }
}

TEST_F(WindowedRun, ClosingTheWindowExitsZero) {
  ASSERT_TRUE(server.start());
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", server.url()}));
  ASSERT_TRUE(client.waitForWindow());
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 1; }, 30));
  // SDL turns SIGTERM into its quit event, as it does for the window's close button.
  client.process().terminate();
  ASSERT_TRUE(client.waitForExit(60));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  EXPECT_EQ(client.process().result().out, "") << "the windowed run prints nothing";
}

// Each failing start-up step prints one line naming the step and the reason
// and ends with status 1. The failures are real: no display, a video driver
// without OpenGL, and Mesa told to offer less than a 3.2 core context.
TEST(WindowedStartUp, FailingStepPrintsItsLineAndExitsOne) {
  const struct {
    const char* prefix;
    testsupport::EnvChanges env;
  } cases[] = {
      {"SDL: ", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}},
      {"window: ", {{"SDL_VIDEO_DRIVER", "dummy"}}},
      {"GL: ", {{"MESA_GL_VERSION_OVERRIDE", "3.0"}}},
  };
  for (const auto& c : cases) {
    const testsupport::ProcessResult result =
        testsupport::runProcess({testsupport::clientPath(), "--server", "http://127.0.0.1:1"}, 30, c.env);
    EXPECT_EQ(result.exitCode, 1) << c.prefix << result.err;
    EXPECT_EQ(result.out, "") << c.prefix;
    // The video drivers' libraries may complain on lines of their own first;
    // the program's line is the last one.
    ASSERT_FALSE(result.err.empty()) << c.prefix;
    ASSERT_EQ(result.err.back(), '\n') << c.prefix;
    const std::size_t start = result.err.rfind('\n', result.err.size() - 2);
    const std::string line = result.err.substr(start == std::string::npos ? 0 : start + 1);
    EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << result.err;
    EXPECT_GT(line.size(), std::string(c.prefix).size() + 1) << "the reason follows";
  }
}

// The server is down at start: nothing listens on its port. The fetch is
// retried when the 6 s "Cannot reach" toast expires, then whenever the 5 s
// "Server unreachable" toast does. The client's own connect log times every
// attempt; the server comes up once the first retry has been refused, and a
// retry, not the server's start, brings the first request.
TEST_F(WindowedRun, ServerDownAtStartIsFoundByTheRetries) {
  // Nothing makes a retry early: the lower bounds leave only the rounding of
  // the client's millisecond clock. A retry comes on the first frame after
  // the toast expires, hundredths of a second later on an idle machine; the
  // upper bounds give a busy one 2.5 s, halfway to where a retry that waited
  // for one more toast would come.
  constexpr double kClockRounding = 0.05;
  constexpr double kLateRetry = 2.5;
  const int port = server.port();
  testsupport::ConnectLog connects;
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", "http://127.0.0.1:" + std::to_string(port)}, connects.env()));
  ASSERT_TRUE(client.waitForWindow());
  ASSERT_TRUE(waitUntil([&] { return connects.attempts(port).size() >= 2; }, 40)) << "start-up fetch and first retry";
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 1; }, 40));
  EXPECT_EQ(switchRequests(server), std::vector<int>{7}) << "the first channel starts";
  EXPECT_TRUE(waitUntil([&] { return server.countRequests("GET", "/media/red.ts") == 1; }, 20));
  EXPECT_EQ(server.countRequests("GET", "/channels.txt"), 1) << "a successful fetch ends the retries";

  // Refused attempts, then the one that reached the server (the switch and
  // the player's stream connects follow it).
  const std::vector<testsupport::ConnectAttempt> attempts = connects.attempts(port);
  std::size_t found = 0;
  while (found < attempts.size() && attempts[found].error == ECONNREFUSED) ++found;
  ASSERT_GE(found, 2u) << "the start-up fetch and the first retry were refused";
  ASSERT_LT(found, attempts.size());
  EXPECT_EQ(attempts[found].error, 0) << "the retry after the server came up connects";
  std::string gaps;
  for (std::size_t i = 1; i <= found; ++i)
    gaps += " " + std::to_string(attempts[i].seconds - attempts[i - 1].seconds).substr(0, 4);
  std::printf("fetch attempts apart by%s s\n", gaps.c_str());
  for (std::size_t i = 1; i <= found; ++i) {
    const double toast = i == 1 ? 6.0 : 5.0;  // shown by the failure before this attempt
    const double interval = attempts[i].seconds - attempts[i - 1].seconds;
    EXPECT_GE(interval, toast - kClockRounding) << "attempt " << i;
    EXPECT_LT(interval, toast + kLateRetry) << "attempt " << i;
  }
  const std::vector<double> fetches = server.requestTimes("GET", "/channels.txt");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_GE(fetches[0], attempts[found].seconds) << "the first request came with that retry";
  client.process().terminate();
  EXPECT_TRUE(client.waitForExit(60));
}

// Successive loads of a stream come 3 s apart as the server sees them: the
// restart interval, give or take the frames before the loop notices and the
// player's own start of each load. A restart that did not wait would follow
// within a frame or two, a missed one would come 3 s later; the bounds leave
// a second or more to either side. The first restart may come early: the
// last restart time starts at 0 on a clock that began before the window
// opened.
void expectRestartRhythm(const std::vector<double>& loads) {
  std::string gaps;
  for (std::size_t i = 1; i < loads.size(); ++i) gaps += " " + std::to_string(loads[i] - loads[i - 1]).substr(0, 4);
  std::printf("stream loads %zu, apart by%s s\n", loads.size(), gaps.c_str());
  ASSERT_GE(loads.size(), 3u) << "the start-up load and at least two restarts";
  EXPECT_LT(loads[1] - loads[0], 4.5);
  for (std::size_t i = 2; i < loads.size(); ++i) {
    EXPECT_GT(loads[i] - loads[i - 1], 2.0) << i;
    EXPECT_LT(loads[i] - loads[i - 1], 4.5) << i;
  }
}

// A stream that plays to its end (0.4 s of red) is loaded again every 3 s,
// without a request to the channel server and without a toast.
TEST_F(WindowedRun, EndedStreamIsLoadedAgainEveryThreeSeconds) {
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/short.ts", 0.4, &error)) << error;
  expectRestartRhythm(streamRequestsOfOneChannel(5, "short.ts"));
  // The channel name toast of the switch is long gone and the restarts add none.
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  const int bright = testsupport::countPixels(image, {0, 500, 1280, 600}, [](Rgb p) {
                       return p.r > 180 && p.g > 180 && p.b > 180;
                     }).count;
  EXPECT_EQ(bright, 0) << "no toast";
}

// A stream that cannot be opened is loaded again every 3 s too, one request
// per load: nothing else (such as a youtube-dl hook) fetches the address.
TEST_F(WindowedRun, FailingStreamIsLoadedAgainEveryThreeSeconds) {
  expectRestartRhythm(streamRequestsOfOneChannel(9, "missing.ts"));
}

}  // namespace
