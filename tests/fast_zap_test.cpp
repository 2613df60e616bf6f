// Fast zapping in the client's own windowed run (in this process, so frames
// can be counted): live channels from the test server (joined mid-GOP, 2 s
// GOP), a switch to a neighbour shown from its standby, a stalled standby
// falling back to a load, mute and cache sizes following the shown core, and
// a server that sees the same switch requests with and without the flag.
// Every wait is for an event (a request at the server, a standby's state, a
// pixel), bounded by a deadline that only a broken client reaches.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <SDL3/SDL_keycode.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/delay_proxy.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ChannelServer;
using testsupport::PpmImage;
using testsupport::Rgb;

constexpr double kDeadline = 60.0;  // polling bound only; a live join takes about a GOP

bool isLime(Rgb p) { return p.g > 200 && p.r < 60 && p.b < 60; }

std::string channelLine(int number, const std::string& name, const std::string& url) {
  return std::to_string(number) + "\t" + name + "\t0\t0\tiptv\t" + url + "\n";
}

bool coreMuted(const ondrix::Player& player) {
  int flag = 0;
  return player.core() && mpv_get_property(player.core(), "mute", MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
}

// A core's demuxer cache limits in bytes: ahead of the playing position, behind it.
std::pair<std::int64_t, std::int64_t> cacheLimits(const ondrix::Player& player) {
  std::int64_t ahead = -1;
  std::int64_t behind = -1;
  if (player.core()) {
    mpv_get_property(player.core(), "demuxer-max-bytes", MPV_FORMAT_INT64, &ahead);
    mpv_get_property(player.core(), "demuxer-max-back-bytes", MPV_FORMAT_INT64, &behind);
  }
  return {ahead, behind};
}

class FastZap : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* media : {"live-red.ts", "live-lime.ts", "live-blue.ts", "live-yellow.ts"})
      testsupport::addMedia(server, media);
    server.setExtraArgs({"--live"});
  }

  void TearDown() override {
    if (started) shutDownWindowed(run);
  }

  // Starts the server with `channels` and the client's windowed run against it.
  bool start(const std::string& channels, bool fastZap) {
    server.setChannels(channels);
    if (!server.start()) return false;
    app.host = "127.0.0.1";
    app.port = server.port();
    run.fastZap = fastZap;
    started = startWindowed(run, server.url());
    return started;
  }

  // Runs frames until `condition` holds; false when the deadline passes first.
  bool framesUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
    while (std::chrono::steady_clock::now() < deadline) {
      runFrame(run);
      if (condition()) return true;
    }
    return false;
  }

  bool standbyReady(const std::string& address) { return run.standbys->ready(address, app.clock()); }

  // Runs one frame and returns what it drew (read back before the swap).
  PpmImage frame() {
    app.screenshotPath = dir.file("frame.ppm");
    app.screenshotAfter = 0;
    runFrame(run);
    app.quit = false;
    PpmImage image;
    EXPECT_TRUE(testsupport::readPpm(dir.file("frame.ppm"), image));
    return image;
  }

  Rgb centre(const PpmImage& image) { return image.at(image.width / 2, image.height / 2); }

  int mediaGets(const std::string& media) { return server.countRequests("GET", "/media/" + media); }

  ChannelServer server;
  testsupport::TempDir dir;
  App app;
  WindowedRun run{app};
  bool started = false;
};

TEST_F(FastZap, NeighbourShowsWithinTwoFramesOfTheSwitch) {
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                        testsupport::iptvChannel(2, "Lime", "live-lime.ts") +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  const std::string lime = server.url() + "/media/live-lime.ts";
  ondrix::Player plain;
  ASSERT_TRUE(plain.init(nullptr));
  ASSERT_TRUE(framesUntil([&] { return testsupport::isRed(centre(frame())); })) << "the first channel never showed";
  ASSERT_TRUE(framesUntil([&] { return standbyReady(lime); })) << "the next channel's standby never got ready";
  const int limeLoads = mediaGets("live-lime.ts");

  handleKey(app, SDLK_DOWN, run.switchTo);
  const Rgb first = centre(frame());
  const Rgb second = centre(frame());
  EXPECT_TRUE(isLime(first) || isLime(second)) << "centre after the switch: " << first.r << "," << first.g << ","
                                              << first.b << " then " << second.r << "," << second.g << ","
                                              << second.b;
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 2})) << "the server still hears every switch";
  EXPECT_EQ(mediaGets("live-lime.ts"), limeLoads) << "the standby's stream was shown, not loaded again";
  EXPECT_EQ(app.current, 1);
  EXPECT_EQ(app.toast, "Lime") << "the same toast as a switch without standbys";
  EXPECT_FALSE(coreMuted(app.player)) << "the shown core plays its sound";
  EXPECT_TRUE(run.standbys->silent()) << "standbys never make a sound";
  EXPECT_EQ(cacheLimits(app.player), cacheLimits(plain)) << "the shown core caches as a plain player's does";

  // Mute applies to whatever plays: muted on lime, still muted once red,
  // taken over from its standby, plays again.
  handleKey(app, SDLK_M, run.switchTo);
  ASSERT_TRUE(framesUntil([&] { return standbyReady(server.url() + "/media/live-red.ts"); }));
  handleKey(app, SDLK_UP, run.switchTo);
  EXPECT_TRUE(testsupport::isRed(centre(frame())) || testsupport::isRed(centre(frame())));
  EXPECT_TRUE(coreMuted(app.player)) << "the user's mute follows the take-over";
  EXPECT_TRUE(app.player.muted.load());
  EXPECT_TRUE(run.standbys->silent());
  EXPECT_EQ(cacheLimits(app.player), cacheLimits(plain)) << "a core back from standby caches as it did when shown";
  EXPECT_EQ(mediaGets("live-red.ts"), 1) << "red went to standby and came back without a new load";
}

// A viewer who zaps on before the neighbour's standby has shown anything
// still gets it: it joined the stream earlier than a new load would.
TEST_F(FastZap, SwitchBeforeTheStandbyIsReadyTakesItOverStillOpening) {
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                        testsupport::iptvChannel(2, "Lime", "live-lime.ts") +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  ASSERT_TRUE(framesUntil([&] { return mediaGets("live-lime.ts") == 1; })) << "the standby never opened";
  handleKey(app, SDLK_DOWN, run.switchTo);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 2}));
  EXPECT_TRUE(framesUntil([&] { return isLime(centre(frame())); })) << "lime never showed";
  EXPECT_EQ(mediaGets("live-lime.ts"), 1) << "the opening standby was taken over, not loaded again";
  EXPECT_FALSE(coreMuted(app.player));
}

TEST_F(FastZap, StalledStandbyFallsBackToALoadOfItsChannel) {
  // Lime reaches the client through a proxy that can stop passing data on;
  // it needs the server's port before the server starts.
  testsupport::DelayProxy link(server.port(), std::chrono::milliseconds(0));
  ASSERT_TRUE(link.start());
  const std::string lime = link.url() + "/media/live-lime.ts";
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") + channelLine(2, "Lime", lime) +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  ASSERT_TRUE(framesUntil([&] { return standbyReady(lime); })) << "the next channel's standby never got ready";

  link.hold(true);
  ASSERT_TRUE(framesUntil([&] { return !standbyReady(lime); })) << "a standby with no data stays ready";
  const int limeLoads = mediaGets("live-lime.ts");
  handleKey(app, SDLK_DOWN, run.switchTo);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 2}));
  EXPECT_EQ(app.current, 1);
  EXPECT_EQ(app.toast, "Lime");
  ASSERT_TRUE(framesUntil([&] { return mediaGets("live-lime.ts") > limeLoads; }))
      << "the switch did not load the channel afresh";

  link.hold(false);
  EXPECT_TRUE(framesUntil([&] { return isLime(centre(frame())); })) << "the freshly loaded channel never showed";
}

// A shown stream that stops is loaded again like any fresh load: the
// standbys stop until it has loaded, then open again. Lime comes through a
// proxy that can drop its connection while it shows.
TEST_F(FastZap, RestartOfTheShownStreamStopsTheStandbysUntilItHasLoaded) {
  testsupport::DelayProxy link(server.port(), std::chrono::milliseconds(0));
  ASSERT_TRUE(link.start());
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                        channelLine(2, "Lime", link.url() + "/media/live-lime.ts") +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  const std::string red = server.url() + "/media/live-red.ts";
  const std::string blue = server.url() + "/media/live-blue.ts";
  ASSERT_TRUE(framesUntil([&] { return standbyReady(link.url() + "/media/live-lime.ts"); }));
  handleKey(app, SDLK_DOWN, run.switchTo);
  ASSERT_TRUE(framesUntil([&] { return isLime(centre(frame())) && standbyReady(red) && standbyReady(blue); }))
      << "lime never showed from its standby with both neighbours ready";
  ASSERT_EQ(mediaGets("live-lime.ts"), 1);
  const int redLoads = mediaGets("live-red.ts");
  const int blueLoads = mediaGets("live-blue.ts");

  link.cut();
  ASSERT_TRUE(framesUntil([&] { return run.shown.loadingAfresh(); })) << "the stopped stream was not loaded afresh";
  bool standbyHeld = false;
  ASSERT_TRUE(framesUntil([&] {
    if (!run.shown.loadingAfresh()) return true;
    standbyHeld = standbyHeld || standbyReady(red) || standbyReady(blue);
    return false;
  }));
  EXPECT_FALSE(standbyHeld) << "a standby went on while the shown stream loaded";
  EXPECT_EQ(mediaGets("live-lime.ts"), 2) << "one restart";
  EXPECT_TRUE(framesUntil([&] { return isLime(centre(frame())); })) << "lime never came back";
  EXPECT_TRUE(framesUntil([&] { return standbyReady(red); })) << "red's standby never came back";
  EXPECT_TRUE(framesUntil([&] { return standbyReady(blue); })) << "blue's standby never came back";
  EXPECT_GT(mediaGets("live-red.ts"), redLoads) << "red's standby was not stopped and opened again";
  EXPECT_GT(mediaGets("live-blue.ts"), blueLoads) << "blue's standby was not stopped and opened again";
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 2})) << "a restart asks the server nothing";
}

// Two steps down the list of four channels, each waited out until the new
// channel shows (and, with fast zapping, until its standby was ready); then
// the requests the server saw, split into the stream loads and the rest.
struct Heard {
  std::vector<std::string> media;
  std::vector<std::string> others;
};

class FastZapRequests : public FastZap {
 protected:
  Heard twoStepsDown(bool fastZap) {
    EXPECT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                          testsupport::iptvChannel(2, "Lime", "live-lime.ts") +
                          testsupport::iptvChannel(3, "Blue", "live-blue.ts") +
                          testsupport::iptvChannel(4, "Yellow", "live-yellow.ts"),
                      fastZap));
    if (!started) return {};
    EXPECT_TRUE(framesUntil([&] { return testsupport::isRed(centre(frame())); }));
    const std::pair<std::string, bool (*)(Rgb)> steps[] = {{"live-lime.ts", isLime}, {"live-blue.ts", testsupport::isBlue}};
    for (const auto& [media, shows] : steps) {
      if (fastZap) {
        EXPECT_TRUE(framesUntil([&, m = media] { return standbyReady(server.url() + "/media/" + m); }));
      }
      handleKey(app, SDLK_DOWN, run.switchTo);
      EXPECT_TRUE(framesUntil([&, f = shows] { return f(centre(frame())); })) << media << " never showed";
    }
    Heard heard;
    for (const testsupport::LoggedRequest& r : server.requests()) {
      if (r.method == "LIVE") continue;  // the live mode's note of where a stream began
      (r.target.rfind("/media/", 0) == 0 ? heard.media : heard.others).push_back(r.method + " " + r.target);
    }
    return heard;
  }

  const std::vector<std::string> switches{"GET /channels.txt?iptv=1", "POST /play?index=1", "POST /play?index=2",
                                          "POST /play?index=3"};
};

TEST_F(FastZapRequests, WithoutTheFlagTheServerSeesOneLoadPerSwitch) {
  const Heard heard = twoStepsDown(false);
  EXPECT_EQ(heard.others, switches);
  EXPECT_EQ(heard.media, (std::vector<std::string>{"GET /media/live-red.ts", "GET /media/live-lime.ts",
                                                   "GET /media/live-blue.ts"}));
  EXPECT_EQ(run.standbys, nullptr);
}

TEST_F(FastZapRequests, WithTheFlagTheSwitchesAreTheSameAndOnlyStandbyLoadsAreAdded) {
  const Heard heard = twoStepsDown(true);
  EXPECT_EQ(heard.others, switches);
  ASSERT_FALSE(heard.media.empty());
  EXPECT_EQ(heard.media.front(), "GET /media/live-red.ts") << "the shown channel loads before any standby";
  // Red plays with lime and yellow (next and previous) waiting. Zapping down,
  // the pool holds two ahead and one behind: on lime, blue opens beside
  // yellow (two ahead) and red (the channel left); on blue all three it
  // wants (yellow, red, lime) are held already. Every stream opened once.
  EXPECT_EQ(mediaGets("live-red.ts"), 1);
  EXPECT_EQ(mediaGets("live-lime.ts"), 1);
  EXPECT_EQ(mediaGets("live-blue.ts"), 1);
  EXPECT_EQ(mediaGets("live-yellow.ts"), 1);
}

}  // namespace
