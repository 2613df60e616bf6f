// The client's own libmpv calls, in order, in the windowed run without flags;
// and the reads of fast zapping, which never waits in a frame for a core to
// answer. This test is linked with those calls wrapped (tests/CMakeLists.txt):
// every call the client's code makes lands in a log first and then goes on
// to libmpv unchanged. libmpv's calls among its own threads are not seen.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "app/keys.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/player_peer.h"
#include "support/player_window.h"
#include "support/standby_pool_peer.h"
#include "support/extension_state.h"
#include "support/windowed_run.h"

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

std::string joined(const char* kind, const char** args) {
  std::string line = kind;
  for (; args && *args; ++args) line += std::string(" ") + *args;
  return line;
}

}  // namespace

extern "C" {
int __real_mpv_command(mpv_handle* core, const char** args);
int __real_mpv_command_ret(mpv_handle* core, const char** args, mpv_node* result);
int __real_mpv_get_property(mpv_handle* core, const char* name, mpv_format format, void* data);
int __real_mpv_set_property(mpv_handle* core, const char* name, mpv_format format, void* data);
int __real_mpv_set_property_string(mpv_handle* core, const char* name, const char* value);

int __wrap_mpv_command(mpv_handle* core, const char** args) {
  calls().push_back(joined("command", args));
  return __real_mpv_command(core, args);
}
int __wrap_mpv_command_ret(mpv_handle* core, const char** args, mpv_node* result) {
  calls().push_back(joined("command", args));
  return __real_mpv_command_ret(core, args, result);
}
int __wrap_mpv_get_property(mpv_handle* core, const char* name, mpv_format format, void* data) {
  calls().push_back(std::string("get ") + name);
  return __real_mpv_get_property(core, name, format, data);
}
int __wrap_mpv_set_property(mpv_handle* core, const char* name, mpv_format format, void* data) {
  calls().push_back(std::string("set ") + name);
  return __real_mpv_set_property(core, name, format, data);
}
int __wrap_mpv_set_property_string(mpv_handle* core, const char* name, const char* value) {
  calls().push_back(std::string("set ") + name);
  return __real_mpv_set_property_string(core, name, value);
}
}

namespace {

class DescribedCalls : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    for (const char* media : {"red.ts", "av.ts"}) testsupport::addMedia(server, media);
  }

  // Frames until the shown stream has played past its start, then one more,
  // so the player has drained the events of its restart. Read behind the
  // log's back: the test's own reads are not the client's.
  bool playedOn() {
    const bool played = framesUntil([&] {
      double seconds = 0.0;
      mpv_handle* core = testsupport::coreOf(app.player);
      return core && __real_mpv_get_property(core, "playback-time", MPV_FORMAT_DOUBLE, &seconds) >= 0 &&
             seconds > 0.5;
    });
    runFrame(run);
    return played;
  }
};

TEST_F(DescribedCalls, ASwitchStopsThePlayerThenLoadsAndReadsNoPosition) {
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "red.ts") + testsupport::iptvChannel(2, "AV", "av.ts")));
  ASSERT_TRUE(playedOn());

  const std::size_t before = calls().size();
  pressKey(run, SDLK_DOWN);
  const std::vector<std::string> switchCalls(calls().begin() + static_cast<std::ptrdiff_t>(before), calls().end());
  const std::vector<std::string> expected{
      "command stop",
      "set demuxer-lavf-format",
      "command loadfile " + server.url() + "/media/av.ts replace",
  };
  EXPECT_EQ(switchCalls, expected);
  ASSERT_EQ(app.current, 1);
  ASSERT_TRUE(playedOn());

  // Across start-up, two restarts of playback and the audio polls, the only
  // property the client reads is the track list.
  std::vector<std::string> reads;
  std::copy_if(calls().begin(), calls().end(), std::back_inserter(reads),
               [](const std::string& call) { return call.rfind("get ", 0) == 0; });
  EXPECT_FALSE(reads.empty()) << "the audio poll reads the track list";
  for (const std::string& read : reads) EXPECT_EQ(read, "get track-list");
}

// A core whose video output waits for a frame to be drawn answers a read of
// a property only once that drawing comes, or after libmpv's 0.2 s time-out;
// the main thread that would draw it is the one reading. So fast zapping's
// cores tell their position, pause and tracks, and a frame never reads them:
// across start-up, standbys opening and two take-overs (the audio polls
// among them), the only read is, once, the sound output the first core
// found.
TEST_F(DescribedCalls, FastZappingReadsNoCoresProgressInAFrame) {
  for (const char* media : {"live-red.ts", "live-lime.ts", "live-blue.ts"}) testsupport::addMedia(server, media);
  server.setExtraArgs({"--live"});
  app.options.fastZap = true;
  calls().clear();
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                    testsupport::iptvChannel(2, "Lime", "live-lime.ts") +
                    testsupport::iptvChannel(3, "Blue", "live-blue.ts")));
  ASSERT_TRUE(playedOn());
  const ondrix::StandbyPool& pool = *testsupport::standbysOf(run);
  for (const char* next : {"live-lime.ts", "live-blue.ts"}) {
    SCOPED_TRACE(next);
    const std::string address = server.url() + "/media/" + next;
    ASSERT_TRUE(framesUntil([&] { return ondrix::StandbyPoolTestPeer::ready(pool, address, app.clock()); }))
        << "its standby never got ready";
    pressKey(run, SDLK_DOWN);
    ASSERT_TRUE(playedOn());
  }
  EXPECT_EQ(app.current, 2);
  std::vector<std::string> reads;
  std::copy_if(calls().begin(), calls().end(), std::back_inserter(reads),
               [](const std::string& call) { return call.rfind("get ", 0) == 0; });
  EXPECT_LE(std::count(reads.begin(), reads.end(), "get current-ao"), 1);
  for (const std::string& read : reads) EXPECT_EQ(read, "get current-ao");
}

}  // namespace
