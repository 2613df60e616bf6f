// A live join with fast zapping's join options keeps moving once it moves:
// with its sound muxed a little behind the picture and far behind it. The
// core plays its sound as the master clock, so a picture that stops after
// moving is the sound running dry: the core says so, as an underrun of its
// sound output. While the join lasts the core never pauses for the cache
// either; once it is over, mpv's usual pause comes back, and at the live edge,
// with next to nothing cached, it now and then comes (a figure the joins'
// benchmark measures, not something a test of a few joins can judge: in runs
// here it came in 0 to 2 of the 3 joins with the sound 0.32 s behind, with no
// underrun, the test run alone or beside others, and a server that sent on
// time).
// Each join is followed through the core's own events and its position, in
// stream time, never through how long the test's frames took.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "player/core_options.h"
#include "player/player.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/core_listener.h"
#include "support/media.h"
#include "support/player_fixture.h"
#include "support/player_peer.h"
#include "support/player_window.h"
#include "support/ts_timeline.h"

namespace {

constexpr double kDeadline = testsupport::kLivePollSeconds;
// Stream time watched after the picture first moved: the whole join and a
// second of what follows it.
constexpr double kWatched = ondrix::kJoinSeconds + 1.0;
constexpr int kJoinsEach = 3;  // each from another point of the stream
// Copies of each medium under other names, which the live server starts at
// other points of its loop: a join too near the loop's end is left out.
constexpr int kCopiesEach = 10;
// Stream time a join may wait for its key frame and its sound before it
// moves; a join is watched only where its loop runs on for all of it.
constexpr double kLongestHold = 3.0;

struct Stream {
  const char* media;
  const char* sound;
};
const Stream kStreams[] = {
    {"live-tick-red.ts", "sound up to 0.32 s behind the picture"},
    {"live-tick-late-red.ts", "sound up to 0.8 s behind the picture"},
};

// mpv's warning when its sound output ran dry while playing.
constexpr const char* kUnderrun = "underrun detected";

// A join from the moment its position first moved on: the stream time played
// since, and every time it stood still.
struct Join {
  bool moved = false;
  double played = 0;
  int underruns = 0;
  std::vector<double> pausedAt;  // the position at each pause for the cache
  std::string said;  // the core's warnings after it moved
};

// Follows one core's next load (testsupport::CoreListener): its position and
// its pause for the cache as it reports them, and its warnings.
class JoinWatch {
 public:
  explicit JoinWatch(mpv_handle* core) : listener_(core, "join-test") {
    if (!listener_.attached()) return;
    mpv_request_log_messages(listener_.handle(), "warn");
    mpv_observe_property(listener_.handle(), 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(listener_.handle(), 0, "paused-for-cache", MPV_FORMAT_FLAG);
    listener_.start([this](mpv_handle* handle) { watch(handle); });
  }

  bool attached() const { return listener_.attached(); }
  Join join() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return join_;
  }

 private:
  void watch(mpv_handle* handle) {
    bool opened = false;
    double last = NAN;
    double movedAt = NAN;
    while (!listener_.stopping()) {
      const mpv_event* event = mpv_wait_event(handle, 1.0);
      // Only the new load's positions count from its start of playback on:
      // not those of the stream it replaces, nor the 0 it reports before.
      if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) opened = true;
      if (!opened) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (event->event_id == MPV_EVENT_LOG_MESSAGE && join_.moved) {
        const auto* message = static_cast<const mpv_event_log_message*>(event->data);
        join_.said += testsupport::logLine(*message) + "\n";
        if (std::strstr(message->text, kUnderrun)) ++join_.underruns;
      }
      if (event->event_id != MPV_EVENT_PROPERTY_CHANGE) continue;
      const auto* change = static_cast<const mpv_event_property*>(event->data);
      if (!change->data) continue;
      if (change->format == MPV_FORMAT_FLAG) {
        if (join_.moved && *static_cast<const int*>(change->data) != 0) join_.pausedAt.push_back(last);
        continue;
      }
      const double position = *static_cast<const double*>(change->data);
      if (!join_.moved) {
        // Moving: a position past the one before. The first after the start
        // of playback may be a 0 that stands for none yet.
        const double before = last;
        last = position;
        if (std::isnan(before) || position <= before) continue;
        join_.moved = true;
        movedAt = position;
      }
      join_.played = std::max(join_.played, position - movedAt);
      last = position;
    }
  }

  mutable std::mutex mutex_;
  Join join_;
  testsupport::CoreListener listener_;  // last: its thread ends before the rest goes
};

std::string copyName(const Stream& stream, int copy) { return "copy-" + std::to_string(copy) + "-" + stream.media; }

class JoinTest : public testsupport::PlayerWindowFixture {
 protected:
  JoinTest() : PlayerWindowFixture(ondrix::kJoinOptions) {}

  bool runUntil(const std::function<bool()>& done) { return PlayerWindowFixture::runUntil(done, kDeadline); }
};

TEST_F(JoinTest, AJoinKeepsMovingOnceItMovesWithTheSoundNearOrFarBehindThePicture) {
  testsupport::ChannelServer server;
  for (const Stream& stream : kStreams)
    for (int copy = 1; copy <= kCopiesEach; ++copy)
      std::filesystem::copy_file(testsupport::testMedia(stream.media), server.mediaDir() + "/" + copyName(stream, copy));
  server.setExtraArgs({"--live"});
  ASSERT_TRUE(server.start());
  for (const Stream& stream : kStreams) {
    SCOPED_TRACE(stream.sound);
    const std::optional<testsupport::TsTimeline> timeline = testsupport::TsTimeline::read(testsupport::testMedia(stream.media));
    ASSERT_TRUE(timeline);
    int joins = 0;
    for (int n = 1; n <= kCopiesEach && joins < kJoinsEach; ++n) {
      SCOPED_TRACE("join of copy " + std::to_string(n));
      const std::string name = copyName(stream, n);
      JoinWatch watch(testsupport::coreOf(player));
      ASSERT_TRUE(watch.attached());
      std::string error;
      ASSERT_TRUE(player.playUrl(server.url() + "/media/" + name, &error)) << error;
      ASSERT_TRUE(runUntil([&] { return !server.liveJoins(name).empty(); })) << "the load never reached the server";
      // The test media loop every 30 s and their time stamps start again
      // there, sound and picture at different bytes, which no broadcast does:
      // a join whose watch would reach the loop's end is left out.
      const std::uint64_t byte = server.liveJoins(name).back().byte;
      if (timeline->duration() - timeline->at(byte) < kLongestHold + kWatched) continue;
      ++joins;
      ASSERT_TRUE(runUntil([&] { return watch.join().played >= kWatched; }))
          << "the join never played " << kWatched << " s of its stream (moved: " << watch.join().moved
          << ", played " << watch.join().played << " s)";
      const Join join = watch.join();
      // The join lasts kJoinSeconds of the stream from where the player noted
      // its start.
      const double joinEnd = ondrix::PlayerTestPeer::joinStart(player) + ondrix::kJoinSeconds;
      const auto inJoin = std::count_if(join.pausedAt.begin(), join.pausedAt.end(),
                                        [&](double at) { return at < joinEnd; });
      std::printf("%s, join %d: %d sound underruns, %zu pauses for the cache (%td while joining)\n", stream.sound,
                  n, join.underruns, join.pausedAt.size(), inJoin);
      EXPECT_EQ(join.underruns, 0) << "the sound ran dry after the picture moved; the core said:\n" << join.said;
      EXPECT_EQ(inJoin, 0) << "paused for the cache while joining; the core said:\n" << join.said;
    }
    EXPECT_EQ(joins, kJoinsEach) << "too few joins away from the media's loop";
  }
}

}  // namespace
