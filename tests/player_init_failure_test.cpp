// The player when libmpv refuses to create or initialise a core. This test
// program defines mpv_create, mpv_initialize and mpv_terminate_destroy itself,
// ahead of libmpv's, so a test can make either of the first two fail and count
// the cores freed; otherwise they pass straight on to libmpv. Everything else
// is real.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_video.h>

#include <string>

#include "app/app.h"
#include "app/channel_switch.h"
#include "app/shown_stream.h"
#include "app/windowed.h"
#include "net/http.h"
#include "player/player.h"
#include "support/channel_server.h"
#include "support/media.h"
#include "support/player_peer.h"
#include "support/player_window.h"

namespace {

bool failCreate = false;
bool failInitialize = false;
int createCalls = 0;
int destroyCalls = 0;

template <typename Fn>
Fn realMpv(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" mpv_handle* mpv_create() {
  ++createCalls;
  if (failCreate) return nullptr;
  static auto real = realMpv<mpv_handle* (*)()>("mpv_create");
  return real();
}

extern "C" int mpv_initialize(mpv_handle* ctx) {
  if (failInitialize) return MPV_ERROR_INVALID_PARAMETER;
  static auto real = realMpv<int (*)(mpv_handle*)>("mpv_initialize");
  return real(ctx);
}

extern "C" void mpv_terminate_destroy(mpv_handle* ctx) {
  ++destroyCalls;
  static auto real = realMpv<void (*)(mpv_handle*)>("mpv_terminate_destroy");
  real(ctx);
}

namespace {

using ondrix::Player;

class PlayerInitFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    failCreate = false;
    failInitialize = false;
    createCalls = 0;
    destroyCalls = 0;
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PlayerInitFailure, ConstructionAloneCreatesNoCore) {
  { Player player; }
  EXPECT_EQ(createCalls, 0);
}

TEST_F(PlayerInitFailure, CreateFailureLeavesNoCore) {
  failCreate = true;
  Player player;
  std::string error = "before";
  EXPECT_FALSE(player.init(&error));
  EXPECT_EQ(error, "mpv_create failed");
  EXPECT_FALSE(player.init(nullptr));
  EXPECT_EQ(testsupport::coreOf(player), nullptr);
  EXPECT_FALSE(player.playUrl(testsupport::testMedia("red.ts"), &error));
  EXPECT_EQ(error, "player is not initialised");
}

// A failed start frees the core it made at once, not at shutdown.
TEST_F(PlayerInitFailure, InitializeFailureFreesTheCoreItMade) {
  failInitialize = true;
  Player player;
  std::string error;
  EXPECT_FALSE(player.init(&error));
  EXPECT_EQ(error, "mpv_initialize failed");
  EXPECT_EQ(createCalls, 1);
  EXPECT_EQ(destroyCalls, 1);
  EXPECT_EQ(testsupport::coreOf(player), nullptr);
  player.shutdown();
  EXPECT_EQ(destroyCalls, 1) << "nothing is left to free";
  EXPECT_FALSE(player.init(nullptr));
  EXPECT_EQ(destroyCalls, 2);
  error.clear();
  EXPECT_FALSE(player.playUrl(testsupport::testMedia("red.ts"), &error));
  EXPECT_EQ(error, "player is not initialised");
}

// An init on a player that holds a core frees that one first; shutdown and
// the destructor free the last.
TEST_F(PlayerInitFailure, EveryCoreMadeIsFreedOnce) {
  {
    Player player;
    ASSERT_TRUE(player.init(nullptr));
    ASSERT_TRUE(player.init(nullptr));
    EXPECT_EQ(destroyCalls, 1);
    player.shutdown();
    EXPECT_EQ(destroyCalls, 2);
    ASSERT_TRUE(player.init(nullptr));
  }
  EXPECT_EQ(createCalls, 3);
  EXPECT_EQ(destroyCalls, 3);
}

TEST_F(PlayerInitFailure, RejectedLoadLeavesFlagsAndLastError) {
  failInitialize = true;
  Player player;
  ASSERT_FALSE(player.init(nullptr));
  // The state a playing stream would have left behind.
  player.playing = true;
  player.fileLoaded = true;
  player.lastError = "from an earlier stream";

  std::string error = "before";
  EXPECT_FALSE(player.playUrl(testsupport::testMedia("red.ts"), &error));
  EXPECT_EQ(error, "player is not initialised");
  error = "before";
  EXPECT_FALSE(player.playFd(0, &error));
  EXPECT_EQ(error, "player is not initialised");
  EXPECT_FALSE(player.playUrl(testsupport::testMedia("red.ts"), nullptr));
  EXPECT_FALSE(player.playFd(0, nullptr));

  EXPECT_TRUE(player.playing);
  EXPECT_TRUE(player.fileLoaded);
  EXPECT_EQ(player.lastError, "from an earlier stream");
}

// A switch the server accepts but whose load the core rejects leaves the
// player stopped, whatever played before.
TEST_F(PlayerInitFailure, SwitchWhoseLoadIsRejectedLeavesThePlayerStopped) {
  testsupport::ChannelServer server("4\tFour\t0\t0\tiptv\thttp://127.0.0.1:1/four.ts\n");
  ASSERT_TRUE(server.start());
  Http http{"127.0.0.1", server.port()};
  App app;
  failInitialize = true;
  ASSERT_FALSE(app.player.init(nullptr));
  ASSERT_TRUE(fetchChannels(app, http));
  app.player.playing = true;  // as if a stream were still playing
  app.player.fileLoaded = true;

  ShownStream shown(app);
  playIndex(app, http, shown, 0);
  EXPECT_EQ(app.toast, "Playback: player is not initialised");
  EXPECT_FALSE(app.player.playing);
  EXPECT_FALSE(app.player.fileLoaded);
  EXPECT_EQ(app.current, -1);
}

// The windows SDL has open now.
int openWindows() {
  int count = 0;
  SDL_free(SDL_GetWindows(&count));
  return count;
}

// A start-up whose player step fails returns at once; the window and GL
// context it opened go with the App that owns them.
TEST_F(PlayerInitFailure, AFailedStartClosesTheWindowItOpened) {
  if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
  failInitialize = true;
  {
    App app;
    WindowedRun run(app);
    ASSERT_FALSE(startWindowed(run, "http://127.0.0.1:1"));
    EXPECT_EQ(run.error, "mpv_initialize failed");
    EXPECT_EQ(openWindows(), 1) << "the window was open";
    EXPECT_EQ(destroyCalls, 1) << "the core it made is freed at once";
  }
  EXPECT_EQ(openWindows(), 0);
  SDL_Quit();
}

}  // namespace
