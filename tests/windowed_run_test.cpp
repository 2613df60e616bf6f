// The real client against the test channel server without key presses:
// start-up, screenshots, the retry and restart timers, closing, and the
// start-up failure without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::PpmImage;
using testsupport::Rgb;
using testsupport::switchRequests;
using testsupport::waitUntil;

bool isBlue(Rgb p) { return p.b > 200 && p.r < 60 && p.g < 60; }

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

// Times at which the server received GET requests for `target`, sampled
// while the client runs (at most `seconds`).
std::vector<double> watchStreamRequests(const ChannelServer& server, ClientWindow& client, const std::string& target,
                                        double seconds) {
  std::vector<double> times;
  int seen = 0;
  waitUntil(
      [&] {
        const int count = server.countRequests("GET", target);
        for (; seen < count; ++seen) times.push_back(testsupport::monotonicSeconds());
        return !client.process().running();
      },
      seconds);
  return times;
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
  // screenshot at 7.2 s and returns when the server received each GET of
  // that stream.
  std::vector<double> streamRequestsOfOneChannel(int number, const std::string& mediaFile) {
    server.setChannels(testsupport::iptvChannel(number, "Only", mediaFile));
    if (!server.start()) return {};
    ClientWindow client;
    EXPECT_TRUE(client.start({"--server", server.url(), "--screenshot", shot, "--screenshot-after", "7.2"}));
    const std::vector<double> times = watchStreamRequests(server, client, "/media/" + mediaFile, 40);
    EXPECT_FALSE(client.process().running());
    EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
    EXPECT_EQ(switchRequests(server), std::vector<int>{number});
    EXPECT_EQ(server.countRequests("GET", "/channels.txt"), 1) << "the channel server hears nothing more";
    return times;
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

// The server is down at start: the fetch is retried when the 6 s "Cannot
// reach" toast expires and then whenever the 5 s "Server unreachable" toast
// does. Bringing the server up at 8 s means the second retry, at about 11 s,
// is the first request it sees.
TEST_F(WindowedRun, ServerDownAtStartIsFoundByTheRetries) {
  const int port = server.reservePort();
  ClientWindow client;
  const double started = testsupport::monotonicSeconds();
  ASSERT_TRUE(client.start({"--server", "http://127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(client.waitForWindow());
  std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                std::chrono::duration<double>(8.0 - (testsupport::monotonicSeconds() - started)));
  ASSERT_TRUE(server.start(port));
  ASSERT_TRUE(waitUntil([&] { return server.countRequests("GET", "/channels.txt") > 0; }, 10));
  const double firstRequest = testsupport::monotonicSeconds() - started;
  EXPECT_GT(firstRequest, 10.8) << "retries at 6 s and 11 s, not as soon as the server is up";
  EXPECT_LT(firstRequest, 14.0);
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 1; }, 10));
  EXPECT_EQ(switchRequests(server), std::vector<int>{7}) << "the first channel starts";
  EXPECT_TRUE(waitUntil([&] { return server.countRequests("GET", "/media/red.ts") == 1; }, 10));
  EXPECT_EQ(server.countRequests("GET", "/channels.txt"), 1) << "a successful fetch ends the retries";
}

// Successive restarts come just over 3 s apart (the bounds leave room for
// the sampling of the request log and a busy machine). The first may come
// early: the last restart time starts at 0 on a clock that began before the
// window opened.
void expectRestartRhythm(const std::vector<double>& loads) {
  ASSERT_GE(loads.size(), 3u) << "the start-up load and at least two restarts";
  EXPECT_LT(loads[1] - loads[0], 4.0);
  for (std::size_t i = 2; i < loads.size(); ++i) {
    EXPECT_GT(loads[i] - loads[i - 1], 2.5) << i;
    EXPECT_LT(loads[i] - loads[i - 1], 4.0) << i;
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
  int bright = 0;
  for (int y = 500; y < 600; ++y)
    for (int x = 0; x < 1280; ++x) {
      const Rgb p = image.at(x, y);
      bright += p.r > 180 && p.g > 180 && p.b > 180;
    }
  EXPECT_EQ(bright, 0) << "no toast";
}

// A stream that cannot be opened is loaded again every 3 s too, one request
// per load: nothing else (such as a youtube-dl hook) fetches the address.
TEST_F(WindowedRun, FailingStreamIsLoadedAgainEveryThreeSeconds) {
  expectRestartRhythm(streamRequestsOfOneChannel(9, "missing.ts"));
}

}  // namespace
