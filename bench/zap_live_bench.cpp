// Zapping on live streams as a viewer meets it: the channel server in live
// mode (twelve channels, each joined at its live position, mid-GOP, 2 s GOP
// at 25 fps, 720p with sound, a solid colour with a box whose grey changes
// every frame: tests/make-media live-tick-*.ts; with ZAP_LIVE_GOP=5 the same
// with a 5 s GOP, live-tick-gop5-*.ts) behind a proxy adding 20 ms of round
// trip, which counts the bytes it carries to the client (Mbit/s per case).
// Every figure is read from what reaches the window: inside each buffer swap
// the centre (which channel) and the box (has the picture moved since the
// last swap?) are read back (bench/swap_watch.h).
//
// Per switch, from the call that starts it:
//   first   the first swap showing the new channel's colour
//   moving  the first swap after it whose box differs (the picture moves)
//   smooth  the first swap after which the box keeps changing, never still
//           longer than 100 ms (and three swaps), for 2 s, or until the
//           viewer moves on when that comes sooner
//   key     when the stream's next key frame reached the client, for a load
//           made by the switch (from where the server began the stream and
//           the media's own key frames, tests/support/ts_timeline.h); a
//           switch that took over a standby joined earlier and has none
//   freeze  the picture stood still longer than 100 ms after it had moved
//   longest frame  the longest swap-to-swap interval from the last swap
//           before the switch to 1 s after its first picture
// and where it came from: a ready standby, one still opening, a load from a
// stream tap holding a key frame of the channel, or a fresh load.
//
//   BM_Join/J/O          one player's core, 40 loads afresh of a channel,
//                        each watched 4 s: the player's core options (J=0),
//                        with the join options of --fast-zap added (J=1), or
//                        with one of the remedies they were chosen from
//                        (J>1, joinVariants); O=1 the channels whose sound is
//                        muxed up to 0.8 s behind the picture
//                        (live-tick-late-*.ts) instead of 0.32 s. Besides the
//                        picture: when the sound started against the motion,
//                        its longest gap once the picture moved (mpv's log),
//                        how far the playback fell behind the stream's
//                        arrival, and |A-V| at the end of the watch
//   BM_ZapBare/P         (a) libmpv alone, loadfile of the next channel
//   BM_ZapClient/P       (b) the client as it is (switchTo: the switch
//                        request, then the load)
//   BM_ZapFast/P/T       (c) the client with --fast-zap, to the next channel
//   BM_ZapFastJump/P/T   (d) the client with --fast-zap, two channels on
//                        (as from the list): no standby holds it
//                        T=1 with the stream taps (--fast-zap's default),
//                        T=0 with --fast-zap-taps 0
// with the viewing profile P: 0 surfing (each channel watched a drawn 0.5 to
// 2.5 s, Down), 1 browsing (3 to 5 s, Down), 2 ten Down then ten Up presses
// (surfing's pace).
// A viewer heading for a channel, with --fast-zap and --tv-keys, each
// channel then watched 2 to 4 s (K=1 with the taps, K=0 with
// --fast-zap-taps 0):
//   BM_ZapTyped/T/K      (e) a far channel's two-digit number typed, the
//                        digits 0.3 to 0.6 s apart, then Enter (T=0), or the
//                        entry's timer (T=1), from which it is timed
//   BM_ZapList/K         (f) the list: Tab, 2 to 4 rows down at 0.2 to 0.5 s
//                        a row, a rest of 0.5 to 1.5 s, Enter
//   BM_ZapBack/K         (g) a jump to a far channel nothing held, then
//                        Backspace back, in turns
//   BM_Idle/M/S          the client playing one channel for 10 s after 8 s
//                        of warm-up, straight from the server: resident
//                        memory, CPU seconds per second of this process and
//                        frames per second. M: the media (0 the solid
//                        live-tick ones, 1 a moving 720p pattern, 2 the same
//                        at 1080p, both ~4 Mbit/s of real video); S: 0 without
//                        fast zapping, 1 with it as it starts (two
//                        standbys), 2 with it after a Down press (three), 3
//                        then with the list open on a channel none of them
//                        holds (four, and the list's preview); 4 as 1 with
//                        --fast-zap-taps 0. With taps: how many are open,
//                        what they receive (Mbit/s) and hold.
//
// Each case must run in a process of its own (bench/zap-live-figures runs
// them so): mpv cores, threads and allocator arenas left by one case would
// weigh on the next. With ZAP_LIVE_CSV set, every switch is appended to
// that file as a row. Needs an X server (DISPLAY, e.g. Xvfb) and ffmpeg.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "tv_keys/tv_keys.h"
#include "app/windowed.h"
#include "bench/bare_player.h"
#include "bench/cpu_time.h"
#include "bench/swap_watch.h"
#include "player/core_options.h"
#include "player/player.h"
#include "player/standby_pool.h"
#include "support/extension_state.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/delay_proxy.h"
#include "support/standby_pool_peer.h"
#include "support/media.h"
#include "support/player_peer.h"
#include "support/player_window.h"
#include "support/process.h"
#include "support/ts_timeline.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace colours = testsupport::colours;

constexpr double kShowTimeout = 15.0;
constexpr double kSmoothSpan = 2.0;     // seconds the picture must keep moving
// A picture that stays the same for longer than kLongestStill, over at least
// kStillSwaps presented frames, has paused. The count keeps a slow frame loop
// out of it: at 25 frames a second on software GL, two slow turns of the loop
// last over 100 ms although each shows the stream's next frame.
constexpr double kLongestStill = 0.1;
constexpr int kStillSwaps = 3;
constexpr int kTickerStep = 16;         // a smaller change of the box is noise
constexpr double kJoinWatch = 4.0;      // seconds each join of BM_Join is watched
constexpr int kJoins = 40;
constexpr double kIdleWarmUp = 8.0;     // the standbys open once the shown channel plays
constexpr double kIdleSeconds = 10.0;
constexpr std::chrono::milliseconds kRoundTrip{20};
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct Channel {
  const char* name;         // ffmpeg's name of the colour, in the media's name
  testsupport::Rgb colour;  // what the centre reads back as
};
// Twelve colours that differ by more than the tolerance of shows() in at
// least one component, pair by pair, and from black and white.
constexpr Channel kChannels[] = {
    {"red", colours::red},          {"lime", colours::lime},           {"blue", colours::blue},
    {"yellow", colours::yellow},    {"cyan", colours::cyan},           {"magenta", colours::magenta},
    {"orange", {255, 165, 0}},      {"purple", {128, 0, 128}},         {"springgreen", {0, 255, 127}},
    {"dodgerblue", {30, 144, 255}}, {"deeppink", {255, 20, 147}},      {"chartreuse", {127, 255, 0}}};
constexpr int kChannelCount = 12;
static_assert(std::size(kChannels) == kChannelCount);
// The frame time of the media (25 fps): a frame around a switch should take
// at most two.
constexpr double kFrameTime = 0.04;
// How long after a switch's first picture its frames count as around it.
constexpr double kFramesAfterFirst = 1.0;

// The GOP of the live-tick channels in seconds: 2 (live-tick-*.ts), or 5
// with ZAP_LIVE_GOP=5 (live-tick-gop5-*.ts).
int gopSeconds() {
  const char* set = std::getenv("ZAP_LIVE_GOP");
  return set && std::atoi(set) == 5 ? 5 : 2;
}

// The media of channel i: the late-sound twins have a 2 s GOP only.
std::string tickMedia(int i, bool lateSound) {
  const std::string kind = lateSound ? "late-" : gopSeconds() == 5 ? "gop5-" : "";
  return "live-tick-" + kind + kChannels[i].name + ".ts";
}
// Two on: neither a neighbour nor, after a jump, the last channel, so no
// standby holds it (three on would go back and forth between two channels).
constexpr int kJump = 2;
constexpr int kViewerSwitches = 30;  // of each viewer heading for a channel (BM_ZapTyped and on)

struct Profile {
  const char* name;
  double minHold;  // seconds a channel plays before the next press, drawn
  double maxHold;
  int switches;
  bool downThenUp;  // ten Down presses, ten Up, again and again
};
constexpr Profile kProfiles[] = {
    {"surfing", 0.5, 2.5, 60, false}, {"browsing", 3.0, 5.0, 30, false}, {"down-up", 0.5, 2.5, 40, true}};

double now() { return testsupport::monotonicSeconds(); }

// The live channel server and the delaying proxy in front of it.
struct Setup {
  testsupport::ChannelServer server;
  std::unique_ptr<testsupport::DelayProxy> proxy;
  std::vector<std::optional<testsupport::TsTimeline>> timelines;
  std::vector<std::string> media;
  bool ok = false;

  // The twelve live-tick channels (their late-sound twins when `lateSound`),
  // or twelve copies of one moving pattern.
  explicit Setup(const char* pattern = nullptr, bool lateSound = false) {
    for (int i = 0; i < kChannelCount; ++i) {
      std::string name = tickMedia(i, lateSound);
      if (pattern) {
        // Copies, not links: the server serves no link that leaves its folder.
        name = "pattern-" + std::to_string(i + 1) + ".ts";
        std::filesystem::copy_file(testsupport::testMedia(pattern), server.mediaDir() + "/" + name);
      } else {
        testsupport::addMedia(server, name);
      }
      media.push_back(name);
      timelines.push_back(testsupport::TsTimeline::read(server.mediaDir() + "/" + name));
    }
    server.setExtraArgs({"--live"});
    if (!server.start()) return;
    proxy = std::make_unique<testsupport::DelayProxy>(server.port(), kRoundTrip);
    ok = proxy->start();
  }

  // The channel list and the streams through `base` (the proxy or the server).
  // The server numbers the channels from `firstNumber` on.
  void listVia(const std::string& base, int firstNumber = 1) {
    std::string text;
    for (int i = 0; i < kChannelCount; ++i)
      text += std::to_string(firstNumber + i) + "\tLive " + std::to_string(i + 1) + "\t0\t0\tiptv\t" + base +
              "/media/" + media[static_cast<std::size_t>(i)] + "\n";
    server.setChannels(text);
  }
  std::string streamUrl(int i) const { return proxy->url() + "/media/" + media[static_cast<std::size_t>(i)]; }

  // Stream seconds from where the server began the first connection to
  // channel i at or after `since` to the end of its media's loop, where the
  // test media's time stamps start again (sound and picture at different
  // bytes, which no broadcast does); NaN when unknown.
  double loopLeft(int i, double since) const {
    const auto& timeline = timelines[static_cast<std::size_t>(i)];
    if (!timeline) return kNone;
    for (const testsupport::LiveJoin& join : server.liveJoins(media[static_cast<std::size_t>(i)]))
      if (join.seconds >= since) return timeline->duration() - timeline->at(join.byte);
    return kNone;
  }

  // When the next key frame of channel i reached the client after the first
  // connection to it that the server began at or after `since`; NaN when
  // there is none.
  double keyFrameAfter(int i, double since) const {
    const auto& timeline = timelines[static_cast<std::size_t>(i)];
    if (!timeline) return kNone;
    for (const testsupport::LiveJoin& join : server.liveJoins(media[static_cast<std::size_t>(i)])) {
      if (join.seconds < since) continue;
      // Half the proxy's round trip: the server's send to the client's receipt.
      return join.seconds + timeline->keyFrameWait(join.byte) + std::chrono::duration<double>(kRoundTrip).count() / 2;
    }
    return kNone;
  }
};

void noteLoad(benchmark::State& state, const char* name) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) state.counters[name] = load[0];
}

// One switch as the window showed it; times in seconds from its start.
struct Switch {
  const char* source = "fresh";  // "ready", "opening", "tap" or "fresh"
  double first = kNone;
  double moving = kNone;
  double smooth = kNone;
  double key = kNone;
  bool freeze = false;
  // The longest swap-to-swap interval from the last swap before the switch
  // to kFramesAfterFirst after its first picture (or the viewer's next move).
  double longestFrame = kNone;
  double longestFrameAt = kNone;  // when that frame's swap returned
};

// Runs frames until the new channel shows, then for `hold` seconds more,
// following the box; false when nothing showed within kShowTimeout.
// `swapBefore`: when the last swap before the switch returned, when the
// switch came inside a frame since (else the last swap before this call).
bool watchSwitch(const std::function<void()>& frame, testsupport::Rgb want, double start, double hold, Switch& out,
                 double swapBefore = kNone) {
  double lastSwap = std::isnan(swapBefore) ? bench::lastSwapReturned() : swapBefore;
  double longest = 0;
  double longestAt = kNone;
  // The interval the frame just run took, while it is around the switch.
  const auto noteSwap = [&](double until) {
    const double swap = bench::lastSwapReturned();
    if (swap == lastSwap) return;
    if (lastSwap > 0 && swap <= until && swap - lastSwap > longest) {
      longest = swap - lastSwap;
      longestAt = swap;
    }
    lastSwap = swap;
  };
  for (;;) {
    frame();
    noteSwap(std::numeric_limits<double>::infinity());
    const double t = now();
    if (shows(bench::lastSwappedCentre(), want)) {
      out.first = t - start;
      break;
    }
    if (t - start > kShowTimeout) return false;
  }
  const double shown = start + out.first;
  int lastValue = bench::lastSwappedTicker();
  double lastChange = shown;
  int stillSwaps = 0;      // swaps since the box last changed
  double stretch = kNone;  // when the current run of motion began
  const auto paused = [&](double t) { return t - lastChange > kLongestStill && stillSwaps >= kStillSwaps; };
  while (now() - shown < hold) {
    frame();
    noteSwap(shown + kFramesAfterFirst);
    const double t = now();
    const int value = bench::lastSwappedTicker();
    if (std::abs(value - lastValue) <= kTickerStep) {
      ++stillSwaps;
    } else {
      if (std::isnan(out.moving)) {
        out.moving = t - start;
        stretch = t;
      } else if (paused(t)) {
        out.freeze = true;
        stretch = t;
      }
      lastValue = value;
      lastChange = t;
      stillSwaps = 0;
    }
    if (std::isnan(out.smooth) && !std::isnan(stretch) && t - stretch >= kSmoothSpan) out.smooth = stretch - start;
  }
  // The viewer moved on: motion that ran until then counts as smooth.
  const double end = now();
  if (!std::isnan(out.moving) && paused(end)) out.freeze = true;
  if (std::isnan(out.smooth) && !std::isnan(stretch) && !paused(end)) out.smooth = stretch - start;
  if (longest > 0) {
    out.longestFrame = longest;
    out.longestFrameAt = longestAt - start;
  }
  return true;
}

// The rows of ZAP_LIVE_CSV: case, profile, switch number, source, then the
// times in milliseconds (empty when unknown) and the freeze flag.
void writeRows(const std::string& caseName, const char* profile, const std::vector<Switch>& switches) {
  const char* path = std::getenv("ZAP_LIVE_CSV");
  if (!path) return;
  const bool fresh = !std::filesystem::exists(path) || std::filesystem::file_size(path) == 0;
  std::FILE* file = std::fopen(path, "a");
  if (!file) return;
  if (fresh) std::fputs("case,profile,switch,source,first_ms,moving_ms,smooth_ms,key_ms,freeze,longest_frame_ms,longest_frame_at_ms\n", file);
  auto ms = [](double s) { return std::isnan(s) ? std::string() : std::to_string(std::lround(s * 1000.0)); };
  for (std::size_t i = 0; i < switches.size(); ++i) {
    const Switch& s = switches[i];
    std::fprintf(file, "%s,%s,%zu,%s,%s,%s,%s,%s,%d,%s,%s\n", caseName.c_str(), profile, i + 1, s.source,
                 ms(s.first).c_str(), ms(s.moving).c_str(), ms(s.smooth).c_str(), ms(s.key).c_str(),
                 s.freeze ? 1 : 0, ms(s.longestFrame).c_str(), ms(s.longestFrameAt).c_str());
  }
  std::fclose(file);
}

double percentile(std::vector<double> values, double share) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  if (values.empty()) return kNone;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Median and p90 of one figure, in ms, as counters NAME_median_ms, NAME_p90_ms.
void report(benchmark::State& state, const std::string& name, const std::vector<double>& seconds) {
  const double median = percentile(seconds, 0.5);
  const double p90 = percentile(seconds, 0.9);
  if (!std::isnan(median)) state.counters[name + "_median_ms"] = median * 1000.0;
  if (!std::isnan(p90)) state.counters[name + "_p90_ms"] = p90 * 1000.0;
}

void reportSwitches(benchmark::State& state, const std::vector<Switch>& switches) {
  std::vector<double> first, smooth, firstAfterKey, smoothAfterKey, longestFrame;
  int ready = 0;
  int opening = 0;
  int tap = 0;
  int freezes = 0;
  int longFrames = 0;
  for (const Switch& s : switches) {
    first.push_back(s.first);
    smooth.push_back(s.smooth);
    firstAfterKey.push_back(s.first - s.key);
    smoothAfterKey.push_back(s.smooth - s.key);
    longestFrame.push_back(s.longestFrame);
    ready += std::string(s.source) == "ready";
    opening += std::string(s.source) == "opening";
    tap += std::string(s.source) == "tap";
    freezes += s.freeze;
    longFrames += s.longestFrame > 2 * kFrameTime;
  }
  report(state, "first", first);
  report(state, "smooth", smooth);
  report(state, "first_after_key", firstAfterKey);
  report(state, "smooth_after_key", smoothAfterKey);
  report(state, "longest_frame", longestFrame);
  const double longestOfAll = percentile(longestFrame, 1.0);
  if (!std::isnan(longestOfAll)) state.counters["longest_frame_max_ms"] = longestOfAll * 1000.0;
  const double count = static_cast<double>(switches.size());
  state.counters["ready_share"] = ready / count;
  state.counters["opening_share"] = opening / count;
  state.counters["tap_share"] = tap / count;
  state.counters["fresh_share"] = (count - ready - opening - tap) / count;
  state.counters["freeze_share"] = freezes / count;
  state.counters["long_frame_share"] = longFrames / count;
}

// What the proxy carried to the client per second since `Traffic` began, in
// Mbit/s: the channels' bytes on the LAN.
struct Traffic {
  const testsupport::DelayProxy& proxy;
  std::uint64_t bytes = proxy.bytesToClients();
  double since = now();
  double mbitPerSecond() const {
    return static_cast<double>(proxy.bytesToClients() - bytes) * 8.0 / 1e6 / (now() - since);
  }
};

// A viewer zapping through the twelve channels with `profile`, `step` channels
// a press; `source(target)` tells what a switch to target would find.
// `ownConnection(target)` (may be empty: always) tells whether a fresh load
// of target joins the stream on a connection of its own.
void zapRun(benchmark::State& state, Setup& setup, const std::string& caseName, const std::function<void()>& frame,
            const std::function<void(int)>& zap, int step, const std::function<const char*(int)>& source,
            const std::function<bool(int)>& ownConnection = {}) {
  const Profile& profile = kProfiles[state.range(0)];
  noteLoad(state, "load_before");
  std::mt19937 draw(11);
  std::uniform_real_distribution<double> hold(profile.minHold, profile.maxHold);
  std::vector<Switch> switches;
  std::vector<double> calls;  // how long the switch held up the frame loop
  int current = 0;
  Switch opening;
  // The first channel is watched as long as any other: the standbys open
  // once it shows, and a first press at once would find none of them.
  if (!watchSwitch(frame, kChannels[current].colour, now(), hold(draw), opening))
    return state.SkipWithError("the first channel never showed");
  const Traffic traffic{*setup.proxy};
  for (auto _ : state) {
    const int index = static_cast<int>(switches.size());
    const int direction = profile.downThenUp && (index / 10) % 2 == 1 ? -1 : +1;
    const int target = ((current + direction * step) % kChannelCount + kChannelCount) % kChannelCount;
    Switch s;
    s.source = source ? source(target) : "fresh";
    const double start = now();
    zap(target);
    calls.push_back(now() - start);
    const double nextHold = hold(draw);
    if (!watchSwitch(frame, kChannels[target].colour, start, nextHold, s))
      return state.SkipWithError("the new channel did not show within 15 s");
    if (std::string(s.source) == "fresh" && (!ownConnection || ownConnection(target)))
      s.key = setup.keyFrameAfter(target, start) - start;
    state.SetIterationTime(s.first);
    switches.push_back(s);
    current = target;
  }
  reportSwitches(state, switches);
  report(state, "call", calls);
  state.counters["proxy_Mbit_s"] = traffic.mbitPerSecond();
  writeRows(caseName, profile.name, switches);
  noteLoad(state, "load_after");
}

// The live channels; with `lateSound`, those whose sound is muxed up to
// 0.8 s behind the picture instead of 0.32 s. One kind a process.
Setup* liveSetup(bool lateSound = false) {
  static std::unique_ptr<Setup> instance = std::make_unique<Setup>(nullptr, lateSound);
  return instance->ok ? instance.get() : nullptr;
}

// What a join is watched with: a core of the player, `options` on top of
// the option table.
struct JoinVariant {
  const char* name;  // its rows in ZAP_LIVE_CSV
  std::vector<ondrix::CoreOption> options;
};

// J of BM_Join/J/O. 0 and 1 are the two runs the client has; the rest are
// the remedies the join options were chosen from, kept to measure again.
const std::vector<JoinVariant>& joinVariants() {
  static const std::vector<JoinVariant> variants = {
      {"join-described", {}},
      {"join-fast-zap", {std::begin(ondrix::kJoinOptions), std::end(ondrix::kJoinOptions)}},
      // No probe, no pause for the cache while joining; the sound output's
      // queue at mpv's own 0.2 s.
      {"join-no-probe-play-through", {{"demuxer-lavf-o", "fpsprobesize=0"}, {"cache-pause", "no"}}},
      // The same, waiting at the start until the cache holds the sound's
      // offset of the later media and a quarter of a second more.
      {"join-no-probe-cache-wait",
       {{"demuxer-lavf-o", "fpsprobesize=0"}, {"cache-pause-initial", "yes"}, {"cache-pause-wait", "1.05"}}},
      // No probe and play-through, with a sound queue of 0.3 or 0.5 s.
      {"join-no-probe-play-through-buffer-0.3",
       {{"demuxer-lavf-o", "fpsprobesize=0"}, {"cache-pause", "no"}, {"audio-buffer", "0.3"}}},
      {"join-no-probe-play-through-buffer-0.5",
       {{"demuxer-lavf-o", "fpsprobesize=0"}, {"cache-pause", "no"}, {"audio-buffer", "0.5"}}},
  };
  return variants;
}

// The options of variant J, or for J=1 those of ZAP_LIVE_JOIN_OPTIONS
// ("name=value;name=value") when set, for trying others.
std::vector<ondrix::CoreOption> joinOptions(std::size_t variant) {
  const char* tried = std::getenv("ZAP_LIVE_JOIN_OPTIONS");
  if (variant != 1 || !tried) return joinVariants()[variant].options;
  static std::vector<std::string> texts;
  std::vector<ondrix::CoreOption> options;
  std::string rest = tried;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string pair = rest.substr(0, end);
    rest = end < rest.size() ? rest.substr(end + 1) : "";
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) continue;
    texts.push_back(pair.substr(0, equals));
    texts.push_back(pair.substr(equals + 1));
  }
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) options.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  return options;
}

// The sound of a join as the core tells it: a client handle of its own on the
// player's core receives mpv's verbose log beside the player's events, in a
// thread that waits for it, so each note is timed as it comes.
class SoundWatch {
 public:
  explicit SoundWatch(mpv_handle* core) : watch_(mpv_create_client(core, "join-watch")) {
    if (watch_) thread_ = std::thread([this] { run(); });
  }
  ~SoundWatch() {
    if (!watch_) return;
    stop_ = true;
    mpv_wakeup(watch_);
    thread_.join();
    mpv_destroy(watch_);
  }
  SoundWatch(const SoundWatch&) = delete;
  SoundWatch& operator=(const SoundWatch&) = delete;

  void logTo(std::FILE* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = file;
  }
  // Off around a load: libmpv 0.35 crashes formatting its verbose note of a
  // string property set to null (the player's "demuxer-lavf-format").
  void listen(bool on) {
    if (watch_) mpv_request_log_messages(watch_, on ? "v" : "no");
  }

  // What the sound did since the last take: when it first started, and each
  // gap (a drop-out of the output to its restart), in seconds.
  // And the longest stall of the core's playback once its position had moved:
  // how far the stream's arrival (the time stamp of the newest packet cached)
  // got ahead of the playing position beyond the farthest it had been. A live
  // stream arrives at its own pace, so playback that stands still for a while
  // falls behind by as much for good, however late the readings come. Both
  // move in steps of a frame (40 ms), so up to about 80 ms of it is no stall.
  struct Notes {
    double started = kNone;
    std::vector<std::pair<double, double>> gaps;
    double stall = 0;
  };
  Notes take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Notes notes = notes_;
    notes_ = Notes{};
    dropped_ = kNone;
    firstPosition_ = kNone;
    moved_ = false;
    farthest_ = 0;
    return notes;
  }

 private:
  void run() {
    while (!stop_) {
      mpv_event* e = mpv_wait_event(watch_, 0.01);
      if (e->event_id == MPV_EVENT_NONE) {
        read();
        continue;
      }
      if (e->event_id != MPV_EVENT_LOG_MESSAGE) continue;
      const auto* m = static_cast<const mpv_event_log_message*>(e->data);
      const double t = now();
      std::lock_guard<std::mutex> lock(mutex_);
      if (log_) std::fprintf(log_, "%.3f [%s] %s", t, m->prefix, m->text);
      if (std::strstr(m->text, "starting audio playback") && std::isnan(notes_.started)) notes_.started = t;
      if (std::strstr(m->text, "Audio device underrun detected")) dropped_ = t;
      if (std::strstr(m->text, "restarting audio after underrun") && !std::isnan(dropped_)) {
        notes_.gaps.emplace_back(dropped_, t);
        dropped_ = kNone;
      }
    }
  }

  void read() {
    double position = kNone;
    double ahead = kNone;
    if (mpv_get_property(watch_, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0 ||
        mpv_get_property(watch_, "demuxer-cache-time", MPV_FORMAT_DOUBLE, &ahead) < 0)
      return;
    ahead -= position;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::isnan(firstPosition_)) firstPosition_ = position;
    if (!moved_) {
      moved_ = position > firstPosition_;
      farthest_ = ahead;
      return;
    }
    notes_.stall = std::max(notes_.stall, ahead - farthest_);
    farthest_ = std::max(farthest_, ahead);
  }

  mpv_handle* watch_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::FILE* log_ = nullptr;
  std::mutex mutex_;
  Notes notes_;
  double dropped_ = kNone;
  double firstPosition_ = kNone;
  bool moved_ = false;
  double farthest_ = 0;
};

void BM_Join(benchmark::State& state) {
  const auto variant = static_cast<std::size_t>(state.range(0));
  const bool late = state.range(1) != 0;
  if (late && gopSeconds() != 2) return state.SkipWithError("the late-sound channels have a 2 s GOP only");
  Setup* s = liveSetup(late);
  if (!s) return state.SkipWithError("no live channel server or proxy");
  bench::watchSwaps(true);
  testsupport::GlWindow window(bench::BarePlayer::kWidth, bench::BarePlayer::kHeight,
                               testsupport::GlWindow::Shown::Yes);
  if (!window.ok()) return state.SkipWithError(window.error().c_str());
  ondrix::Player player;
  std::string error;
  const std::vector<ondrix::CoreOption> options = joinOptions(variant);
  if (!player.init(&error, options) || !player.initRender(window.window(), &error))
    return state.SkipWithError(error.c_str());
  std::FILE* log = std::getenv("ZAP_LIVE_LOG") ? std::fopen(std::getenv("ZAP_LIVE_LOG"), "a") : nullptr;
  SoundWatch sound(testsupport::coreOf(player));
  sound.logTo(log);
  const std::function<void()> frame = [&] {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    player.pumpEvents();
    player.render(window.width(), window.height());
    window.swap();
  };
  if (!player.playUrl(s->streamUrl(0), &error)) return state.SkipWithError(error.c_str());
  Switch opening;
  if (!watchSwitch(frame, kChannels[0].colour, now(), 0.0, opening))
    return state.SkipWithError("the first channel never showed");
  noteLoad(state, "load_before");
  std::vector<Switch> joins;
  std::vector<double> soundAfterMotion, soundGap, coreStall, avSync;
  int clear = 0;  // joins whose watch ended before their media's loop did
  int clearFreezes = 0;
  int current = 0;
  for (auto _ : state) {
    const int target = (current + 1) % kChannelCount;
    Switch j;
    const double start = now();
    if (log) std::fprintf(log, "%.3f join %s\n", start, s->media[static_cast<std::size_t>(target)].c_str());
    sound.listen(false);
    player.playUrl(s->streamUrl(target), &error);
    sound.take();
    sound.listen(true);
    if (!watchSwitch(frame, kChannels[target].colour, start, kJoinWatch, j))
      return state.SkipWithError("the channel did not show within 15 s");
    j.key = s->keyFrameAfter(target, start) - start;
    state.SetIterationTime(j.first);
    // The sound's first start against the picture's first motion, and its
    // longest gap after the picture moved (0 without one).
    const SoundWatch::Notes notes = sound.take();
    soundAfterMotion.push_back(std::isnan(j.moving) ? kNone : notes.started - start - j.moving);
    double gap = 0;
    for (const auto& [from, to] : notes.gaps)
      if (!std::isnan(j.moving) && to > start + j.moving) gap = std::max(gap, to - std::max(from, start + j.moving));
    soundGap.push_back(gap);
    coreStall.push_back(notes.stall);
    const double left = s->loopLeft(target, start);
    if (!std::isnan(left) && left > now() - start) {
      ++clear;
      clearFreezes += j.freeze;
    }
    double sync = kNone;
    if (mpv_get_property(testsupport::coreOf(player), "avsync", MPV_FORMAT_DOUBLE, &sync) < 0) sync = kNone;
    avSync.push_back(std::abs(sync));
    joins.push_back(j);
    current = target;
  }
  reportSwitches(state, joins);
  report(state, "sound_after_motion", soundAfterMotion);
  report(state, "abs_avsync_end", avSync);
  report(state, "sound_gap", soundGap);
  double longGaps = 0;
  for (double g : soundGap) longGaps += g > kLongestStill;
  state.counters["sound_gap_over_100ms_share"] = longGaps / static_cast<double>(soundGap.size());
  state.counters["clear_of_loop_share"] = clear / static_cast<double>(joins.size());
  if (clear > 0) state.counters["freeze_share_clear_of_loop"] = clearFreezes / static_cast<double>(clear);
  report(state, "core_stall", coreStall);
  double stalls = 0;
  for (double g : coreStall) stalls += g > kLongestStill;
  state.counters["core_stall_share"] = stalls / static_cast<double>(coreStall.size());
  writeRows(std::string(joinVariants()[variant].name) + (late ? "-late" : ""), "join", joins);
  noteLoad(state, "load_after");
  sound.logTo(nullptr);
  if (log) std::fclose(log);
}

void BM_ZapBare(benchmark::State& state) {
  Setup* s = liveSetup();
  if (!s) return state.SkipWithError("no live channel server or proxy");
  bench::watchSwaps(true);
  bench::BarePlayer player;
  std::string error;
  if (!player.open(s->streamUrl(0), error)) return state.SkipWithError(error.c_str());
  zapRun(state, *s, "a-bare", [&] { player.frame(); }, [&](int target) { player.load(s->streamUrl(target)); }, 1,
         nullptr);
  player.close();
}

// Where a switch to `url` would take its picture from now, as the CSV rows
// name it: a standby "ready" or still "opening"; else a load from a "tap"
// holding a key frame of the channel; else a "fresh" load, which waits for
// the stream's next key frame (on a connection of its own, or at the live
// edge of a tap that holds none yet).
const char* sourceOf(const WindowedRun& run, const std::string& url, double now) {
  switch (ondrix::StandbyPoolTestPeer::held(*testsupport::standbysOf(run), url, now)) {
    case ondrix::StandbyPoolTestPeer::Held::Ready:
      return "ready";
    case ondrix::StandbyPoolTestPeer::Held::Opening:
      return "opening";
    case ondrix::StandbyPoolTestPeer::Held::None:
      break;
  }
  const ondrix::StreamTaps* taps = testsupport::tapsOf(run);
  return taps && taps->figures(url).servable ? "tap" : "fresh";
}

// True when a fresh load of `url` opens a connection of its own, so that the
// server's log of the next live join tells when its key frame came.
bool ownConnection(const WindowedRun& run, const std::string& url) {
  const ondrix::StreamTaps* taps = testsupport::tapsOf(run);
  return !taps || !taps->figures(url).open;
}

// The client's windowed run through the proxy; `fastZap` as --fast-zap,
// `taps` false as --fast-zap-taps 0 with it.
void zapClient(benchmark::State& state, const std::string& caseName, bool fastZap, int step, bool taps = true) {
  Setup* s = liveSetup();
  if (!s) return state.SkipWithError("no live channel server or proxy");
  s->listVia(s->proxy->url());
  bench::watchSwaps(true);
  App app;
  app.server.port = s->proxy->port();
  WindowedRun run(app);
  app.options.fastZap = fastZap;
  if (!taps) app.options.fastZapTaps = 0;
  if (!startWindowed(run, s->proxy->url())) return state.SkipWithError("the client did not start");
  if (app.channels.size() != kChannelCount) return state.SkipWithError("no channel list");
  std::function<const char*(int)> source;
  std::function<bool(int)> ownConnection;
  if (fastZap) {
    source = [&](int target) { return sourceOf(run, s->streamUrl(target), app.clock()); };
    ownConnection = [&](int target) { return ::ownConnection(run, s->streamUrl(target)); };
  }
  zapRun(state, *s, caseName + (fastZap && !taps ? "-no-taps" : ""), [&] { runFrame(run); },
         [&](int target) { run.switchTo(target); }, step, source, ownConnection);
  shutDownWindowed(run);
}

void BM_ZapClient(benchmark::State& state) { zapClient(state, "b-client", false, 1); }
// BM_ZapFast/P/T and BM_ZapFastJump/P/T: T=1 with the taps (the default of
// --fast-zap), T=0 with --fast-zap-taps 0.
void BM_ZapFast(benchmark::State& state) { zapClient(state, "c-fast", true, 1, state.range(1) != 0); }
void BM_ZapFastJump(benchmark::State& state) { zapClient(state, "d-fast-jump", true, kJump, state.range(1) != 0); }

// A viewer heading for a channel with --fast-zap and --tv-keys (and
// --fast-zap-taps 0 when `taps` is false): the client through the proxy, the
// channels numbered 11 to 22 (two digits to type).
struct Viewer {
  Setup& setup;
  bool taps;
  App app;
  WindowedRun run{app};
  std::mt19937 draw{17};
  int current = 0;
  int last = -1;  // the channel before the last switch
  bool started = false;  // startWindowed succeeded: shutDownWindowed is due

  Viewer(Setup& s, bool withTaps) : setup(s), taps(withTaps) {}

  bool start() {
    setup.listVia(setup.proxy->url(), kFirstNumber);
    app.server.port = setup.proxy->port();
    app.options.fastZap = true;
    app.options.tvKeys = true;
    if (!taps) app.options.fastZapTaps = 0;
    started = startWindowed(run, setup.proxy->url());
    return started && app.channels.size() == kChannelCount;
  }
  void frame() { runFrame(run); }
  void press(SDL_Keycode key) { pressKey(run, key); }
  // Runs frames for `seconds`, drawn between the two bounds when given two.
  void wait(double from, double to = -1) {
    const double seconds = to < 0 ? from : std::uniform_real_distribution<double>(from, to)(draw);
    const double until = now() + seconds;
    while (now() < until) frame();
  }
  // A channel that no standby of the way ahead, behind or back holds: not
  // the shown one, not a neighbour, not the last one.
  int farChannel() {
    std::vector<int> far;
    for (int i = 0; i < kChannelCount; ++i) {
      const int steps = ((i - current) % kChannelCount + kChannelCount) % kChannelCount;
      if (steps != 0 && steps != 1 && steps != kChannelCount - 1 && i != last) far.push_back(i);
    }
    return far[std::uniform_int_distribution<std::size_t>(0, far.size() - 1)(draw)];
  }
  const char* source(int target) { return sourceOf(run, setup.streamUrl(target), app.clock()); }
  // Watches the switch to `target` that began at `start` (the frame just run
  // may already show it), then holds the channel for a drawn 2 to 4 s.
  // `swapBefore` as for watchSwitch.
  bool watch(int target, double start, Switch& s, double swapBefore = kNone) {
    const bool shownAlready = shows(bench::lastSwappedCentre(), kChannels[target].colour);
    const double shownAt = now();
    const bool ownConnection = ::ownConnection(run, setup.streamUrl(target));
    if (!watchSwitch([&] { frame(); }, kChannels[target].colour, start,
                     std::uniform_real_distribution<double>(2.0, 4.0)(draw), s, swapBefore))
      return false;
    if (shownAlready) s.first = std::min(s.first, shownAt - start);
    if (std::string(s.source) == "fresh" && ownConnection) s.key = setup.keyFrameAfter(target, start) - start;
    last = current;
    current = target;
    return true;
  }
  ~Viewer() {
    if (started) shutDownWindowed(run);
  }

  static constexpr int kFirstNumber = 11;
};

// Starts the client for a viewer heading for channels, waits for the first
// channel's picture, then runs `body` on it. The first switch may come at
// once: it goes to a far channel, which no standby would hold by then either.
void viewing(benchmark::State& state, bool taps, const std::function<void(Viewer&)>& body) {
  Setup* s = liveSetup();
  if (!s) return state.SkipWithError("no live channel server or proxy");
  bench::watchSwaps(true);
  Viewer viewer(*s, taps);
  if (!viewer.start()) return state.SkipWithError("the client did not start");
  Switch opening;
  if (!watchSwitch([&] { viewer.frame(); }, kChannels[0].colour, now(), 0.0, opening))
    return state.SkipWithError("the first channel never showed");
  noteLoad(state, "load_before");
  const Traffic traffic{*s->proxy};
  body(viewer);
  state.counters["proxy_Mbit_s"] = traffic.mbitPerSecond();
  noteLoad(state, "load_after");
}

// A viewer typing a far channel's two-digit number, the digits 0.3 to 0.6 s
// apart, then Enter at once (T=0) or waiting for the entry's timer (T=1):
// each switch from the Enter or from the moment the timer ends the entry.
void typedNumbers(benchmark::State& state, Viewer& viewer, bool byTimer) {
  std::vector<Switch> switches;
  for (auto _ : state) {
    const int target = viewer.farChannel();
    const std::string digits = std::to_string(Viewer::kFirstNumber + target);
    viewer.press(static_cast<SDL_Keycode>(SDLK_0 + (digits[0] - '0')));
    viewer.wait(0.3, 0.6);
    viewer.press(static_cast<SDL_Keycode>(SDLK_0 + (digits[1] - '0')));
    Switch sw;
    double start = 0;
    double swapBefore = kNone;
    if (byTimer) {
      // The timer ends the entry in the first frame at or after it is due.
      start = now() + (viewer.app.entry.typedAt + ondrix::kChannelEntrySeconds - viewer.app.clock());
      while (viewer.app.current != target && now() - start < kShowTimeout) {
        sw.source = viewer.source(target);
        swapBefore = bench::lastSwapReturned();
        viewer.frame();
      }
    } else {
      sw.source = viewer.source(target);
      start = now();
      viewer.press(SDLK_RETURN);
    }
    if (!viewer.watch(target, start, sw, swapBefore))
      return state.SkipWithError("the typed channel did not show within 15 s");
    state.SetIterationTime(sw.first);
    switches.push_back(sw);
  }
  reportSwitches(state, switches);
  writeRows(viewer.taps ? "e-typed" : "e-typed-no-taps", byTimer ? "typed-timer" : "typed-enter", switches);
}

// A viewer picking a channel from the list: Tab, k = 2 to 4 rows down at 0.2
// to 0.5 s a row, a rest of 0.5 to 1.5 s, Enter; each switch from the Enter.
void listPicks(benchmark::State& state, Viewer& viewer) {
  std::vector<Switch> switches;
  for (auto _ : state) {
    const int rows = std::uniform_int_distribution<int>(2, 4)(viewer.draw);
    const int target = (viewer.current + rows) % kChannelCount;
    viewer.press(SDLK_TAB);
    for (int row = 0; row < rows; ++row) {
      viewer.wait(0.2, 0.5);
      viewer.press(SDLK_DOWN);
    }
    viewer.wait(0.5, 1.5);
    Switch sw;
    sw.source = viewer.source(target);
    const double start = now();
    viewer.press(SDLK_RETURN);
    if (!viewer.watch(target, start, sw)) return state.SkipWithError("the picked channel did not show within 15 s");
    state.SetIterationTime(sw.first);
    switches.push_back(sw);
  }
  reportSwitches(state, switches);
  writeRows(viewer.taps ? "f-list" : "f-list-no-taps", "list-pick", switches);
}

// A viewer jumping to a far channel that nothing held (as a click in the
// list does), then going back with Backspace: the iterations alternate, the
// counters are the Backspace's (jump_* those of the jumps).
void jumpsAndBacks(benchmark::State& state, Viewer& viewer) {
  std::vector<Switch> jumps;
  std::vector<Switch> backs;
  for (auto _ : state) {
    const bool back = jumps.size() > backs.size();
    const int target = back ? viewer.last : viewer.farChannel();
    Switch sw;
    sw.source = viewer.source(target);
    const double start = now();
    if (back)
      viewer.press(SDLK_BACKSPACE);
    else
      viewer.run.switchTo(target);
    if (!viewer.watch(target, start, sw)) return state.SkipWithError("the channel did not show within 15 s");
    state.SetIterationTime(sw.first);
    (back ? backs : jumps).push_back(sw);
  }
  reportSwitches(state, backs);
  std::vector<double> jumpFirst, jumpSmooth;
  for (const Switch& j : jumps) {
    jumpFirst.push_back(j.first);
    jumpSmooth.push_back(j.smooth);
  }
  report(state, "jump_first", jumpFirst);
  report(state, "jump_smooth", jumpSmooth);
  int jumpTaps = 0;
  for (const Switch& j : jumps) jumpTaps += std::string(j.source) == "tap";
  if (!jumps.empty()) state.counters["jump_tap_share"] = jumpTaps / static_cast<double>(jumps.size());
  const std::string name = viewer.taps ? "g-back" : "g-back-no-taps";
  writeRows(name, "jump", jumps);
  writeRows(name, "back", backs);
}

// BM_ZapTyped/T/K, BM_ZapList/K, BM_ZapBack/K: K=1 with the taps, K=0 with
// --fast-zap-taps 0.
void BM_ZapTyped(benchmark::State& state) {
  const bool byTimer = state.range(0) != 0;
  viewing(state, state.range(1) != 0, [&](Viewer& viewer) { typedNumbers(state, viewer, byTimer); });
}

void BM_ZapList(benchmark::State& state) {
  viewing(state, state.range(0) != 0, [&](Viewer& viewer) { listPicks(state, viewer); });
}

void BM_ZapBack(benchmark::State& state) {
  viewing(state, state.range(0) != 0, [&](Viewer& viewer) { jumpsAndBacks(state, viewer); });
}

constexpr const char* kIdleMedia[] = {nullptr, "live-pattern-720.ts", "live-pattern-1080.ts"};

void BM_Idle(benchmark::State& state) {
  Setup s(kIdleMedia[state.range(0)]);
  if (!s.ok) return state.SkipWithError("no live channel server");
  // S=4: fast zapping as it starts, with --fast-zap-taps 0.
  const bool noTaps = state.range(1) == 4;
  const int standbys = noTaps ? 1 : static_cast<int>(state.range(1));
  s.listVia(s.server.url());
  noteLoad(state, "load_before");
  bench::watchSwaps(true);
  App app;
  app.server.port = s.server.port();
  WindowedRun run(app);
  app.options.fastZap = standbys > 0;
  if (noTaps) app.options.fastZapTaps = 0;
  if (!startWindowed(run, s.server.url())) return state.SkipWithError("the client did not start");
  const std::function<void()> frame = [&] { runFrame(run); };
  auto url = [&](int i) { return s.server.url() + "/media/" + s.media[static_cast<std::size_t>(i)]; };
  // The bytes every tap has received since it opened.
  auto tapBytes = [&] {
    std::uint64_t bytes = 0;
    if (const ondrix::StreamTaps* taps = testsupport::tapsOf(run))
      for (int i = 0; i < kChannelCount; ++i) bytes += taps->figures(url(i)).received;
    return bytes;
  };
  auto showing = [&] { return bench::lastSwappedCentre().r + bench::lastSwappedCentre().g > 0; };
  auto until = Clock::now() + std::chrono::duration<double>(kShowTimeout);
  while (!(app.player.fileLoaded.load() && showing()) && Clock::now() < until) frame();
  if (standbys >= 2) {
    // A Down press: the viewer's way is known, so three standbys follow it.
    run.switchTo(1);
    until = Clock::now() + std::chrono::duration<double>(kShowTimeout);
    while (!app.player.fileLoaded.load() && Clock::now() < until) frame();
  }
  if (standbys == 3) {
    // The list open with its cursor resting on a channel none of them holds:
    // the fourth standby, and its preview beside the list.
    pressKey(run, SDLK_TAB);
    for (int row = 0; row < 3; ++row) pressKey(run, SDLK_DOWN);
  }
  bench::watchSwaps(false);  // the idle loop reads no pixels
  for (auto _ : state) {
    until = Clock::now() + std::chrono::duration<double>(kIdleWarmUp);
    while (Clock::now() < until) frame();
    const double cpuStart = bench::cpuSeconds();
    const std::uint64_t tapStart = tapBytes();
    const auto start = Clock::now();
    long frames = 0;
    until = start + std::chrono::duration<double>(kIdleSeconds);
    while (Clock::now() < until) {
      frame();
      ++frames;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(wall);
    state.counters["cpu_s_per_s"] = (bench::cpuSeconds() - cpuStart) / wall;
    state.counters["rss_MiB"] = static_cast<double>(testsupport::residentKiB(getpid())) / 1024.0;
    state.counters["frames_per_s"] = static_cast<double>(frames) / wall;
    if (testsupport::standbysOf(run)) {
      int ready = 0;
      for (int i = 0; i < kChannelCount; ++i)
        ready += ondrix::StandbyPoolTestPeer::ready(*testsupport::standbysOf(run), url(i), app.clock());
      state.counters["ready_standbys"] = ready;
    }
    if (const ondrix::StreamTaps* taps = testsupport::tapsOf(run)) {
      // A tap that reopened within the window counts from its new start.
      const std::uint64_t tapEnd = tapBytes();
      state.counters["taps_Mbit_s"] =
          static_cast<double>(tapEnd > tapStart ? tapEnd - tapStart : 0) * 8.0 / 1e6 / wall;
      int open = 0;
      double held = 0;
      double mostHeld = 0;
      double keyFrames = 0;
      for (int i = 0; i < kChannelCount; ++i) {
        const ondrix::StreamTaps::Figures f = taps->figures(url(i));
        if (!f.open) continue;
        ++open;
        held += static_cast<double>(f.heldBytes);
        mostHeld = std::max(mostHeld, static_cast<double>(f.heldBytes));
        keyFrames += static_cast<double>(f.keyFrames);
      }
      state.counters["taps_open"] = open;
      if (open > 0) {
        state.counters["tap_held_MiB"] = held / open / (1024.0 * 1024.0);
        state.counters["tap_held_max_MiB"] = mostHeld / (1024.0 * 1024.0);
        state.counters["tap_key_frames"] = keyFrames / open;
      }
    }
  }
  noteLoad(state, "load_after");
  shutDownWindowed(run);
}

// The variable `name` (ZAP_LIVE_ITERATIONS: every case's switches;
// ZAP_LIVE_JOINS: the joins'), when set, instead of a case's own count.
int iterations(int own, const char* name = "ZAP_LIVE_ITERATIONS") {
  const char* set = std::getenv(name);
  if (!set && std::string(name) == "ZAP_LIVE_JOINS") set = std::getenv("ZAP_LIVE_ITERATIONS");
  return set ? std::max(1, std::atoi(set)) : own;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Join", BM_Join)
      ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(joinVariants().size()) - 1, 1), {0, 1}})
      ->Iterations(iterations(kJoins, "ZAP_LIVE_JOINS"))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  for (int p = 0; p < 3; ++p) {
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    for (const auto& [name, fn] : {Case{"BM_ZapBare", BM_ZapBare}, Case{"BM_ZapClient", BM_ZapClient}})
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(p)
          ->Iterations(iterations(kProfiles[p].switches))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    for (const auto& [name, fn] : {Case{"BM_ZapFast", BM_ZapFast}, Case{"BM_ZapFastJump", BM_ZapFastJump}})
      benchmark::RegisterBenchmark(name, fn)
          ->ArgsProduct({{p}, {1, 0}})
          ->Iterations(iterations(kProfiles[p].switches))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_ZapTyped", BM_ZapTyped)
      ->ArgsProduct({{0, 1}, {1, 0}})
      ->Iterations(iterations(kViewerSwitches))
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  using Viewing = std::pair<const char*, void (*)(benchmark::State&)>;
  for (const auto& [name, fn] : {Viewing{"BM_ZapList", BM_ZapList}, Viewing{"BM_ZapBack", BM_ZapBack}})
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(1)
        ->Arg(0)
        ->Iterations(iterations(kViewerSwitches))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Idle", BM_Idle)
      ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
