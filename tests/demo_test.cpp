// The demo command run unattended, as a new user would run it: scripts/demo
// with a screenshot, against its own channel server and sample streams, using
// the client of this build. Its server serves live channels on the client's
// default port when that is free: the port is taken here by the test, or
// free in a network namespace of the test's own. Needs DISPLAY (scripts/test
// exports a private Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cli.h"
#include "remember/remember.h"
#include "remember/state_file.h"
#include "support/client_window.h"
#include "support/loopback_socket.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PpmImage;
using testsupport::Rgb;

// The first demo channel is ffmpeg's testsrc2: six vertical colour bands
// (red, green, yellow, blue, magenta, cyan) across the full width, matched
// more loosely than the solid colours of the test media.
constexpr int kBandTolerance = 105;

int luminance(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

// Mean luminance of a rectangle.
int meanLuminance(const PpmImage& image, int x0, int y0, int x1, int y1) {
  long sum = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += luminance(image.at(x, y));
  return n ? static_cast<int>(sum / n) : 0;
}

// The demo's own lines on standard error, e.g. "demo: running ...".
std::vector<std::string> demoLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = std::min(err.find('\n', at), err.size());
    if (err.compare(at, 6, "demo: ") == 0) lines.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// scripts/demo with a screenshot 6 s in and `extra` client arguments, its
// server's requests logged to `serverLog`; `launcher` runs it (a network
// namespace).
testsupport::ProcessResult runDemo(const std::string& shot, const std::string& serverLog,
                                   const std::vector<std::string>& extra,
                                   const testsupport::EnvChanges& env = {},
                                   const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> argv = launcher;
  for (const std::string& arg : {testsupport::sourceDir() + "/scripts/demo", std::string("--screenshot"), shot,
                                 std::string("--screenshot-after"), std::string("6")})
    argv.push_back(arg);
  argv.insert(argv.end(), extra.begin(), extra.end());
  testsupport::EnvChanges all = {{"ONDRIX_DEMO_CLIENT", testsupport::clientPath()},
                                 {"ONDRIX_DEMO_MEDIA", testsupport::buildDir() + "/demo-media"},
                                 {"ONDRIX_DEMO_LOG", serverLog}};
  all.insert(all.end(), env.begin(), env.end());
  // The streams are made once per build tree; the first run takes about half a
  // minute. They play for two minutes: a capture 6 s into the loop leaves a
  // busy machine plenty of time for the first picture.
  return testsupport::runProcess(argv, 240, all);
}

TEST(DemoCommand, ScreenshotShowsTheFirstChannelWithTheOverlay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test starts one)";
  testsupport::TempDir dir;
  const std::string shot = dir.file("demo.ppm");
  // The default port taken: the demo's server takes another and tells the
  // client where it is. Taken in a network namespace of the test's own, by a
  // holder that stays until the demo ends: on the machine's own loopback
  // another program (another copy of this test) may hold it and let it go
  // halfway. Without a namespace, the test holds it there as it can.
  const auto probe = testsupport::runProcess({"unshare", "-n", "ip", "link", "set", "lo", "up"}, 20);
  std::vector<std::string> launcher;
  ondrix::net::Socket taken;
  if (probe.exitCode == 0) {
    const std::string hold =
        "import os, socket, time\n"
        "s = socket.socket()\n"
        "s.bind(('127.0.0.1', " + std::to_string(kDefaultServerPort) + "))\n"
        "s.listen(1)\n"
        "parent = os.getppid()\n"
        "print('held', flush=True)\n"
        "while os.getppid() == parent: time.sleep(0.2)\n";
    launcher = {"unshare", "-n", "bash", "-c",
                "ip link set lo up && exec 3< <(exec python3 -c \"$0\" 2>/dev/null) && read -r _ <&3 && exec \"$@\"",
                hold};
  } else {
    taken = testsupport::listenOnLoopback(kDefaultServerPort);
  }
  const std::string serverLog = dir.file("server.log");
  const auto result = runDemo(shot, serverLog, {}, {}, launcher);
  ASSERT_FALSE(result.timedOut) << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = demoLines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0].find("demo: channel server at http://127.0.0.1:8090 "), std::string::npos) << lines[0];
  const std::size_t portAt = lines[0].find("127.0.0.1:") + 10;
  const std::string port = lines[0].substr(portAt, lines[0].find(' ', portAt) - portAt);
  EXPECT_NE(lines[1].find(" --server http://127.0.0.1:" + port + " --fast-zap --tv-keys "), std::string::npos)
      << lines[1];
  // Live channels: the server began the first channel's stream at its live
  // position rather than sending the file whole.
  EXPECT_NE(readText(serverLog).find("LIVE /media/test-card.ts "), std::string::npos) << readText(serverLog);

  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);

  // Each band is checked at a few heights, so the pattern's moving parts and
  // the overlay's windows can cover some of the samples but not the picture.
  struct Band {
    int x;
    Rgb colour;
    const char* name;
  };
  namespace colours = testsupport::colours;
  const Band bands[] = {{107, colours::red, "red"},
                        {320, colours::lime, "green"},
                        {747, colours::blue, "blue"},
                        {1173, colours::cyan, "cyan"}};
  for (const Band& band : bands) {
    int hits = 0;
    for (int y : {200, 280, 360, 440, 520}) hits += shows(image.at(band.x, y), band.colour, kBandTolerance) ? 1 : 0;
    EXPECT_GE(hits, 3) << "the " << band.name << " band of the first channel at x " << band.x;
  }

  // The now-playing panel darkens the top left of the red band (its left
  // padding, where no text is). The hints line has stepped aside by now:
  // with --tv-keys it goes after 5 s without input.
  const int panel = meanLuminance(image, 28, 40, 40, 100);
  const int below = meanLuminance(image, 28, 200, 40, 260);
  EXPECT_LT(panel + 30, below) << "now-playing panel " << panel << ", the band below it " << below;
}

// In a network namespace of its own, where 8090 is free: the demo's server
// takes it and the client runs without --server, as against a real server on
// its default port; with --remember it starts on the channel its state file
// for 127.0.0.1:8090 names, which a demo on a new port each run never found.
TEST(DemoCommand, OnTheDefaultPortTheClientNeedsNoServerAndFindsWhatItRemembered) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test starts one)";
  const auto probe = testsupport::runProcess({"unshare", "-n", "ip", "link", "set", "lo", "up"}, 20);
  if (probe.exitCode != 0) GTEST_SKIP() << "no network namespace of our own: " << probe.err;
  testsupport::TempDir dir;
  const std::string stateHome = dir.file("state");
  ondrix::RememberedState last;
  last.hasLast = true;
  last.lastNumber = 3;
  last.lastName = "Mandelbrot";
  std::string error;
  ASSERT_TRUE(ondrix::writeWholeFile(stateHome + "/ondrix-client/" + ondrix::stateFileName("127.0.0.1", kDefaultServerPort),
                                     ondrix::writeState(last), &error))
      << error;

  const std::string serverLog = dir.file("server.log");
  const auto result = runDemo(dir.file("demo.ppm"), serverLog, {"--remember"}, {{"XDG_STATE_HOME", stateHome}},
                              {"unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh"});
  ASSERT_FALSE(result.timedOut) << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = demoLines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0].rfind("demo: channel server at http://127.0.0.1:8090 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].find("--server"), std::string::npos) << lines[1];
  const std::string log = readText(serverLog);
  const std::size_t firstSwitch = log.find("POST /play?index=");
  ASSERT_NE(firstSwitch, std::string::npos) << log;
  EXPECT_EQ(log.compare(firstSwitch, 19, "POST /play?index=3\n"), 0) << log;
  EXPECT_NE(log.find("LIVE /media/mandelbrot.ts "), std::string::npos) << log;
}

}  // namespace
