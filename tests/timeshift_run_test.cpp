// Pause, replay and back to live (--tv-keys) in the windowed run of this
// test's own process, on a live stream served in real time from this process
// (its sent bytes counted): the keys reach the key table as the main loop
// hands them over, and every wait is on the player's properties, the server's
// bytes and requests, or the frames drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/keys.h"
#include "timeshift/timeshift.h"
#include "app/windowed.h"
#include "support/extension_state.h"
#include "support/client_window.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/player_peer.h"
#include "support/player_window.h"
#include "support/restart_watch.h"
#include "support/windowed_run.h"

namespace {

constexpr double kDeadline = testsupport::kLivePollSeconds;
constexpr double kMediaSeconds = 120.0;  // long-tick-red.ts
using testsupport::kLiveBytesPerSecond;
using testsupport::kLiveFrameSeconds;
using testsupport::kLiveGopSeconds;

class TimeshiftRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    frameDeadline = kDeadline;
    app.options.tvKeys = true;
    live = std::make_unique<testsupport::LiveStream>(testsupport::testMedia("long-tick-red.ts"), kMediaSeconds);
    ASSERT_TRUE(live->start());
  }

  // The live channel plays and its position has moved.
  bool startPlaying() {
    if (!start("1\tRed\t0\t0\tiptv\t" + live->url() + "\n")) return false;
    double first = -1.0;
    return framesUntil([&] {
      if (!app.player.fileLoaded.load()) return false;
      const double position = app.player.timePosition();
      if (first < 0 && position > 0) first = position;
      return first > 0 && position > first + 0.5;
    });
  }

  // The grey of the ticking box at the left edge, which changes every frame
  // of the stream.
  int tick() { return frame().at(64, 360).r; }

  double position() { return app.player.timePosition(); }
  ondrix::HeldStream held() { return app.player.heldStream(position()); }

  void press(SDL_Keycode key) { pressKey(run, key); }

  // Frames until the position has moved on from `from`.
  bool moves(double from) {
    return framesUntil([&] { return std::fabs(position() - from) > 0.2; });
  }

  std::unique_ptr<testsupport::LiveStream> live;
};

TEST_F(TimeshiftRun, PauseHoldsThePictureWhileTheStreamArrivesAndResumeGoesOnFromThere) {
  ASSERT_TRUE(startPlaying());
  press(SDLK_P);
  ASSERT_TRUE(testsupport::timeshiftOf(run).paused);
  const double pausedAt = position();
  const std::size_t sentAtPause = live->sentBytes();
  const std::int64_t aheadAtPause = held().aheadBytes;

  // A picture mpv had already queued may still reach the screen after the
  // pause (seen on a busy machine): the held picture is the one shown once a
  // second of the stream has arrived since, and from then on no frame drawn
  // shows another until three seconds have arrived.
  ASSERT_TRUE(framesUntil([&] { return live->sentBytes() > sentAtPause + kLiveBytesPerSecond; }));
  const int pausedTick = tick();
  int changedFrames = 0;
  ASSERT_TRUE(framesUntil([&] {
    changedFrames += tick() != pausedTick;
    return live->sentBytes() > sentAtPause + 3 * kLiveBytesPerSecond;
  }));
  EXPECT_EQ(changedFrames, 0) << "the picture holds";
  ASSERT_TRUE(framesUntil([&] { return testsupport::timeshiftOf(run).behindSeconds >= 2.5; }))
      << "behind " << testsupport::timeshiftOf(run).behindSeconds;
  EXPECT_EQ(tick(), pausedTick) << "the picture holds";
  EXPECT_DOUBLE_EQ(position(), pausedAt);
  EXPECT_GT(held().aheadBytes, aheadAtPause) << "what arrived is kept ahead of the paused picture";
  EXPECT_EQ(timeshiftBadgeText(testsupport::timeshiftOf(run)).rfind("PAUSED  \u2212", 0), 0u)
      << timeshiftBadgeText(testsupport::timeshiftOf(run));
  EXPECT_EQ(live->requestTimes().size(), 1u) << "the stream was never loaded again";

  press(SDLK_P);
  const double resumedClock = app.clock();
  ASSERT_FALSE(testsupport::timeshiftOf(run).paused);
  ASSERT_TRUE(moves(pausedAt));
  const double resumedAt = position();
  const double sinceResume = app.clock() - resumedClock;
  EXPECT_GT(resumedAt, pausedAt);
  // From live it would be three seconds and more ahead of the paused moment;
  // playing on from it, no further than the time gone since the press.
  EXPECT_LT(resumedAt, pausedAt + sinceResume + 0.5) << "it went on from the paused moment, not from live";
  ASSERT_TRUE(framesUntil([&] { return tick() != pausedTick; })) << "the picture moves again";
  ASSERT_TRUE(framesUntil([&] { return testsupport::timeshiftOf(run).behindSeconds >= 2.0; }));
  EXPECT_TRUE(testsupport::timeshiftOf(run).behind);
  EXPECT_EQ(timeshiftBadgeText(testsupport::timeshiftOf(run)).rfind("BEHIND LIVE  \u2212", 0), 0u);
}

TEST_F(TimeshiftRun, LeftJumpsBackWithinWhatIsHeldAndEndReturnsToLive) {
  ASSERT_TRUE(startPlaying());
  ASSERT_TRUE(framesUntil([&] {
    const ondrix::HeldStream now = held();
    return now.known && position() - now.start >= 14.0;
  })) << "14 s held behind the picture";

  const double before = position();
  press(SDLK_LEFT);
  ASSERT_TRUE(framesUntil([&] { return position() < before - 5.0; }));
  ASSERT_TRUE(moves(position()));
  EXPECT_NEAR(position(), before - ondrix::kJumpSeconds, 1.0);
  EXPECT_TRUE(testsupport::timeshiftOf(run).behind);
  ASSERT_TRUE(framesUntil([&] { return testsupport::timeshiftOf(run).behindSeconds >= 9.0; }));

  // Less than a jump is held behind now: the next stops at the oldest moment.
  const ondrix::HeldStream range = held();
  press(SDLK_LEFT);
  EXPECT_EQ(app.toast, "Oldest moment held");
  ASSERT_TRUE(framesUntil([&] { return position() < range.start + 1.0; }));
  EXPECT_GE(position(), range.start - 0.1);
  ASSERT_TRUE(moves(position())) << "the seek is done and plays on";

  // What End can reach, fixed at the press: the newest moment a seek reaches
  // is the end of the seekable range, the newest key frame held, within a GOP
  // of the newest byte.
  const ondrix::HeldStream atEnd = held();
  testsupport::RestartWatch watch(testsupport::coreOf(app.player));
  press(SDLK_END);
  EXPECT_EQ(app.toast, "Live");
  EXPECT_FALSE(testsupport::timeshiftOf(run).behind);
  EXPECT_EQ(timeshiftBadgeText(testsupport::timeshiftOf(run)), "");
  // Where the seek landed: the position at the restart (or a frame later).
  ASSERT_TRUE(framesUntil([&] { return watch.restarted(); }));
  const double landed = position();
  const std::string seen = "landed at " + std::to_string(landed) +
                           "; at the press held " + std::to_string(atEnd.start) + " to " + std::to_string(atEnd.end) +
                           ", newest " + std::to_string(atEnd.newest);
  EXPECT_GE(landed, atEnd.end - kLiveFrameSeconds) << "at the newest moment a seek reaches: " << seen;
  EXPECT_GE(landed, atEnd.newest - kLiveGopSeconds - kLiveFrameSeconds) << "within a GOP of the newest byte: " << seen;
  RecordProperty("end_landed", seen);
  ASSERT_TRUE(moves(landed)) << "plays on from there";
  press(SDLK_RIGHT);
  EXPECT_EQ(app.toast, "Live") << "nothing is ahead of live";
  EXPECT_EQ(live->requestTimes().size(), 1u) << "all of it within what was held, no new load";
}

TEST_F(TimeshiftRun, APauseLongerThanTheWindowKeepsTheStreamComingAndResumesFromTheOldestHeld) {
  // About ten seconds of this stream (its picture is one colour, its bytes
  // mostly padding): the window moves on a few times while the test waits.
  run.extensions = makeExtensions(app.options);
  testsupport::timeshiftOf(run).windowBytes = 400 << 10;
  ASSERT_TRUE(startPlaying());
  press(SDLK_P);
  const double pausedAt = position();
  ASSERT_TRUE(framesUntil([&] { return testsupport::timeshiftOf(run).slid; })) << "the window never filled";
  const std::size_t sentAtSlide = live->sentBytes();
  ASSERT_TRUE(framesUntil([&] { return position() > pausedAt + 1.0; })) << "the paused moment moved with the window";
  ASSERT_TRUE(framesUntil([&] { return live->sentBytes() > sentAtSlide + 5 * kLiveBytesPerSecond; }))
      << "the stream keeps coming";
  const ondrix::HeldStream full = held();
  EXPECT_LT(full.aheadBytes, testsupport::timeshiftOf(run).windowBytes);
  EXPECT_TRUE(testsupport::timeshiftOf(run).paused);
  EXPECT_EQ(live->requestTimes().size(), 1u) << "the server never dropped the paused client";

  press(SDLK_P);
  EXPECT_EQ(app.toast, "Paused longer than the window: playing from the oldest moment held");
  ASSERT_TRUE(framesUntil([&] { return std::fabs(position() - full.start) < 1.5; }))
      << "at " << position() << ", oldest held " << full.start;
  ASSERT_TRUE(moves(position()));
  EXPECT_FALSE(testsupport::timeshiftOf(run).paused);
}

TEST_F(TimeshiftRun, AServerThatDropsAPausedClientSendsItBackToLive) {
  ASSERT_TRUE(startPlaying());
  press(SDLK_P);
  live->stop();
  ASSERT_TRUE(framesUntil([&] { return testsupport::timeshiftOf(run).streamEnded; }));
  EXPECT_TRUE(app.player.playing.load()) << "the paused picture stays until the viewer resumes";
  ASSERT_TRUE(live->start());

  press(SDLK_P);
  EXPECT_EQ(app.toast, "The stream was cut off while paused: back to live");
  ASSERT_TRUE(framesUntil([&] { return live->requestTimes().size() == 2; })) << "loaded afresh";
  EXPECT_FALSE(testsupport::timeshiftOf(run).paused);
  double first = -1.0;
  ASSERT_TRUE(framesUntil([&] {
    if (!app.player.fileLoaded.load()) return false;
    if (first < 0) first = position();
    return position() > first + 0.5;
  })) << "the fresh stream plays";
}

TEST_F(TimeshiftRun, AChannelSwitchLeavesTimeshiftAndTheNextChannelStartsLive) {
  ASSERT_TRUE(start("1\tRed\t0\t0\tiptv\t" + live->url() + "\n2\tRed too\t0\t0\tiptv\t" + live->url() + "\n"));
  ASSERT_TRUE(framesUntil([&] { return app.player.fileLoaded.load() && position() > 0; }));
  press(SDLK_P);
  ASSERT_TRUE(testsupport::timeshiftOf(run).paused);
  press(SDLK_DOWN);
  EXPECT_EQ(app.current, 1);
  EXPECT_FALSE(testsupport::timeshiftOf(run).paused);
  EXPECT_EQ(timeshiftBadgeText(testsupport::timeshiftOf(run)), "");
  ASSERT_TRUE(framesUntil([&] { return live->requestTimes().size() == 2 && app.player.fileLoaded.load(); }));
  ASSERT_TRUE(moves(position())) << "the new channel plays, not paused";
}

// Home with a programme on now (from a guide; here the test's own record and
// clock): none known, or one that began before the oldest moment held, says
// so and stays; one that began 6 s ago goes back to 6 s behind the newest
// moment held, an exact seek, and plays on from there, behind live.
TEST_F(TimeshiftRun, HomeGoesBackToTheStartOfTheProgrammeOnNowWhileItIsHeld) {
  ASSERT_TRUE(startPlaying());
  ASSERT_TRUE(framesUntil([&] {
    const ondrix::HeldStream now = held();
    return now.known && now.newest - now.start >= 10.0;
  })) << "10 s held";
  constexpr std::int64_t kNow = 1'800'000'000;
  app.utcNow = [] { return kNow; };

  press(SDLK_HOME);
  EXPECT_EQ(app.toast, "No programme start known for this channel");
  EXPECT_FALSE(testsupport::timeshiftOf(run).behind);

  app.guides.guide = {ChannelGuide{GuideProgramme{kNow - 3600, kNow + 600, "Film", ""}, std::nullopt}};
  press(SDLK_HOME);
  EXPECT_EQ(app.toast, "The start of this programme is no longer held");
  EXPECT_FALSE(testsupport::timeshiftOf(run).behind);

  app.guides.guide[0].now->start = kNow - 6;
  const double before = position();
  const double newestBefore = held().newest;
  press(SDLK_HOME);
  EXPECT_EQ(app.toast, "Start over");
  EXPECT_TRUE(testsupport::timeshiftOf(run).behind);
  EXPECT_NEAR(testsupport::timeshiftOf(run).behindSeconds, 6.0, 1e-6) << "6 s behind the newest moment at the press";
  ASSERT_TRUE(framesUntil([&] { return position() < before - 3.0; })) << "back from " << before;
  EXPECT_GE(position(), newestBefore - 6.0 - kLiveFrameSeconds) << "an exact seek lands on its target, not before";
  ASSERT_TRUE(moves(position()));
  EXPECT_EQ(live->requestTimes().size(), 1u) << "within what was held, no new load";
}

// A channel of 5 frames a second (as the demo's): a decoder that holds back
// a frame per thread after End's seek, at the live edge where the frames
// come only in real time, would hold the picture for seconds of the stream.
class TimeshiftSlowChannel : public TimeshiftRun {
 protected:
  void SetUp() override {
    TimeshiftRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    live = std::make_unique<testsupport::LiveStream>(testsupport::testMedia("slow-tick-red.ts"), kSlowSeconds);
    ASSERT_TRUE(live->start());
  }

  static constexpr double kSlowSeconds = 60.0;
  static constexpr std::size_t kSlowBytesPerSecond = 125000;  // its multiplex: 1 Mbit/s
};

// Judged on the stream's own clock: at End the live edge stands still (the
// server holds the stream back), then the server lets only half a second
// more of it through, and the core must report the seek done (its first
// picture there) with just that, every time; then the stream comes on and
// the picture moves (its ticking box changes twice). With mpv's 16 frame
// threads the seek waited for 1.1 to 4.0 s of the stream to arrive.
TEST_F(TimeshiftSlowChannel, EndShowsAMovingPictureBeforeHalfASecondOfTheStreamHasCome) {
  ASSERT_TRUE(startPlaying());
  testsupport::RestartStamp restart(testsupport::coreOf(app.player),
                                    [this] { return static_cast<double>(live->sentBytes()); });
  for (int round = 0; round < 3; ++round) {
    press(SDLK_P);
    const std::size_t pausedAt = live->sentBytes();
    ASSERT_TRUE(framesUntil([&] { return live->sentBytes() > pausedAt + 3 * kSlowBytesPerSecond; }));
    restart.arm();
    const double pressedAt = static_cast<double>(live->holdAfter(0));
    press(SDLK_END);
    EXPECT_EQ(app.toast, "Live");
    live->holdAfter(kSlowBytesPerSecond / 2);
    const bool done = framesUntil([&] { return restart.stamped().has_value(); });
    live->release();
    ASSERT_TRUE(done) << "round " << round << ": the seek waited for more than half a second of the stream";
    RecordProperty("end_to_picture_stream_s_" + std::to_string(round),
                   std::to_string((*restart.stamped() - pressedAt) / kSlowBytesPerSecond));
    int shown = tick();
    int changes = 0;
    ASSERT_TRUE(framesUntil([&] {
      const int now = tick();
      changes += std::exchange(shown, now) != now;
      return changes >= 2;
    })) << "round " << round << ": the picture moves";
    EXPECT_FALSE(testsupport::timeshiftOf(run).paused);
  }
  EXPECT_EQ(live->requestTimes().size(), 1u) << "all of it within what was held, no new load";
}

}  // namespace
