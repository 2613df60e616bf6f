// Fast zapping in the client's own windowed run (in this process, so frames
// can be counted): live channels from the test server (joined mid-GOP, 2 s
// GOP), a switch to a neighbour shown from its standby, a stalled standby
// falling back to a load, mute and cache sizes following the shown core, a
// server that sees the same switch requests with and without the flag, a
// viewer zapping down at three seconds a channel, a standby taken over while
// it joins, the sound once the picture moves, and the channels a viewer
// heads for: a typed number, the list's resting cursor, the channel left.
// Every wait is for an event (a request at the server, a standby's state, a
// pixel, a line of mpv's log), bounded by a deadline that only a broken
// client reaches. Where time matters it is the stream's time stamps or the
// clocks of mpv's audio output, never how long the test's frames took.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/extensions.h"
#include "app/keys.h"
#include "net/switch.h"
#include "remember/remember.h"
#include "remember/state_file.h"
#include "tv_keys/tv_keys.h"
#include "app/windowed.h"
#include "player/core_options.h"
#include "support/core_listener.h"
#include "support/extension_state.h"
#include "support/channel_server.h"
#include "support/player_peer.h"
#include "support/standby_pool_peer.h"
#include "support/client_window.h"
#include "support/delay_proxy.h"
#include "support/media.h"
#include "support/multicast_sender.h"
#include "support/environment.h"
#include "support/process.h"
#include "support/ts_timeline.h"
#include "support/temp_dir.h"
#include "support/windowed_run.h"

namespace {

using testsupport::ChannelServer;
using testsupport::isLime;
using testsupport::KeyFrame;
using testsupport::PpmImage;
using testsupport::Rgb;

constexpr double kDeadline = testsupport::kLivePollSeconds;

using testsupport::channelLine;

bool coreMuted(const ondrix::Player& player) {
  int flag = 0;
  return testsupport::coreOf(player) && mpv_get_property(testsupport::coreOf(player), "mute", MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
}

// A core's demuxer cache limits in bytes: ahead of the playing position, behind it.
std::pair<std::int64_t, std::int64_t> cacheLimits(const ondrix::Player& player) {
  std::int64_t ahead = -1;
  std::int64_t behind = -1;
  if (testsupport::coreOf(player)) {
    mpv_get_property(testsupport::coreOf(player), "demuxer-max-bytes", MPV_FORMAT_INT64, &ahead);
    mpv_get_property(testsupport::coreOf(player), "demuxer-max-back-bytes", MPV_FORMAT_INT64, &behind);
  }
  return {ahead, behind};
}

// A live channel of one solid colour and how its picture reads back.
struct LiveChannel {
  std::string media;  // live-COLOUR.ts
  std::string name;
  Rgb colour;
};

const LiveChannel kRed{"live-red.ts", "Red", testsupport::colours::red};
const LiveChannel kLime{"live-lime.ts", "Lime", testsupport::colours::lime};
const LiveChannel kBlue{"live-blue.ts", "Blue", testsupport::colours::blue};
const LiveChannel kYellow{"live-yellow.ts", "Yellow", testsupport::colours::yellow};
const LiveChannel kCyan{"live-cyan.ts", "Cyan", testsupport::colours::cyan};
const LiveChannel kMagenta{"live-magenta.ts", "Magenta", testsupport::colours::magenta};

// One reading of a core's clocks, made between two readings of the monotonic
// clock: whatever delayed it widens the bracket, never the clocks.
struct ClockReading {
  double before = 0;
  double after = 0;
  double audio = NAN;     // "audio-pts": the stream time of the sound heard now; NaN when none
  double position = NAN;  // "time-pos"
};

// Listens to one mpv core beside the client (testsupport::CoreListener): the
// core's verbose log and a reading of its clocks every few milliseconds,
// however slowly the test runs frames. Destroyed before the core goes.
class CoreWatch {
 public:
  explicit CoreWatch(mpv_handle* core) : listener_(core, "test-watch") {
    if (!listener_.attached()) return;
    mpv_request_log_messages(listener_.handle(), "v");
    listener_.start([this](mpv_handle* handle) { watch(handle); });
  }

  bool attached() const { return listener_.attached(); }

  std::vector<std::string> log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::vector<ClockReading> readings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readings_;
  }
  // The log lines that contain `text`, joined for a failure message.
  std::string linesWith(const std::string& text) const {
    std::string joined;
    for (const std::string& line : log())
      if (line.find(text) != std::string::npos) joined += line + "\n";
    return joined;
  }

 private:
  static double read(mpv_handle* handle, const char* name) {
    double value = NAN;
    if (mpv_get_property(handle, name, MPV_FORMAT_DOUBLE, &value) < 0) return NAN;
    return value;
  }

  void watch(mpv_handle* handle) {
    constexpr double kPace = 0.01;  // seconds between readings, when no event comes first
    while (!listener_.stopping()) {
      ClockReading reading;
      reading.before = testsupport::monotonicSeconds();
      reading.audio = read(handle, "audio-pts");
      reading.position = read(handle, "time-pos");
      reading.after = testsupport::monotonicSeconds();
      std::vector<std::string> lines;
      for (double wait = kPace;; wait = 0) {
        const mpv_event* event = mpv_wait_event(handle, wait);
        if (event->event_id == MPV_EVENT_NONE) break;
        if (event->event_id == MPV_EVENT_SHUTDOWN) listener_.stop();
        if (event->event_id != MPV_EVENT_LOG_MESSAGE) continue;
        lines.push_back(testsupport::logLine(*static_cast<const mpv_event_log_message*>(event->data)));
      }
      std::lock_guard<std::mutex> lock(mutex_);
      readings_.push_back(reading);
      log_.insert(log_.end(), lines.begin(), lines.end());
    }
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<ClockReading> readings_;
  testsupport::CoreListener listener_;  // last: its thread ends before the rest goes
};

// What the sound did from the first reading after `shownAt` in which the
// picture had moved (its position past the one it first showed): how much
// stream time has been heard since, the longest time the heard stream time
// stood still (a pause, an underrun, sound that had not started: silence) and
// the longest jump ahead of the clock (sound skipped). The null audio output
// plays in real time, so while there is sound the heard stream time moves on
// between any two readings. Both are judged from the brackets of the
// readings, so a reading that came late can only shorten what is found. A
// step back of the time stamps (the live media's sound steps back one AAC
// frame, 21 ms, where its 2 s clip repeats) is neither.
struct Sound {
  bool moved = false;
  double heard = 0;
  double longestSilence = 0;
  double silenceFrom = 0;  // heard stream time where the longest silence began
  double longestSkip = 0;
};

Sound soundAfterMotion(const std::vector<ClockReading>& readings, double shownAt) {
  Sound sound;
  double firstPosition = NAN;
  double start = NAN;  // stream time heard when the picture began to move
  double heard = NAN;
  double heardBefore = 0;    // bracket start of the reading that gave `heard`
  double advancedAfter = 0;  // bracket end of the last reading at which the sound had moved on
  for (const ClockReading& r : readings) {
    if (r.before < shownAt) continue;
    if (!sound.moved) {
      if (std::isnan(r.position)) continue;
      if (std::isnan(firstPosition)) firstPosition = r.position;
      if (r.position <= firstPosition) continue;
      sound.moved = true;
      // Sound that has not started yet counts from where the picture is.
      start = heard = std::isnan(r.audio) ? r.position : r.audio;
      heardBefore = r.before;
      advancedAfter = r.after;
      continue;
    }
    if (!std::isnan(r.audio)) {
      if (r.audio > heard) {
        sound.longestSkip = std::max(sound.longestSkip, (r.audio - heard) - (r.after - heardBefore));
        advancedAfter = r.after;
      }
      heard = r.audio;
      heardBefore = r.before;
    }
    if (r.before - advancedAfter > sound.longestSilence) {
      sound.longestSilence = r.before - advancedAfter;
      sound.silenceFrom = heard - start;
    }
    sound.heard = heard - start;
  }
  return sound;
}

// mpv's verbose note of where playback began, in the stream time it shows
// (the stream's time stamps less "demuxer-start-time").
constexpr const char* kRestartLine = "playback restart complete @ ";

// The position of the first such note in `lines`; NaN without one.
double playbackStart(const std::string& lines) {
  const std::size_t at = lines.find(kRestartLine);
  return at == std::string::npos ? NAN : std::strtod(lines.c_str() + at + std::strlen(kRestartLine), nullptr);
}

class FastZap : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    frameDeadline = kDeadline;
    for (const char* media : {"live-red.ts", "live-lime.ts", "live-blue.ts", "live-yellow.ts"})
      testsupport::addMedia(server, media);
    server.setExtraArgs({"--live"});
  }

  // Starts the server with `channels` and the client's windowed run against it.
  bool start(const std::string& channels, bool fastZap) {
    app.options.fastZap = fastZap;
    return WindowedRunTest::start(channels);
  }

  // The same with one channel a line for each of `channels`, numbered from 1.
  bool start(const std::vector<LiveChannel>& channels, bool fastZap) {
    std::string list;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      testsupport::addMedia(server, channels[i].media);
      list += testsupport::iptvChannel(static_cast<int>(i) + 1, channels[i].name, channels[i].media);
    }
    return start(list, fastZap);
  }

  bool standbyReady(const std::string& address) { return ondrix::StandbyPoolTestPeer::ready(*testsupport::standbysOf(run), address, app.clock()); }
  std::string address(const LiveChannel& channel) const { return server.url() + "/media/" + channel.media; }

  // Waits, running no frames, until the server has had a GET of `media`:
  // the test acts within a few milliseconds of it, however long a frame takes.
  bool requestedWithoutFrames(const LiveChannel& channel) {
    const double deadline = testsupport::monotonicSeconds() + kDeadline;
    while (mediaGets(channel.media) == 0) {
      if (testsupport::monotonicSeconds() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Runs frames until `channel`'s colour is at the centre; the monotonic time
  // just after the frame that first showed it, or NaN past the deadline.
  double framesUntilShown(const LiveChannel& channel) {
    if (!framesUntil([&] { return shows(centre(frame()), channel.colour); })) return NAN;
    return testsupport::monotonicSeconds();
  }


  Rgb centre(const PpmImage& image) { return image.at(image.width / 2, image.height / 2); }

  int mediaGets(const std::string& media) { return server.countRequests("GET", "/media/" + media); }

  // What the server heard of `media` (its GETs, and where each live stream
  // began), in seconds from the first request of the run: for failure messages.
  std::string heardOf(const std::string& media) const {
    const std::vector<testsupport::LoggedRequest> requests = server.requests();
    std::string lines;
    for (const testsupport::LoggedRequest& r : requests) {
      if (r.target.find("/media/" + media) != 0) continue;
      char at[32];
      std::snprintf(at, sizeof at, "%.3f ", r.seconds - requests.front().seconds);
      lines += at + r.method + " " + r.target + "\n";
    }
    return lines;
  }

  // After a switch: the frame just run or the next shows `channel`, with no
  // new load of its stream at the server (it came from a standby).
  void expectShownFromStandby(const LiveChannel& channel, int loadsBefore) {
    const Rgb first = centre(frame());
    const Rgb second = centre(frame());
    EXPECT_TRUE(shows(first, channel.colour) || shows(second, channel.colour))
        << channel.name << ": centre after the switch: " << first.r << "," << first.g << "," << first.b
        << " then " << second.r << "," << second.g << "," << second.b;
    EXPECT_EQ(mediaGets(channel.media), loadsBefore) << channel.name << ": shown from its standby, not loaded again";
  }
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

  pressKey(run, SDLK_DOWN);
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
  EXPECT_TRUE(ondrix::StandbyPoolTestPeer::silent(*testsupport::standbysOf(run))) << "standbys never make a sound";
  EXPECT_EQ(cacheLimits(app.player), cacheLimits(plain)) << "the shown core caches as a plain player's does";

  // Mute applies to whatever plays: muted on lime, still muted once red,
  // taken over from its standby, plays again.
  pressKey(run, SDLK_M);
  ASSERT_TRUE(framesUntil([&] { return standbyReady(server.url() + "/media/live-red.ts"); }));
  pressKey(run, SDLK_UP);
  EXPECT_TRUE(testsupport::isRed(centre(frame())) || testsupport::isRed(centre(frame())));
  EXPECT_TRUE(coreMuted(app.player)) << "the user's mute follows the take-over";
  EXPECT_TRUE(app.player.muted.load());
  EXPECT_TRUE(ondrix::StandbyPoolTestPeer::silent(*testsupport::standbysOf(run)));
  EXPECT_EQ(cacheLimits(app.player), cacheLimits(plain)) << "a core back from standby caches as it did when shown";
  EXPECT_EQ(mediaGets("live-red.ts"), 1) << "red went to standby and came back without a new load";
}

// With --tv-keys the volume the user set goes with the picture, as mute does:
// a standby taken over plays at it, not at the core's own 100 %.
TEST_F(FastZap, VolumeFollowsTheTakeOver) {
  app.options.tvKeys = true;
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                        testsupport::iptvChannel(2, "Lime", "live-lime.ts") +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  const std::string lime = server.url() + "/media/live-lime.ts";
  pressKey(run, SDLK_VOLUMEDOWN);
  pressKey(run, SDLK_VOLUMEDOWN);
  ASSERT_EQ(app.toast, "Volume 90%");
  ASSERT_TRUE(framesUntil([&] { return standbyReady(lime); })) << "the next channel's standby never got ready";
  const int limeLoads = mediaGets("live-lime.ts");
  pressKey(run, SDLK_DOWN);
  ASSERT_EQ(mediaGets("live-lime.ts"), limeLoads) << "the standby was not taken over";
  double volume = 0.0;
  ASSERT_GE(mpv_get_property(testsupport::coreOf(app.player), "volume", MPV_FORMAT_DOUBLE, &volume), 0);
  EXPECT_EQ(volume, 90.0);
  EXPECT_EQ(app.viewer.volume, 90);
}

// A viewer who zaps on before the neighbour's standby has shown anything
// still gets it: it joined the stream earlier than a new load would. No
// taps here (as for a stream a tap cannot serve): the standby joins the
// stream on its own connection, as every standby did before taps.
TEST_F(FastZap, SwitchBeforeTheStandbyIsReadyTakesItOverStillOpening) {
  app.options.fastZapTaps = 0;
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                        testsupport::iptvChannel(2, "Lime", "live-lime.ts") +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  ASSERT_TRUE(framesUntil([&] { return mediaGets("live-lime.ts") == 1; })) << "the standby never opened";
  pressKey(run, SDLK_DOWN);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 2}));
  EXPECT_TRUE(framesUntil([&] { return isLime(centre(frame())); })) << "lime never showed";
  EXPECT_EQ(mediaGets("live-lime.ts"), 1) << "the opening standby was taken over, not loaded again";
  EXPECT_FALSE(coreMuted(app.player));
}

// Without taps (a stream a tap cannot serve), a stalled standby is not
// taken over: the switch loads the channel afresh.
TEST_F(FastZap, StalledStandbyFallsBackToALoadOfItsChannel) {
  app.options.fastZapTaps = 0;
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
  pressKey(run, SDLK_DOWN);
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
  // No taps: the standbys reopen on connections of their own, which the
  // server counts.
  app.options.fastZapTaps = 0;
  testsupport::DelayProxy link(server.port(), std::chrono::milliseconds(0));
  ASSERT_TRUE(link.start());
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") +
                        channelLine(2, "Lime", link.url() + "/media/live-lime.ts") +
                        testsupport::iptvChannel(3, "Blue", "live-blue.ts"),
                    true));
  const std::string red = server.url() + "/media/live-red.ts";
  const std::string blue = server.url() + "/media/live-blue.ts";
  ASSERT_TRUE(framesUntil([&] { return standbyReady(link.url() + "/media/live-lime.ts"); }));
  pressKey(run, SDLK_DOWN);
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
      pressKey(run, SDLK_DOWN);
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
  EXPECT_EQ(testsupport::standbysOf(run), nullptr);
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

// A viewer zapping down a list of six live channels, staying three seconds
// on each by the client's clock while frames run: each Down shows the next
// channel within two frames, from its standby (blue's opens as the zap
// before it lands, so it has the three seconds; yellow's and cyan's two zaps
// ahead). Whether the standby was ready at three seconds is noted, not judged
// (a join takes longer on a loaded machine); the press waits for it.
TEST_F(FastZap, DownDownDownEachShowsTheNextChannelWithinTwoFramesAfterThreeSeconds) {
  constexpr double kStaySeconds = 3.0;
  const std::vector<LiveChannel> channels{kRed, kLime, kBlue, kYellow, kCyan, kMagenta};
  ASSERT_TRUE(start(channels, true));
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";
  double arrived = app.clock();
  std::string readyAtThree;
  for (int next = 1; next <= 4; ++next) {
    const LiveChannel& channel = channels[static_cast<std::size_t>(next)];
    SCOPED_TRACE(channel.name);
    ASSERT_TRUE(framesUntil([&] { return app.clock() - arrived >= kStaySeconds; }));
    readyAtThree += channel.name + (standbyReady(address(channel)) ? ": ready " : ": not ready ");
    ASSERT_TRUE(framesUntil([&] { return standbyReady(address(channel)); }))
        << "its standby never got ready; the server heard:\n" << heardOf(channel.media);
    const int loads = mediaGets(channel.media);

    pressKey(run, SDLK_DOWN);
    arrived = app.clock();
    const Rgb first = centre(frame());
    const Rgb second = centre(frame());
    EXPECT_TRUE(shows(first, channel.colour) || shows(second, channel.colour))
        << "centre after the switch: " << first.r << "," << first.g << "," << first.b << " then " << second.r
        << "," << second.g << "," << second.b;
    EXPECT_EQ(app.current, next);
    EXPECT_EQ(mediaGets(channel.media), loads) << "shown from its standby, not loaded again";
  }
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 2, 3, 4, 5}));
  RecordProperty("standbys_at_three_seconds", readyAtThree);
  std::printf("standbys at three seconds: %s\n", readyAtThree.c_str());
}

// A standby taken over has a standby's small cache at the live edge, like a
// fresh join: it plays through for the join's seconds before the usual pause
// for the cache comes back, even when it had played for longer than that.
TEST_F(FastZap, TakeOverPlaysThroughForAJoinsSecondsThenPausesAsUsual) {
  ASSERT_TRUE(start(std::vector<LiveChannel>{kRed, kLime, kBlue}, true));
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";
  const auto standbyPosition = [&] {
    const ondrix::Player* standby = ondrix::StandbyPoolTestPeer::player(*testsupport::standbysOf(run), address(kLime));
    double position = NAN;
    if (standby && testsupport::coreOf(*standby))
      mpv_get_property(testsupport::coreOf(*standby), "time-pos", MPV_FORMAT_DOUBLE, &position);
    return position;
  };
  ASSERT_TRUE(framesUntil([&] { return standbyReady(address(kLime)); }));
  const double readyAt = standbyPosition();
  ASSERT_TRUE(framesUntil([&] { return standbyPosition() >= readyAt + ondrix::kJoinSeconds + 0.5; }))
      << "the standby did not play on for longer than a join";

  pressKey(run, SDLK_DOWN);
  ASSERT_EQ(app.current, 1);
  EXPECT_FALSE(testsupport::flagOf(app.player, "cache-pause")) << "paused for the cache as soon as it was shown";
  const double shownFrom = app.player.timePosition();
  ASSERT_TRUE(framesUntil([&] { return app.player.timePosition() >= shownFrom + ondrix::kJoinSeconds + 0.2; }));
  EXPECT_TRUE(testsupport::flagOf(app.player, "cache-pause")) << "the usual pause never came back";
}

// With --tv-keys a number being typed opens its channel in a standby, so its
// commit shows it at once: by Enter, and by the entry's timer.
TEST_F(FastZap, TypedNumberOpensInAStandbyAndItsCommitShowsItAtOnce) {
  app.options.tvKeys = true;
  const std::vector<LiveChannel> channels{kRed, kLime, kBlue, kYellow, kCyan, kMagenta};
  ASSERT_TRUE(start(channels, true));
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";

  // The viewer takes longer over the number than the entry's timer allows:
  // while the standby joins, the test keeps the entry as if a digit had just
  // been typed, so that Enter finds it ready.
  pressKey(run, SDLK_5);
  ASSERT_TRUE(framesUntil([&] {
    app.entry.typedAt = app.clock();
    return standbyReady(address(kCyan));
  })) << "the typed channel's standby never got ready; the server heard:\n" << heardOf(kCyan.media);
  int loads = mediaGets(kCyan.media);
  pressKey(run, SDLK_RETURN);
  EXPECT_EQ(app.current, 4);
  expectShownFromStandby(kCyan, loads);

  pressKey(run, SDLK_3);
  ASSERT_TRUE(framesUntil([&] {
    app.entry.typedAt = app.clock();
    return standbyReady(address(kBlue));
  })) << "the typed channel's standby never got ready; the server heard:\n" << heardOf(kBlue.media);
  loads = mediaGets(kBlue.media);
  // Now the timer ends the entry: the frame that commits it draws the channel.
  app.entry.typedAt = app.clock() - ondrix::kChannelEntrySeconds;
  expectShownFromStandby(kBlue, loads);
  EXPECT_EQ(app.current, 2);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 5, 3}));
}

// With the list open, the channel under a cursor that has rested opens in a
// standby: Enter shows it at once.
TEST_F(FastZap, EnterInTheListShowsTheRestingCursorsChannelAtOnce) {
  const std::vector<LiveChannel> channels{kRed, kLime, kBlue, kYellow, kCyan, kMagenta};
  ASSERT_TRUE(start(channels, true));
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";
  pressKey(run, SDLK_TAB);
  for (int row = 0; row < 3; ++row) pressKey(run, SDLK_DOWN);
  ASSERT_EQ(app.selected, 3);
  ASSERT_TRUE(framesUntil([&] { return standbyReady(address(kYellow)); }))
      << "the cursor's channel never got a ready standby; the server heard:\n" << heardOf(kYellow.media);
  const int loads = mediaGets(kYellow.media);
  pressKey(run, SDLK_RETURN);
  EXPECT_FALSE(app.showList);
  EXPECT_EQ(app.current, 3);
  expectShownFromStandby(kYellow, loads);
}

// A jump to a channel that nothing held loads it afresh, and the channel left
// plays on in a standby: Backspace goes back at once, and again forth.
TEST_F(FastZap, BackspaceAfterAJumpReturnsAtOnceAndAgainForth) {
  app.options.tvKeys = true;
  const std::vector<LiveChannel> channels{kRed, kLime, kBlue, kYellow, kCyan, kMagenta};
  ASSERT_TRUE(start(channels, true));
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";
  ASSERT_TRUE(framesUntil([&] { return standbyReady(address(kLime)); }));
  ASSERT_EQ(ondrix::StandbyPoolTestPeer::player(*testsupport::standbysOf(run), address(kYellow)), nullptr)
      << "no standby held the channel jumped to";
  const int yellowLoads = mediaGets(kYellow.media);  // its tap's, if it has one by now

  run.switchTo(3);  // a click in the list, before any rest
  ASSERT_FALSE(std::isnan(framesUntilShown(kYellow))) << "the channel jumped to never showed";
  EXPECT_LE(mediaGets(kYellow.media), yellowLoads + 1) << "one load at most: from its tap, or of its address";
  ASSERT_TRUE(framesUntil([&] { return standbyReady(address(kRed)); }))
      << "the channel left did not stay ready in a standby; the server heard:\n" << heardOf(kRed.media);

  int loads = mediaGets(kRed.media);
  EXPECT_EQ(loads, 1) << "the channel left plays on: never loaded again";
  pressKey(run, SDLK_BACKSPACE);
  EXPECT_EQ(app.current, 0);
  expectShownFromStandby(kRed, loads);

  ASSERT_TRUE(framesUntil([&] { return standbyReady(address(kYellow)); }));
  loads = mediaGets(kYellow.media);
  pressKey(run, SDLK_BACKSPACE);
  EXPECT_EQ(app.current, 3);
  expectShownFromStandby(kYellow, loads);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 4, 1, 4}));
  EXPECT_TRUE(ondrix::StandbyPoolTestPeer::silent(*testsupport::standbysOf(run)));
}

// A Down pressed within milliseconds of the neighbour's standby asking for
// its stream (no frame run in between) takes that standby over while it
// joins, and the first picture of the channel is the stream's first key frame
// after that join, not a later one: the server notes where the join began,
// the media file says where each key frame lies and its time stamp, and mpv
// reports the time stamp its playback started at.
TEST_F(FastZap, StandbyStillJoiningIsTakenOverAndShowsTheFirstKeyFrameAfterItsJoin) {
  // A standby that joins its stream on its own connection (no taps: as for
  // a stream a tap cannot serve); one that plays from a tap starts at a key
  // frame it held.
  app.options.fastZapTaps = 0;
  // mpv writes its note of the start of playback once, and only to the
  // clients that listen to its log at that moment. Lime comes through a
  // proxy that holds back the stream's bytes until the watch listens, so
  // the start cannot come first (a join next to a key frame plays within a
  // few tenths of a second), and the standby is still joining at the press.
  testsupport::DelayProxy link(server.port(), std::chrono::milliseconds(0));
  ASSERT_TRUE(link.start());
  link.hold(true);
  const std::string lime = link.url() + "/media/" + kLime.media;
  ASSERT_TRUE(start(testsupport::iptvChannel(1, kRed.name, kRed.media) + channelLine(2, kLime.name, lime) +
                        testsupport::iptvChannel(3, kBlue.name, kBlue.media),
                    true));
  // The neighbours' standbys open in the frame in which red has started
  // playing: the first core to play tells the others its sound output.
  ASSERT_TRUE(framesUntil([&] { return app.player.played(); }));
  ASSERT_TRUE(requestedWithoutFrames(kLime)) << "lime's standby never opened";
  ASSERT_FALSE(standbyReady(lime));
  pressKey(run, SDLK_DOWN);
  CoreWatch watch(testsupport::coreOf(app.player));
  ASSERT_TRUE(watch.attached());
  link.hold(false);
  ASSERT_FALSE(std::isnan(framesUntilShown(kLime))) << "lime never showed";
  ASSERT_TRUE(framesUntil([&] { return !watch.linesWith(kRestartLine).empty(); }))
      << "mpv never reported the start of playback";
  const double began = playbackStart(watch.linesWith(kRestartLine));
  double streamStart = NAN;  // what mpv subtracts from the stream's time stamps
  ASSERT_GE(mpv_get_property(testsupport::coreOf(app.player), "demuxer-start-time", MPV_FORMAT_DOUBLE, &streamStart), 0);

  const std::vector<testsupport::LiveJoin> joins = server.liveJoins(kLime.media);
  ASSERT_FALSE(joins.empty()) << "the server noted no live start of lime";
  const std::uint64_t join = joins.back().byte;
  const std::optional<testsupport::TsTimeline> timeline =
      testsupport::TsTimeline::read(server.mediaDir() + "/" + kLime.media);
  ASSERT_TRUE(timeline) << "no clock references in " << kLime.media;
  const std::vector<KeyFrame>& keys = timeline->keyFrames();
  const auto firstAfterJoin =
      std::find_if(keys.begin(), keys.end(), [&](const KeyFrame& key) { return key.byte >= join; });
  // The file loops, and its time stamps start again; a join in its last GOP
  // (some 25 s after the server started) would leave nothing to compare.
  ASSERT_NE(firstAfterJoin, keys.end()) << "joined at byte " << join << ", after the file's last key frame";
  const auto shown = std::min_element(keys.begin(), keys.end(), [&](const KeyFrame& a, const KeyFrame& b) {
    return std::abs(a.pts - streamStart - began) < std::abs(b.pts - streamStart - began);
  });
  EXPECT_EQ(shown - firstAfterJoin, 0) << "joined at byte " << join << "; the first key frame after it is at "
                                       << firstAfterJoin->pts << " s, playback started at "
                                       << streamStart + began << " s (key frames after it: "
                                       << shown - firstAfterJoin << ")";
  EXPECT_LT(std::abs(streamStart + began - firstAfterJoin->pts), 0.5 / 25)
      << "playback started between key frames, at " << streamStart + began << " s";
  EXPECT_EQ(mediaGets(kLime.media), 1) << "the joining standby was taken over, not loaded again";
}

// The sound of the shown channel from the moment its picture moves, for five
// seconds of stream time, after each way a channel arrives with fast
// zapping: a take-over of a standby still joining, of a ready one, and a far
// jump's fresh load. The stream time heard must keep pace with the clock.
TEST_F(FastZap, NoSoundGapOverATenthOfASecondOnceThePictureMoves) {
  constexpr double kHeardSeconds = 5.0;
  constexpr double kLongestGap = 0.1;
  ASSERT_TRUE(start({kRed, kLime, kBlue, kYellow, kCyan, kMagenta}, true));
  struct Arrival {
    const char* how;
    const LiveChannel& channel;
    std::function<bool()> act;  // false when the scene could not be set
  };
  const Arrival arrivals[] = {
      {"take-over of a standby still joining", kLime,
       [&] {
         if (!framesUntil([&] { return app.player.played(); }) || !requestedWithoutFrames(kLime))
           return false;
         pressKey(run, SDLK_DOWN);
         return true;
       }},
      {"take-over of a ready standby", kBlue,
       [&] {
         if (!framesUntil([&] { return standbyReady(address(kBlue)); })) return false;
         pressKey(run, SDLK_DOWN);
         return true;
       }},
      // Zapping down from blue the standbys hold yellow, cyan and lime;
      // magenta's tap holds its last GOPs.
      {"jump to a channel no standby holds, from its tap", kMagenta,
       [&] {
         if (!framesUntil([&] { return testsupport::tapsOf(run)->figures(address(kMagenta)).leadHeld; }))
           return false;
         run.switchTo(5);
         return true;
       }},
  };
  for (const Arrival& arrival : arrivals) {
    SCOPED_TRACE(arrival.how);
    ASSERT_TRUE(arrival.act());
    const int loadsOnArrival = mediaGets(arrival.channel.media);
    CoreWatch watch(testsupport::coreOf(app.player));
    ASSERT_TRUE(watch.attached());
    const double shownAt = framesUntilShown(arrival.channel);
    ASSERT_FALSE(std::isnan(shownAt)) << arrival.channel.name << " never showed";
    ASSERT_TRUE(framesUntil([&] { return soundAfterMotion(watch.readings(), shownAt).heard >= kHeardSeconds; }))
        << "five seconds of sound never came";
    const Sound sound = soundAfterMotion(watch.readings(), shownAt);
    std::printf("%s: longest silence %.3f s (from %.2f s in), longest skip %.3f s\n", arrival.how,
                sound.longestSilence, sound.silenceFrom, sound.longestSkip);
    EXPECT_LE(sound.longestSilence, kLongestGap)
        << "silence from " << sound.silenceFrom << " s into the sound; the core said:\n"
        << watch.linesWith("uffering") << watch.linesWith("underrun");
    EXPECT_LE(sound.longestSkip, kLongestGap) << "sound skipped ahead of the clock";
    EXPECT_EQ(mediaGets(arrival.channel.media), loadsOnArrival)
        << "its standby's or its tap's stream went on, not loaded again";
  }
}

// Every channel has a tap that holds its last GOPs, so however the viewer
// heads for a channel, it plays from the newest key frame held, on the tap's
// connection (the stream is not asked for again): a typed number and a list
// pick through the standby that opens on it (Enter then shows it within two
// frames), a far jump (a click in the list, no rest) by a load from memory.
// Yellow comes through a link that the test stalls just before the viewer
// heads for it, so no byte of it arrives after that: a load that waited for
// the stream's next key frame (5 s GOP here) would show nothing. Released,
// the picture goes on with the live bytes on the same connection.
enum class Heading { TypedNumber, ListPick, FarJump };

struct HeadingCase {
  const char* name;
  Heading heading;
};
void PrintTo(const HeadingCase& c, std::ostream* out) { *out << c.name; }

class FastZapFromMemory : public FastZap, public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(FastZapFromMemory, TheChannelPlaysFromItsTapWithoutANewByte) {
  const Heading heading = GetParam().heading;
  app.options.tvKeys = true;
  testsupport::DelayProxy link(server.port(), std::chrono::milliseconds(0));
  ASSERT_TRUE(link.start());
  const LiveChannel red{"live-gop5-red.ts", "Red", testsupport::colours::red};
  const LiveChannel yellow{"live-gop5-yellow.ts", "Yellow", testsupport::colours::yellow};
  std::string list = testsupport::iptvChannel(1, "Red", red.media);
  for (int number = 2; number <= 6; ++number) {
    const std::string media = number == 4 ? yellow.media : "live-gop5-blue.ts";
    testsupport::addMedia(server, media);
    const std::string base = number == 4 ? link.url() : server.url();
    list += channelLine(number, number == 4 ? "Yellow" : "Blue " + std::to_string(number), base + "/media/" + media);
  }
  testsupport::addMedia(server, red.media);
  ASSERT_TRUE(start(list, true));
  const std::string yellowAddress = link.url() + "/media/" + yellow.media;
  ASSERT_FALSE(std::isnan(framesUntilShown(red))) << "the first channel never showed";
  ondrix::StreamTaps& taps = *testsupport::tapsOf(run);
  const ondrix::StandbyPool& pool = *testsupport::standbysOf(run);
  // A key frame held with a second of the stream after it: what a load
  // from memory starts from.
  ASSERT_TRUE(framesUntil([&] { return taps.figures(yellowAddress).leadHeld; }))
      << "yellow's tap never held a key frame; the server heard:\n" << heardOf(yellow.media);
  ASSERT_EQ(mediaGets(yellow.media), 1) << "the tap's one request";
  ASSERT_EQ(ondrix::StandbyPoolTestPeer::player(pool, yellowAddress), nullptr) << "no standby holds yellow";

  link.hold(true);
  // The number's entry is kept open while its standby opens, as if a digit
  // had just been typed.
  const auto keepEntry = [&] {
    if (heading == Heading::TypedNumber) app.entry.typedAt = app.clock();
  };
  switch (heading) {
    case Heading::TypedNumber:
      pressKey(run, SDLK_4);
      break;
    case Heading::ListPick:
      pressKey(run, SDLK_TAB);
      for (int row = 0; row < 3; ++row) pressKey(run, SDLK_DOWN);
      ASSERT_EQ(app.selected, 3);
      break;
    case Heading::FarJump:
      run.switchTo(3);
      ASSERT_EQ(app.current, 3);
      EXPECT_TRUE(framesUntil([&] { return shows(centre(frame()), yellow.colour); }))
          << "yellow never showed from what its tap held";
      break;
  }
  if (heading != Heading::FarJump) {
    EXPECT_TRUE(framesUntil([&] {
      keepEntry();
      return ondrix::StandbyPoolTestPeer::drewPicture(pool, yellowAddress);
    })) << "yellow's standby never drew a picture from what its tap held";
  }
  EXPECT_EQ(mediaGets(yellow.media), 1) << "from the tap, not loaded again";

  link.hold(false);
  if (heading != Heading::FarJump) {
    // Ready once it plays on with the live bytes; then the switch is a
    // take-over.
    ASSERT_TRUE(framesUntil([&] {
      keepEntry();
      return standbyReady(yellowAddress);
    })) << "yellow's standby never got ready";
    pressKey(run, SDLK_RETURN);
    EXPECT_FALSE(app.showList);
    EXPECT_EQ(app.current, 3);
    expectShownFromStandby(yellow, 1);
  }
  const double shownAt = app.player.timePosition();
  EXPECT_TRUE(framesUntil([&] { return app.player.timePosition() >= shownAt + 2.0; }))
      << "the picture did not go on with the live bytes";
  EXPECT_EQ(mediaGets(yellow.media), 1) << "the live bytes came on the tap's connection";
  EXPECT_GE(taps.figures(yellowAddress).readers, 1);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 4}));
}

INSTANTIATE_TEST_SUITE_P(Headings, FastZapFromMemory,
                         ::testing::Values(HeadingCase{"TypedNumber", Heading::TypedNumber},
                                           HeadingCase{"ListPick", Heading::ListPick},
                                           HeadingCase{"FarJump", Heading::FarJump}),
                         [](const ::testing::TestParamInfo<HeadingCase>& row) { return row.param.name; });

// With the server down at start there is no list before the window: the
// taps come with the player, the run says it cannot reach the server, and
// once a retry finds the server the first channel plays with one GET.
TEST_F(FastZap, AServerDownAtStartPlaysTheFirstChannelOnceARetryFindsIt) {
  testsupport::addMedia(server, kRed.media);
  testsupport::addMedia(server, kLime.media);
  server.setChannels(testsupport::iptvChannel(1, kRed.name, kRed.media) +
                     testsupport::iptvChannel(2, kLime.name, kLime.media));
  app.options.fastZap = true;
  app.server = {"127.0.0.1", server.port()};
  started = startWindowed(run, server.url());
  ASSERT_TRUE(started);
  EXPECT_EQ(app.toast.rfind("Cannot reach", 0), 0u) << app.toast;
  ASSERT_NE(testsupport::tapsOf(run), nullptr);
  ASSERT_TRUE(server.start());
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";
  EXPECT_EQ(server.countRequests("GET", kChannelListPath), 1);
  EXPECT_EQ(mediaGets(kRed.media), 1);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1}));
}

// A multicast channel is tapped too: a far jump to it plays from what its
// tap held, and goes on with the datagrams the tap goes on receiving.
TEST_F(FastZap, AFarJumpToAMulticastChannelPlaysFromItsTap) {
  if (const std::string reason = testsupport::multicastUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  testsupport::MulticastSender lime("239.255.41.9", testsupport::testMedia(kLime.media), 500'000);
  ASSERT_TRUE(lime.start());
  std::string list = testsupport::iptvChannel(1, kRed.name, kRed.media);
  for (int number = 2; number <= 6; ++number)
    list += number == 4 ? channelLine(4, kLime.name, lime.url())
                        : testsupport::iptvChannel(number, "Blue " + std::to_string(number), kBlue.media);
  ASSERT_TRUE(start(list, true));
  ASSERT_FALSE(std::isnan(framesUntilShown(kRed))) << "the first channel never showed";
  ondrix::StreamTaps& taps = *testsupport::tapsOf(run);
  ASSERT_TRUE(framesUntil([&] { return taps.figures(lime.url()).leadHeld; }))
      << "the multicast channel's tap never held a key frame a second old";
  ASSERT_EQ(ondrix::StandbyPoolTestPeer::player(*testsupport::standbysOf(run), lime.url()), nullptr)
      << "no standby holds it";
  run.switchTo(3);
  ASSERT_EQ(app.current, 3);
  EXPECT_TRUE(framesUntil([&] { return shows(centre(frame()), kLime.colour); })) << "lime never showed";
  EXPECT_GE(taps.figures(lime.url()).readers, 1) << "the shown player reads from the tap";
  const double shownAt = app.player.timePosition();
  EXPECT_TRUE(framesUntil([&] { return app.player.timePosition() >= shownAt + 2.0; }))
      << "the picture did not go on with the datagrams";
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{1, 4}));
}

// At start-up the list comes before the window, and the first channel's tap
// connects while the window, GL and the player start: its key-frame wait
// overlaps them, and the first load plays from it. A probe at the end of
// the extensions' list, at the list's moment, waits (running no frames)
// until the server has heard the stream asked for: the window cannot open
// before it. The channel to start on is the one --remember kept, when it
// kept one.
class ListProbe : public Extension {
 public:
  explicit ListProbe(std::function<void(Host&, int)> seen) : seen_(std::move(seen)) {}
  void listBeforeWindow(Host& host, int first) override { seen_(host, first); }

 private:
  std::function<void(Host&, int)> seen_;
};

struct StartCase {
  const char* name;
  int remembered;  // the list index --remember kept; -1: no --remember
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class FastZapStart : public FastZap, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FastZapStart, TheFirstChannelsTapOpensBeforeTheWindowAndItsFirstLoadPlaysFromIt) {
  const std::vector<LiveChannel> channels{kRed, kLime, kBlue};
  const int remembered = GetParam().remembered;
  const int first = remembered < 0 ? 0 : remembered;
  const LiveChannel& expected = channels[static_cast<std::size_t>(first)];
  testsupport::TempDir state;
  if (remembered >= 0) {
    app.options.remember = true;
    app.environment = testsupport::tableEnvironment({{"XDG_STATE_HOME", state.path()}});
    ondrix::RememberedState kept;
    kept.hasLast = true;
    kept.lastNumber = remembered + 1;
    kept.lastName = expected.name;
    std::string error;
    ASSERT_TRUE(ondrix::writeWholeFile(std::filesystem::path(state.path()) / "ondrix-client" /
                                           ondrix::stateFileName("127.0.0.1", server.port()),
                                       ondrix::writeState(kept), &error))
        << error;
  }
  bool windowOpen = true;
  int firstSeen = -1;
  bool heard = false;
  app.options.fastZap = true;
  run.extensions = makeExtensions(app.options);
  run.extensions.push_back(std::make_unique<ListProbe>([&](Host& host, int index) {
    windowOpen = host.app.window != nullptr;
    firstSeen = index;
    heard = testsupport::waitUntil([&] { return mediaGets(expected.media) >= 1; }, kDeadline);
  }));
  ASSERT_TRUE(start(channels, true));
  EXPECT_FALSE(windowOpen) << "the list came after the window";
  EXPECT_EQ(firstSeen, first);
  EXPECT_TRUE(heard) << "the first channel's stream was not asked for before the window";
  EXPECT_EQ(server.countRequests("GET", kChannelListPath), 1) << "the list is fetched once";

  ASSERT_FALSE(std::isnan(framesUntilShown(expected))) << "the first channel never showed";
  EXPECT_EQ(mediaGets(expected.media), 1) << "the first load played from the tap's connection";
  EXPECT_GE(testsupport::tapsOf(run)->figures(address(expected)).readers, 1);
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{first + 1}));
}

INSTANTIATE_TEST_SUITE_P(Starts, FastZapStart,
                         ::testing::Values(StartCase{"FirstInTheList", -1}, StartCase{"RememberedChannel", 2}),
                         [](const ::testing::TestParamInfo<StartCase>& row) { return row.param.name; });

}  // namespace
