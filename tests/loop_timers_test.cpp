// When the loop's periodic work falls due, at the edges of each interval.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/timers.h"

namespace {

using ondrix::audioPollDue;
using ondrix::refetchDue;
using ondrix::screenshotDue;
using ondrix::streamRestartDue;

// The two times lie 0.05 s either side of 10.4. The edge itself is left out because 0.4 has no
// exact binary value, so a check there would hinge on rounding.
TEST(LoopTimers, AudioPollWaitsForMoreThanFourTenths) {
  App app;
  app.lastAudioCheck = 10.0;
  EXPECT_FALSE(audioPollDue(app, 10.35));
  EXPECT_TRUE(audioPollDue(app, 10.45));
}

// A refetch needs three things together: still offline, a toast present, and its expiry reached.
// Each row that is not due breaks just one of them.
TEST(LoopTimers, RefetchRunsWhileOfflineOnceTheToastHasExpired) {
  struct Case {
    bool online;
    const char* toast;
    double toastUntil;
    double now;
    bool due;
  } const cases[] = {
      {false, "Cannot reach http://127.0.0.1:8090", 6.0, 5.999, false},
      {false, "Cannot reach http://127.0.0.1:8090", 6.0, 6.0, true},  // expiry itself counts
      {false, "", 6.0, 60.0, false},                                  // no toast, no retry
      {true, "Muted", 6.0, 60.0, false},                              // answered once: never again
  };
  for (const Case& c : cases) {
    App app;
    app.online = c.online;
    app.toast = c.toast;
    app.toastUntil = c.toastUntil;
    EXPECT_EQ(refetchDue(app, c.now), c.due) << c.toast << " at " << c.now;
  }
}

// The wait is strict: 13.0 - 10.0 is exactly 3 and not yet due, while 13.001 is.
TEST(LoopTimers, StreamRestartNeedsACurrentIdleChannelAndThreeSeconds) {
  struct Case {
    int current;
    bool playing;
    double now;
    bool due;
  } const cases[] = {
      {-1, false, 100.0, false},  // nothing switched to yet
      {1, true, 100.0, false},    // still playing
      {1, false, 13.0, false},    // exactly 3 s after the last attempt
      {1, false, 13.001, true},
      {2, false, 100.0, false},  // beyond the list
  };
  for (const Case& c : cases) {
    App app;
    // Two channels make 0 and 1 the valid indexes, so the row with current 2 is the first one past
    // the end.
    app.channels.resize(2);
    app.lastReconnect = 10.0;
    app.current = c.current;
    EXPECT_EQ(streamRestartDue(app, c.playing, c.now), c.due) << c.current << " " << c.playing << " " << c.now;
  }
}

TEST(LoopTimers, ScreenshotFallsDueAfterItsDelayFromTheLoopStart) {
  struct Case {
    const char* path;
    double after;
    double now;
    bool due;
  } const cases[] = {
      {"out.ppm", 2.0, 11.999, false}, {"out.ppm", 2.0, 12.0, true},
      {"out.ppm", 0.0, 10.0, true},    {"out.ppm", -5.0, 10.0, true},  // first frame
      {"", 0.0, 100.0, false},                                          // no path, no capture
  };
  for (const Case& c : cases) {
    App app;
    app.startTime = 10.0;
    app.options.screenshotPath = c.path;
    app.options.screenshotAfter = c.after;
    EXPECT_EQ(screenshotDue(app, c.now), c.due) << c.path << " " << c.after << " " << c.now;
    // The time and options stay the same, so in the rows that were due only this flag can turn the
    // answer to false.
    app.screenshotTaken = true;
    EXPECT_FALSE(screenshotDue(app, c.now)) << "one capture per run: " << c.path;
  }
}

}  // namespace
