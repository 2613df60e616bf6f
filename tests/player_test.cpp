// The player against real libmpv and real media: without a core, and with a
// core rendering into a hidden window's OpenGL 3.2 context.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mpv/client.h>
#include <unistd.h>

#include <SDL3/SDL_opengl.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "player/cache_profiles.h"
#include "player/core_options.h"
#include "player/player.h"
#include "player/stream_end.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/player_fixture.h"
#include "support/player_peer.h"
#include "support/player_window.h"

namespace {

using ondrix::Player;
using testsupport::testMedia;

constexpr const char* kNotInitialised = "player is not initialised";

// The checks every inert player passes, whether never initialised or shut down.
void expectInert(Player& player) {
  const bool mutedBefore = player.muted;
  for (bool nullError : {false, true}) {
    std::string error = "before";
    std::string* out = nullError ? nullptr : &error;
    EXPECT_FALSE(player.playUrl(testMedia("red.ts"), out));
    EXPECT_FALSE(player.playFd(0, out));
    EXPECT_FALSE(player.initRender(nullptr, out));
    EXPECT_EQ(error, nullError ? "before" : kNotInitialised);
  }
  player.stop();
  player.setMute(!mutedBefore);
  player.pumpEvents();
  player.render(320, 240);
  EXPECT_EQ(player.muted, mutedBefore);
  EXPECT_FALSE(player.audioOnly());
  EXPECT_EQ(player.timePosition(), 0.0);
  EXPECT_EQ(player.duration(), 0.0);
  EXPECT_TRUE(player.subtitleTracks().empty());
  EXPECT_FALSE(player.selectSubtitleTrack(1));
  EXPECT_FALSE(player.hideSubtitles());
  EXPECT_FALSE(player.setTeletextPage(777));
  EXPECT_EQ(player.teletextPage(), 0);
  EXPECT_FALSE(player.subtitleShown());
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(player.fileLoaded);
  EXPECT_EQ(testsupport::coreOf(player), nullptr);
}

TEST(PlayerWithoutCore, EveryOperationBeforeInitDoesNothing) {
  Player player;
  expectInert(player);
  EXPECT_EQ(player.lastError, "");
}

TEST(PlayerWithoutCore, AfterShutdownFlagsClearAndMuteAndErrorStay) {
  Player player;
  std::string error = "untouched";
  ASSERT_TRUE(player.init(&error));
  EXPECT_EQ(error, "untouched");
  player.setMute(true);
  // No render context: the load is still accepted, which sets the flags.
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), &error));
  player.lastError = "from an earlier stream";
  player.fileLoaded = true;

  player.shutdown();
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(player.fileLoaded);
  EXPECT_TRUE(player.muted);
  EXPECT_EQ(player.lastError, "from an earlier stream");
  expectInert(player);
  player.shutdown();  // a second call finds nothing to free
  EXPECT_TRUE(player.muted);
}

TEST(PlayerWithoutCore, RenderContextNeedsACurrentGlContext) {
  Player player;
  ASSERT_TRUE(player.init(nullptr));
  std::string error;
  EXPECT_FALSE(player.initRender(nullptr, &error));
  EXPECT_EQ(error, "mpv render context creation failed");
  EXPECT_FALSE(player.initRender(nullptr, nullptr));
  player.render(320, 240);  // still nothing to render with
}

TEST(PlayerWithoutCore, IdleCoreHasAnEmptyTrackList) {
  Player player;
  ASSERT_TRUE(player.init(nullptr));
  EXPECT_FALSE(player.audioOnly());
  EXPECT_TRUE(player.subtitleTracks().empty());
  EXPECT_FALSE(player.subtitleShown());
  EXPECT_EQ(player.teletextPage(), 100) << "mpv's own page";
  EXPECT_EQ(player.timePosition(), 0.0);
  EXPECT_EQ(player.duration(), 0.0);
}

// Every option of the shared table reads back from the player's core as it
// does from a core configured from the table alone, and the table changes most
// of a core's defaults: so the table is what the player runs with.
TEST(PlayerWithoutCore, CoreRunsWithEveryOptionOfTheTable) {
  Player player;
  ASSERT_TRUE(player.init(nullptr));
  mpv_handle* fromTable = mpv_create();
  mpv_handle* byDefault = mpv_create();
  ASSERT_TRUE(fromTable && byDefault);
  for (const ondrix::CoreOption& option : ondrix::kCoreOptions)
    EXPECT_GE(mpv_set_option_string(fromTable, option.name, option.value), 0) << option.name;
  ASSERT_GE(mpv_initialize(fromTable), 0);
  ASSERT_GE(mpv_initialize(byDefault), 0);
  auto read = [](mpv_handle* core, const char* name) {
    char* text = mpv_get_property_string(core, name);
    std::string value = text ? text : "(unreadable)";
    mpv_free(text);
    return value;
  };
  int changedFromDefault = 0;
  for (const ondrix::CoreOption& option : ondrix::kCoreOptions) {
    const std::string expected = read(fromTable, option.name);
    EXPECT_NE(expected, "(unreadable)") << option.name;
    EXPECT_EQ(read(testsupport::coreOf(player), option.name), expected) << option.name;
    if (expected != read(byDefault, option.name)) ++changedFromDefault;
  }
  mpv_terminate_destroy(fromTable);
  mpv_terminate_destroy(byDefault);
  // Were the table to change no default, the comparison above could not tell
  // a player that applies it from one that does not.
  EXPECT_GE(changedFromDefault, 10);
}

// The sizes a core runs with, read from the core: {ahead, behind}; {-1, -1}
// without a core.
std::pair<std::int64_t, std::int64_t> cacheSizesOf(const Player& player) {
  std::int64_t ahead = -1;
  std::int64_t behind = -1;
  if (mpv_handle* core = testsupport::coreOf(player)) {
    mpv_get_property(core, ondrix::kCacheAheadProperty, MPV_FORMAT_INT64, &ahead);
    mpv_get_property(core, ondrix::kCacheBehindProperty, MPV_FORMAT_INT64, &behind);
  }
  return {ahead, behind};
}

std::pair<std::int64_t, std::int64_t> sizesOf(const ondrix::CacheProfile& profile) {
  return {profile.aheadBytes, profile.behindBytes};
}

// Which sizes each of two players' cores has after the steps of a row: the
// profile of the role of the player that holds the core, whichever core it
// is and whichever role that core had before.
TEST(PlayerCacheProfiles, ACoreRunsWithTheProfileOfThePlayerHoldingIt) {
  constexpr ondrix::CacheProfile kWindow = ondrix::timeshiftWindowCache(400 << 10);
  struct Case {
    const char* name;
    std::function<void(Player& shown, Player& other)> steps;
    ondrix::CacheProfile shown;  // what the first player's core runs with
    ondrix::CacheProfile other;  // the second's
  };
  const auto start = [](Player& player, const ondrix::CacheProfile& role) {
    player.setCacheProfile(role);
    ASSERT_TRUE(player.init(nullptr));
  };
  const std::string red = testMedia("red.ts");
  const Case cases[] = {
      {"a new core runs with the shown profile",
       [&](Player& shown, Player& other) {
         ASSERT_TRUE(shown.init(nullptr));
         ASSERT_TRUE(other.init(nullptr));
       },
       ondrix::kShownCache, ondrix::kShownCache},
      {"a role chosen before the core exists reaches it at init",
       [&](Player& shown, Player& other) {
         start(shown, kWindow);
         start(other, ondrix::kStandbyCache);
       },
       kWindow, ondrix::kStandbyCache},
      {"a role chosen later reaches the core at once",
       [&](Player& shown, Player& other) {
         ASSERT_TRUE(shown.init(nullptr));
         ASSERT_TRUE(other.init(nullptr));
         shown.setCacheProfile(kWindow);
         other.setCacheProfile(ondrix::kStandbyCache);
       },
       kWindow, ondrix::kStandbyCache},
      {"a load keeps the role's sizes",
       [&](Player& shown, Player& other) {
         start(shown, kWindow);
         start(other, ondrix::kStandbyCache);
         ASSERT_TRUE(shown.playUrl(red, nullptr));
         ASSERT_TRUE(other.playUrl(red, nullptr));
       },
       kWindow, ondrix::kStandbyCache},
      {"a take-over gives the standby's core the shown sizes and the shown core the standby's",
       [&](Player& shown, Player& other) {
         start(shown, ondrix::kShownCache);
         start(other, ondrix::kStandbyCache);
         ASSERT_TRUE(other.playUrl(red, nullptr));
         shown.exchangeCores(other);
       },
       ondrix::kShownCache, ondrix::kStandbyCache},
      {"a take-over under timeshift gives the window to the core taken over",
       [&](Player& shown, Player& other) {
         start(shown, kWindow);
         start(other, ondrix::kStandbyCache);
         other.exchangeCores(shown);
       },
       kWindow, ondrix::kStandbyCache},
      {"a take-over and back gives each core its holder's sizes again",
       [&](Player& shown, Player& other) {
         start(shown, kWindow);
         start(other, ondrix::kStandbyCache);
         shown.exchangeCores(other);
         shown.exchangeCores(other);
       },
       kWindow, ondrix::kStandbyCache},
      {"a take-over from a player without a core leaves that player none",
       [&](Player& shown, Player& other) {
         shown.setCacheProfile(kWindow);
         start(other, ondrix::kStandbyCache);
         shown.exchangeCores(other);
       },
       kWindow, {"none", -1, -1}},
      {"a core's sizes follow it into a player of the same role unchanged",
       [&](Player& shown, Player& other) {
         start(shown, ondrix::kStandbyCache);
         start(other, ondrix::kStandbyCache);
         shown.exchangeCores(other);
       },
       ondrix::kStandbyCache, ondrix::kStandbyCache},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player shown;
    Player other;
    c.steps(shown, other);
    EXPECT_EQ(cacheSizesOf(shown), sizesOf(c.shown));
    EXPECT_EQ(cacheSizesOf(other), sizesOf(c.other));
  }
}

// A core that has its role's sizes is not written to again: what the core
// holds is then what was set behind the player's back, so a write would show.
TEST(PlayerCacheProfiles, ACoreThatHasItsSizesIsNotWrittenTo) {
  Player player;
  ASSERT_TRUE(player.init(nullptr));
  ASSERT_GE(mpv_set_property_string(testsupport::coreOf(player), ondrix::kCacheAheadProperty, "7MiB"), 0);
  player.setCacheProfile(ondrix::kShownCache);
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), nullptr));
  EXPECT_EQ(cacheSizesOf(player), std::make_pair(7 * ondrix::kMiB, ondrix::kShownCache.behindBytes));
  // Another role's sizes are written, both sides.
  player.setCacheProfile(ondrix::kStandbyCache);
  EXPECT_EQ(cacheSizesOf(player), sizesOf(ondrix::kStandbyCache));
}

// A player with a render context on a hidden window, driven frame by frame.
class PlayerWindowTest : public testsupport::PlayerWindowFixture {
 protected:
  // Plays until the picture has moved on a little from the first frame.
  bool runUntilPlaying(double seconds = 10) {
    return runUntil([this] { return player.fileLoaded && player.timePosition() > 0.3; }, seconds);
  }
  std::array<int, 3> pixel(int x, int y) {
    player.render(window->width(), window->height());
    unsigned char rgba[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }
};

void expectNear(std::array<int, 3> actual, std::array<int, 3> expected, const char* where) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 12) << where << ", channel " << i;
}

TEST_F(PlayerWindowTest, SolidRedStreamRendersRedIntoTheDefaultFramebuffer) {
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), nullptr));
  ASSERT_TRUE(runUntilPlaying());
  for (auto [x, y] : {std::pair{5, 5}, {160, 120}, {314, 234}}) expectNear(pixel(x, y), {255, 0, 0}, "pixel");
}

TEST_F(PlayerWindowTest, TopOfThePictureLandsAtTheTopOfTheWindow) {
  ASSERT_TRUE(player.playUrl(testMedia("red-blue.ts"), nullptr));
  ASSERT_TRUE(runUntilPlaying());
  // glReadPixels counts rows from the bottom of the window.
  expectNear(pixel(160, 200), {255, 0, 0}, "upper half");
  expectNear(pixel(160, 40), {0, 0, 255}, "lower half");
}

TEST_F(PlayerWindowTest, LoadSetsFlagsAndEmptiesLastError) {
  player.lastError = "from an earlier stream";
  player.fileLoaded = true;  // as left by the stream before
  std::string error = "untouched";
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(player.playing);
  EXPECT_FALSE(player.fileLoaded);
  EXPECT_EQ(player.lastError, "");
  ASSERT_TRUE(runUntil([this] { return player.fileLoaded.load(); }, 10));
  EXPECT_TRUE(player.playing);
}

TEST_F(PlayerWindowTest, EndOfFileWithoutErrorClearsFlagsAndKeepsLastError) {
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), nullptr));
  ASSERT_TRUE(runUntilPlaying());
  player.lastError = "kept";
  ASSERT_TRUE(runUntil([this] { return !player.playing; }, 10));
  EXPECT_FALSE(player.fileLoaded);
  EXPECT_EQ(player.lastError, "kept");
}

TEST_F(PlayerWindowTest, TimeAndDurationFollowThePlayingStream) {
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), nullptr));
  ASSERT_TRUE(runUntilPlaying());
  EXPECT_NEAR(player.duration(), 4.0, 0.2);
  const double first = player.timePosition();
  EXPECT_TRUE(runUntil([&] { return player.timePosition() > first; }, 10)) << "the position moves on";
}

TEST_F(PlayerWindowTest, FailedStreamSetsLastErrorAndClearsFlags) {
  testsupport::ChannelServer server;
  ASSERT_TRUE(server.start());
  struct Case {
    std::string url;
    int error;
  } cases[] = {
      {testMedia("broken.ts"), MPV_ERROR_UNKNOWN_FORMAT},
      {server.url() + "/media/missing.ts", MPV_ERROR_LOADING_FAILED},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(player.playUrl(c.url, nullptr)) << c.url;
    ASSERT_TRUE(runUntil([this] { return !player.playing; }, 10)) << c.url;
    EXPECT_FALSE(player.fileLoaded) << c.url;
    EXPECT_EQ(player.lastError, mpv_error_string(c.error)) << c.url;
  }
}

// Real loads that fail, each as libmpv and FFmpeg report it to a player that
// watches its loads, and the words the viewer is told.
TEST_F(PlayerWindowTest, AWatchedLoadThatEndsSaysWhy) {
  testsupport::ChannelServer server;
  ASSERT_TRUE(server.start());
  testsupport::ChannelServer down;  // its port refuses: never started
  {
    std::ofstream notMedia(server.mediaDir() + "/page.html");
    notMedia << "<html><body>Not a stream</body></html>\n";
  }
  player.watchLoads();
  struct Case {
    std::string url;
    const char* reason;
    bool played;
  } cases[] = {
      {server.url() + "/media/missing.ts", "not found", false},
      {down.url() + "/a.ts", "refused", false},
      {"::garbage::", "bad address", false},
      {"", "no address", false},
      {server.url() + "/media/page.html", "not a stream we can play", false},
      {testMedia("red.ts"), "the stream stopped", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(player.playUrl(c.url, nullptr)) << c.url;
    EXPECT_FALSE(player.streamEnd().ended) << "a new load starts afresh: " << c.url;
    ASSERT_TRUE(runUntil([this] { return !player.playing; }, 20)) << c.url;
    EXPECT_TRUE(player.streamEnd().ended) << c.url;
    EXPECT_EQ(player.played(), c.played) << c.url;
    EXPECT_EQ(ondrix::streamEndReason(c.url, player.streamEnd(), player.played()), c.reason)
        << c.url << "; the log said:\n" << testing::PrintToString(player.streamEnd().log);
  }
  // A stop leaves no load, ended or played.
  player.stop();
  EXPECT_FALSE(player.streamEnd().ended);
  EXPECT_FALSE(player.played());
}

TEST_F(PlayerWindowTest, DescriptorPlaysAsTransportStream) {
  int fd = ::open(testMedia("red.ts").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(player.playFd(fd, nullptr));
  EXPECT_TRUE(player.playing);
  EXPECT_TRUE(runUntilPlaying());
  expectNear(pixel(160, 120), {255, 0, 0}, "pixel");
  char* format = mpv_get_property_string(testsupport::coreOf(player), "demuxer-lavf-format");
  EXPECT_STREQ(format, "mpegts");
  mpv_free(format);
  player.stop();
  ::close(fd);
}

TEST_F(PlayerWindowTest, UrlAfterDescriptorClearsTheForcedDemuxer) {
  int fd = ::open(testMedia("red.ts").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(player.playFd(fd, nullptr));
  ASSERT_TRUE(runUntil([this] { return player.fileLoaded.load(); }, 10));
  // An MP3 cannot be opened as a transport stream: it plays only when the
  // forced format has been cleared.
  ASSERT_TRUE(player.playUrl(testMedia("cover.mp3"), nullptr));
  char* format = mpv_get_property_string(testsupport::coreOf(player), "demuxer-lavf-format");
  EXPECT_STREQ(format, "");
  mpv_free(format);
  EXPECT_TRUE(runUntil([this] { return player.timePosition() > 0.3 || !player.playing; }, 10));
  EXPECT_TRUE(player.playing);
  EXPECT_EQ(player.lastError, "");
  ::close(fd);
}

TEST_F(PlayerWindowTest, AudioOnlyFollowsTheTracksOfRealFiles) {
  const struct {
    const char* media;
    bool audioOnly;
  } cases[] = {{"audio.ts", true}, {"av.ts", false}, {"cover.mp3", false}, {"red.ts", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(player.playUrl(testMedia(c.media), nullptr)) << c.media;
    ASSERT_TRUE(runUntilPlaying()) << c.media;
    EXPECT_EQ(player.audioOnly(), c.audioOnly) << c.media;
  }
}

TEST_F(PlayerWindowTest, MuteFollowsOwnCallsAndTheCore) {
  player.setMute(true);
  EXPECT_TRUE(player.muted);
  int flag = 0;
  ASSERT_GE(mpv_get_property(testsupport::coreOf(player), "mute", MPV_FORMAT_FLAG, &flag), 0);
  EXPECT_EQ(flag, 1);
  // The core reports the change back, and the report agrees: with the flag
  // cleared here, only that report can set it again.
  player.muted = false;
  EXPECT_TRUE(runUntil([this] { return player.muted.load(); }, 10)) << "the core's report of the mute";

  // A change made inside the core reaches the flag through the events.
  ASSERT_GE(mpv_set_property_string(testsupport::coreOf(player), "mute", "no"), 0);
  EXPECT_TRUE(runUntil([this] { return !player.muted; }, 5));
}

TEST_F(PlayerWindowTest, CoreShutdownClearsFlags) {
  ASSERT_TRUE(player.playUrl(testMedia("red.ts"), nullptr));
  ASSERT_TRUE(runUntil([this] { return player.fileLoaded.load(); }, 10));
  const char* quit[] = {"quit", nullptr};
  ASSERT_GE(mpv_command(testsupport::coreOf(player), quit), 0);
  EXPECT_TRUE(runUntil([this] { return !player.playing && !player.fileLoaded; }, 10));
}

TEST_F(PlayerWindowTest, PlaylistAddressKeepsPlayingItsEntry) {
  ASSERT_TRUE(player.playUrl(testMedia("red.m3u"), nullptr));
  bool dropped = false;
  ASSERT_TRUE(runUntil(
      [&] {
        dropped = dropped || !player.playing;
        return dropped || player.timePosition() > 1.0;
      },
      10));
  EXPECT_FALSE(dropped) << "the hand-over to the playlist entry looked like an end";
  expectNear(pixel(160, 120), {255, 0, 0}, "pixel");
  EXPECT_TRUE(runUntil([this] { return !player.playing; }, 10));
  EXPECT_EQ(player.lastError, "");
}

// Stale end-of-file reports of replaced streams must not end the stream that
// is loaded now; its own end must.
TEST_F(PlayerWindowTest, QuickSwitchesKeepTheLastStreamPlayingUntilItEnds) {
  testsupport::ChannelServer server;
  for (const char* name : {"av.ts", "av-alt.ts"})
    testsupport::addMedia(server, name);
  ASSERT_TRUE(server.start());
  const std::string urls[] = {server.url() + "/media/av.ts", server.url() + "/media/av-alt.ts"};

  for (int i = 0; i < 20; ++i) {
    // Alternate the two ways a channel switch ends the previous stream, and
    // let every third stream get under way first so its end is reported late.
    // A late "file loaded" of the stream just replaced can set fileLoaded
    // early, so the request at the server is what shows this one started.
    if (i % 2 == 0) player.stop();
    const int requestsBefore = server.countRequests("GET", "/media/");
    ASSERT_TRUE(player.playUrl(urls[i % 2], nullptr)) << i;
    if (i % 3 == 0) {
      ASSERT_TRUE(runUntil(
          [&] { return player.fileLoaded.load() && server.countRequests("GET", "/media/") > requestsBefore; }, 10))
          << i;
    }
    player.pumpEvents();  // a replaced stream's late events arrive here
    ASSERT_TRUE(player.playing) << i;
  }
  ASSERT_TRUE(runUntil([this] { return player.fileLoaded.load(); }, 10));
  bool dropped = false;
  runUntil(
      [&] {
        dropped = dropped || !player.playing;
        return dropped || player.timePosition() > 1.5;
      },
      10);
  EXPECT_FALSE(dropped) << "a replaced stream's end cleared the flags of the last one";
  EXPECT_TRUE(runUntil([this] { return !player.playing; }, 10));
  EXPECT_FALSE(player.fileLoaded);
  EXPECT_EQ(player.lastError, "");
}


// "cache-pause" of a core: 1 on, 0 off, -1 when it cannot be read.
int cachePause(const Player& player) {
  int flag = -1;
  if (testsupport::coreOf(player)) mpv_get_property(testsupport::coreOf(player), "cache-pause", MPV_FORMAT_FLAG, &flag);
  return flag;
}

// Fast zapping's join options play a live stream through its join without
// pausing for the cache; once it has played past its join, a stream that
// runs dry pauses as usual (unless it plays through as a standby), and the
// next load joins without pausing again.
TEST_F(PlayerWindowTest, JoinOptionsPlayThroughOnlyWhileJoining) {
  testsupport::ChannelServer server;
  testsupport::addMedia(server, "live-red.ts");
  server.setExtraArgs({"--live"});
  ASSERT_TRUE(server.start());
  player.shutdown();
  std::string error;
  ASSERT_TRUE(player.init(&error, ondrix::kJoinOptions)) << error;
  mpv_set_property_string(testsupport::coreOf(player), "ao", "null");
  ASSERT_TRUE(player.initRender(window->window(), &error)) << error;
  ASSERT_STREQ(ondrix::kMpvDefaultCachePause, "yes");

  const std::string url = server.url() + "/media/live-red.ts";
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    ASSERT_TRUE(player.playUrl(url, &error)) << error;
    EXPECT_EQ(cachePause(player), 0) << "a join plays through";
    // The join is counted from the position of its first picture or sound,
    // which the player notes as it happens; the test, running frames, first
    // sees the stream playing at that position or later.
    double firstSeen = -1;
    double joinStart = -1;
    double joinedAt = -1;
    ASSERT_TRUE(runUntil(
        [&] {
          const double position = player.timePosition();
          joinStart = ondrix::PlayerTestPeer::joinStart(player);
          if (!player.fileLoaded || position <= 0 || joinStart < 0) return false;
          if (firstSeen < 0) firstSeen = position;
          if (cachePause(player) == 1) joinedAt = position - joinStart;
          return joinedAt >= 0 || position - joinStart > ondrix::kJoinSeconds + 2.0;
        },
        30))
        << "the stream never played past its join";
    EXPECT_LE(joinStart, firstSeen) << "the join is counted from the stream's first picture or sound";
    EXPECT_GE(joinedAt, ondrix::kJoinSeconds) << "no pause for the cache all through the join";
    EXPECT_LE(joinedAt, ondrix::kJoinSeconds + 1.0) << "joined: the usual pause for the cache (-1: never)";
  }

  // A standby plays through after its join as well; shown again, it pauses
  // as usual.
  player.setPlayThrough(true);
  EXPECT_EQ(cachePause(player), 0);
  const double since = player.timePosition();
  ASSERT_TRUE(runUntil([&] { return player.timePosition() - since > 1.0; }, 30));
  EXPECT_EQ(cachePause(player), 0) << "a core playing through stays so";
  player.setPlayThrough(false);
  EXPECT_EQ(cachePause(player), 1) << "shown again after its join: the usual pause";
}

}  // namespace
