// Real key presses on the Windows build's window under Wine: Down asks the
// server for the next channel and its picture follows, Q quits with status 0;
// with --fast-zap the next channel comes from its standby player; with
// --tv-keys typed numbers and Backspace switch, P pauses and resumes, and S shows
// DVB subtitles, then teletext ones; +/-, the keypad and M show the sound
// badges, Escape in fullscreen leaves it before it quits, and the hints line
// goes when idle and comes back at a key.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/process.h"
#include "support/sound_keys.h"
#include "support/windows_client.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::isBlue;
using testsupport::PpmImage;
using testsupport::Rgb;
using testsupport::switchRequests;
using testsupport::waitUntil;

// Polls the window until `shows` holds for what it shows; the last picture
// is left in `image`. Wine and a software renderer on a busy machine are
// slow, hence the generous deadline.
template <typename Shows>
bool windowShows(ClientWindow& client, PpmImage& image, Shows shows) {
  return waitUntil([&] { return client.grab(image) && image.width >= 1280 && shows(image); }, 60);
}

// Q ends the client, with status 0.
void quitsWithQ(ClientWindow& client) {
  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(60)) << "Q did not end the client";
  EXPECT_EQ(client.process().result().exitCode, 0) << testsupport::howItEnded(client.process().result()) << "\n" << client.process().result().err;
}

// Channel 7, red for two minutes, on a server of its own, and the Windows
// client with `args` after its address, its window up and the red picture
// shown: the scene of the tests of one channel.
class RedChannel {
 public:
  testing::AssertionResult start(const testsupport::WindowsClient& windows, const std::vector<std::string>& args,
                                 const testsupport::EnvChanges& env = testsupport::WindowsClient::environment()) {
    std::string error;
    if (!testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 120, &error))
      return testing::AssertionFailure() << error;
    if (!server.start()) return testing::AssertionFailure() << "the channel server did not start";
    std::vector<std::string> all{"--server", server.url()};
    all.insert(all.end(), args.begin(), args.end());
    if (!client.startCommand(windows.command(all), env)) return testing::AssertionFailure() << "no client";
    if (!client.waitForWindow(120)) return testing::AssertionFailure() << "no window";
    if (!windowShows(client, image, [](const PpmImage& i) { return testsupport::isRed(i.at(640, 480)); }))
      return testing::AssertionFailure() << "the channel never played";
    return testing::AssertionSuccess();
  }

  ChannelServer server{testsupport::iptvChannel(7, "Red", "red-long.ts")};
  ClientWindow client;
  PpmImage image;
};

TEST(WindowsKeys, DownSwitchesToTheNextChannelAndShowsItThenQQuits) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  // Red first; then a channel whose lower half is blue.
  ChannelServer server(testsupport::iptvChannel(7, "Red", "red-long.ts") +
                       testsupport::iptvChannel(8, "Split", "red-blue.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 60, &error)) << error;
  testsupport::addMedia(server, "red-blue.ts");
  ASSERT_TRUE(server.start());

  ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url()}), testsupport::WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(120));
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 1; }, 60));
  PpmImage image;
  ASSERT_TRUE(windowShows(client, image, [](const PpmImage& i) { return testsupport::isRed(i.at(640, 480)); }))
      << "the first channel plays";

  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 2; }, 60));
  EXPECT_EQ(switchRequests(server), (std::vector<int>{7, 8}));
  EXPECT_TRUE(windowShows(client, image, [](const PpmImage& i) {
    return testsupport::isRed(i.at(640, 200)) && isBlue(i.at(640, 480));
  })) << "the next channel's picture follows";

  quitsWithQ(client);
}

// With --fast-zap the client opens the neighbours in standby players as
// soon as the first channel plays; Down then shows the next channel from its
// standby: the server sees the switch but no new request for its stream.
TEST(WindowsKeys, FastZapDownShowsTheNextChannelFromItsStandby) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  // Long streams, so that no standby reaches the end of its file.
  ChannelServer server(testsupport::iptvChannel(7, "Red", "red-long.ts") +
                       testsupport::iptvChannel(8, "Blue", "blue-long.ts") +
                       testsupport::iptvChannel(9, "Red Too", "red-too.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 120, &error)) << error;
  ASSERT_TRUE(testsupport::makeSolidStream(server.mediaDir() + "/blue-long.ts", "blue", 120, &error)) << error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-too.ts", 120, &error)) << error;
  ASSERT_TRUE(server.start());
  const auto blueGets = [&] { return server.countRequests("GET", "/media/blue-long.ts"); };

  ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url(), "--fast-zap"}),
                                  testsupport::WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(120));
  PpmImage image;
  ASSERT_TRUE(windowShows(client, image, [](const PpmImage& i) { return testsupport::isRed(i.at(640, 480)); }))
      << "the first channel plays";
  ASSERT_TRUE(waitUntil([&] { return blueGets() == 1; }, 60)) << "the next channel's standby opens its stream";

  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 2; }, 60));
  EXPECT_EQ(switchRequests(server), (std::vector<int>{7, 8}));
  EXPECT_TRUE(windowShows(client, image, [](const PpmImage& i) { return isBlue(i.at(640, 480)); }))
      << "the next channel's picture follows";
  EXPECT_EQ(blueGets(), 1) << "the switch took over the standby instead of loading the stream again";

  quitsWithQ(client);
}

// With --tv-keys a typed number switches to that channel once its time has
// passed, and Backspace returns to the channel before; Q still quits.
TEST(WindowsKeys, TvKeysTypedNumberSwitchesAndBackspaceReturns) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  ChannelServer server(testsupport::iptvChannel(11, "Eleven", "red.ts") +
                       testsupport::iptvChannel(12, "Twelve", "red.ts") +
                       testsupport::iptvChannel(13, "Thirteen", "red.ts"));
  testsupport::addMedia(server, "red.ts");
  ASSERT_TRUE(server.start());

  ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url(), "--tv-keys"}),
                                  testsupport::WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(120));
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 1; }, 60));

  // One xdotool run, so that a busy machine cannot spread the digits over
  // the entry's 1.5 s.
  ASSERT_TRUE(client.pressKeys({"1", "3"}));
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 2; }, 60));
  ASSERT_TRUE(client.press("BackSpace"));
  ASSERT_TRUE(waitUntil([&] { return switchRequests(server).size() == 3; }, 60));
  EXPECT_EQ(switchRequests(server), (std::vector<int>{11, 13, 11}));

  quitsWithQ(client);
}

// With --tv-keys P holds the picture of a live channel (the ticking box at
// the left edge, whose grey changes every frame, stays as it is) and P again
// plays on from what was held: the stream is never asked for again.
TEST(WindowsKeys, TvKeysPHoldsThePictureAndPAgainPlaysOn) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  testsupport::LiveStream live(testsupport::testMedia("long-tick-red.ts"), 120.0);
  ASSERT_TRUE(live.start());
  ChannelServer server("5\tTick\t0\t0\tiptv\t" + live.url() + "\n");
  ASSERT_TRUE(server.start());
  const auto streamGets = [&] { return live.requestTimes().size(); };

  ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url(), "--tv-keys"}),
                                  testsupport::WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(120));
  PpmImage image;
  ASSERT_TRUE(windowShows(client, image, [](const PpmImage& i) { return testsupport::isRed(i.at(640, 480)); }))
      << "the channel plays";
  const auto tick = [](const PpmImage& i) { return i.at(64, 360).r; };
  int seen = tick(image);
  ASSERT_TRUE(windowShows(client, image, [&](const PpmImage& i) { return tick(i) != seen; })) << "its picture moves";

  // The white "PAUSED" badge, top centre: the client has taken the press.
  const auto pausedBadge = [](const PpmImage& i) {
    return testsupport::countPixels(i, {i.width / 2 - 150, 0, i.width / 2 + 150, 100}, testsupport::isWhite).count >
           100;
  };
  ASSERT_FALSE(pausedBadge(image)) << "no badge while it plays";
  ASSERT_TRUE(client.press("p"));
  ASSERT_TRUE(windowShows(client, image, pausedBadge)) << "the PAUSED badge never showed";
  // Held: two grabs in a row alike (the first after the press may still show
  // a frame that was already on its way), and then a few more grabs the same.
  seen = -1;
  ASSERT_TRUE(windowShows(client, image, [&](const PpmImage& i) { return std::exchange(seen, tick(i)) == tick(i); }))
      << "the picture holds";
  const int held = tick(image);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(windowShows(client, image, [](const PpmImage&) { return true; }));
    EXPECT_EQ(tick(image), held) << "grab " << i << " after the picture held";
  }

  ASSERT_TRUE(client.press("p"));
  EXPECT_TRUE(windowShows(client, image, [&](const PpmImage& i) { return tick(i) != held; }))
      << "the picture plays on";
  EXPECT_EQ(streamGets(), 1u) << "resumed from what was held, not loaded again";

  quitsWithQ(client);
}

// The live subtitled stream (tests/make-media subtitles.ts, sent in real
// time) as the only channel, and the Windows client with --tv-keys, its
// dark grey picture shown: S acts on the tracks of a stream that has opened.
class SubtitledChannel {
 public:
  testing::AssertionResult start(const testsupport::WindowsClient& windows) {
    if (!live.start()) return testing::AssertionFailure() << "the live stream did not start";
    server = std::make_unique<ChannelServer>("1\tSubtitled\t0\t0\tiptv\t" + live.url() + "\n");
    if (!server->start()) return testing::AssertionFailure() << "the channel server did not start";
    if (!client.startCommand(windows.command({"--server", server->url(), "--tv-keys"}),
                             testsupport::WindowsClient::environment()))
      return testing::AssertionFailure() << "no client";
    if (!client.waitForWindow(120)) return testing::AssertionFailure() << "no window";
    if (!windowShows(client, image, [](const PpmImage& shown) {
          return testsupport::shows(shown.at(640, 360), Rgb{32, 32, 32}, 12);
        }))
      return testing::AssertionFailure() << "the stream never showed";
    return testing::AssertionSuccess();
  }

  testsupport::LiveStream live{testsupport::testMedia("subtitles.ts"), 20};
  std::unique_ptr<ChannelServer> server;
  ClientWindow client;
  PpmImage image;
};

// The DVB subtitles of a live stream (tests/make-media subtitles.ts, sent in
// real time): S shows the white box that the stream's subtitles draw at
// (160,420) to (560,480) of its 720x576 picture, which the 1280x720 window
// scales to 900x720 and centres.
TEST(WindowsKeys, TvKeysSShowsDvbSubtitles) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());
  SubtitledChannel channel;
  ASSERT_TRUE(channel.start(windows));
  ClientWindow& client = channel.client;
  PpmImage& image = channel.image;
  const testsupport::PixelRect box{420, 527, 860, 537};  // above the toast window
  const auto boxShown = [&](const PpmImage& shown) {
    return testsupport::countPixels(shown, box, testsupport::isWhite).count > 440 * 10 / 2;
  };
  EXPECT_FALSE(boxShown(image)) << "no subtitles before S";

  ASSERT_TRUE(client.press("s"));
  EXPECT_TRUE(windowShows(client, image, boxShown)) << "the DVB box";

  quitsWithQ(client);
}

// The teletext subtitles of the same stream, through the zvbi that the
// shipped ffmpeg carries: S once more after the DVB box steps to the
// teletext track, whose page the client finds among the usual ones (777
// here), and its row of white blocks (row 12 of the page) shows below the
// middle while the box has gone.
TEST(WindowsKeys, TvKeysSShowsTeletextSubtitles) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());
  SubtitledChannel channel;
  ASSERT_TRUE(channel.start(windows));
  ClientWindow& client = channel.client;
  PpmImage& image = channel.image;
  const testsupport::PixelRect box{420, 527, 860, 537};     // above the toast window
  const testsupport::PixelRect blocks{360, 350, 860, 370};  // inside the teletext row of blocks
  const auto white = [](const PpmImage& shown, testsupport::PixelRect rect) {
    return testsupport::countPixels(shown, rect, testsupport::isWhite).count;
  };
  const auto area = [](testsupport::PixelRect rect) { return (rect.x1 - rect.x0) * (rect.y1 - rect.y0); };
  EXPECT_EQ(white(image, blocks), 0) << "no teletext before S";

  ASSERT_TRUE(client.press("s"));
  ASSERT_TRUE(windowShows(client, image, [&](const PpmImage& shown) { return white(shown, box) > area(box) / 2; }))
      << "the DVB box first";
  ASSERT_TRUE(client.press("s"));
  EXPECT_TRUE(windowShows(client, image, [&](const PpmImage& shown) {
    return white(shown, blocks) > area(blocks) / 2 && white(shown, box) == 0;
  })) << "the teletext blocks, once their page is found; white pixels in the blocks' band: " << white(image, blocks);

  quitsWithQ(client);
}

// With --tv-keys the sound keys and Escape on the Windows build, as on Linux
// (tests/support/sound_keys.h): Wine's keyboard reaches SDL's Windows code.
TEST(WindowsKeys, TvKeysPlusMinusAndMuteShowTheirBadgesAndEscapeLeavesFullscreenFirst) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());
  RedChannel red;
  ASSERT_TRUE(red.start(windows, {"--tv-keys"}));
  testsupport::expectSoundKeysAndEscape(red.client, 60);
}

// The share of the red picture that shows through the hints line's band at
// the bottom centre: next to none under the line, all of it once it is gone.
double redInHintsBand(const PpmImage& image) {
  const testsupport::PixelRect band{400, 690, 880, 700};
  const int red = testsupport::countPixels(image, band, [](Rgb c) { return testsupport::isRed(c); }).count;
  return static_cast<double>(red) / ((band.x1 - band.x0) * (band.y1 - band.y0));
}

// With --tv-keys the hints line goes once the program has had no input for
// a few seconds, and the next key brings it back.
TEST(WindowsKeys, TvKeysHintsGoWhenIdleAndComeBackAtAKey) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());
  RedChannel red;
  ASSERT_TRUE(red.start(windows, {"--tv-keys"}));
  PpmImage& image = red.image;
  ASSERT_TRUE(windowShows(red.client, image, [](const PpmImage& i) { return redInHintsBand(i) < 0.1; }))
      << "the channel plays under the hints line";
  ASSERT_TRUE(windowShows(red.client, image, [](const PpmImage& i) { return redInHintsBand(i) > 0.9; }))
      << "the hints line steps aside";
  ASSERT_TRUE(red.client.press("shift"));
  EXPECT_TRUE(windowShows(red.client, image, [](const PpmImage& i) { return redInHintsBand(i) < 0.1; }))
      << "a key brings the hints line back";

  quitsWithQ(red.client);
}

// Wine's XInput stops its device thread when the library is freed and lets
// the library go as soon as the thread has signalled, while that thread is
// still returning through the library's code: now and then the client died
// at Q on a page fault there, or hung when the thread needed the loader lock
// that the freeing held. With --tv-keys (gamepads) the library stays loaded
// until the process ends. Wine's loader trace tells what is loaded and freed.
TEST(WindowsKeys, TvKeysQuitLeavesXInputLoadedUntilTheProcessEnds) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  testsupport::EnvChanges env = testsupport::WindowsClient::environment();
  env.emplace_back("WINEDEBUG", "-all,+loaddll");
  RedChannel red;
  ASSERT_TRUE(red.start(windows, {"--tv-keys"}, env));
  ClientWindow& client = red.client;
  quitsWithQ(client);

  std::vector<std::string> loaded;
  std::vector<std::string> freed;
  std::istringstream lines(client.process().result().err);
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("xinput") == std::string::npos) continue;
    if (lower.find("unloaded module") != std::string::npos)
      freed.push_back(line);
    else if (lower.find("loaded") != std::string::npos)
      loaded.push_back(line);
  }
  EXPECT_FALSE(loaded.empty()) << "gamepads use XInput";
  EXPECT_TRUE(freed.empty()) << "freed before the process ended: " << (freed.empty() ? "" : freed.front());
}

}  // namespace
