// Zapping on live streams as a viewer meets it: the channel server in live
// mode (each channel joined at its live position, mid-GOP, 2 s GOP at 25 fps,
// 720p with sound) behind a proxy adding 20 ms of round trip. Each switch is
// timed from the call that starts it to the first buffer swap whose centre
// shows the new channel's colour (bench/swap_watch.h): the frame that reaches
// the window, not mpv's restart event. Between switches the channel plays for
// a drawn 0.5 to 2.5 s, so switches fall at every phase of the GOP.
//
//   BM_ZapLiveBare     (a) libmpv alone with the player's core options,
//                      loadfile of the new address (the floor of one-player
//                      clients)
//   BM_ZapLiveClient   (b) the client as it is: the windowed run's switchTo
//                      (playIndex: the switch request, then the load)
//   BM_ZapLiveFast     (c) the client with fast zapping, to the next channel
//                      (Down): shown from its standby, ready or still opening
//   BM_ZapLiveFastJump (d) the client with fast zapping, a jump three channels
//                      on (as from the list): no standby holds it
//   BM_ZapLiveFastWatching  (c) again, each channel watched 3 to 5 s first: a
//                      viewer who stays longer than a standby needs to open
//   BM_IdleClient/F    the client playing one channel (straight from the
//                      server, so the proxy's threads cost nothing), without
//                      (0) and with (1) fast zapping: resident memory and CPU
//                      seconds per second of this process
//
// Six channels, so a jump of three is never a neighbour. (a) and (b) step to
// the next channel too; every channel is a load for them wherever it is.
//
// Reports median_ms and p90_ms per switch, and the load average around each
// run. Needs an X server (DISPLAY, e.g. Xvfb) and ffmpeg for the media.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/windowed.h"
#include "bench/bare_player.h"
#include "bench/cpu_time.h"
#include "bench/swap_watch.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/delay_proxy.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSwitches = 60;
constexpr double kShowTimeout = 15.0;
constexpr double kIdleWarmUp = 8.0;  // the standbys open once the shown channel plays
constexpr double kIdleSeconds = 10.0;
constexpr std::chrono::milliseconds kRoundTrip{20};

struct Channel {
  const char* media;  // tests/make-media name: live-COLOUR.ts
  bench::Rgb colour;  // what the centre reads back as
};
constexpr Channel kChannels[] = {{"live-red.ts", {255, 0, 0}},    {"live-lime.ts", {0, 255, 0}},
                                 {"live-blue.ts", {0, 0, 255}},   {"live-yellow.ts", {255, 255, 0}},
                                 {"live-cyan.ts", {0, 255, 255}}, {"live-magenta.ts", {255, 0, 255}}};
constexpr int kChannelCount = 6;
constexpr int kJump = 3;

bool shows(bench::Rgb c, bench::Rgb want) {
  return std::abs(c.r - want.r) <= 60 && std::abs(c.g - want.g) <= 60 && std::abs(c.b - want.b) <= 60;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The live channel server and the delaying proxy in front of it.
struct Setup {
  testsupport::ChannelServer server;
  std::unique_ptr<testsupport::DelayProxy> proxy;
  bool ok = false;

  Setup() {
    for (const Channel& c : kChannels) testsupport::addMedia(server, c.media);
    server.setExtraArgs({"--live"});
    if (!server.start()) return;
    proxy = std::make_unique<testsupport::DelayProxy>(server.port(), kRoundTrip);
    ok = proxy->start();
  }

  // The channel list and the streams through `base` (the proxy or the server).
  void listVia(const std::string& base) {
    std::string text;
    for (int i = 0; i < kChannelCount; ++i)
      text += std::to_string(i + 1) + "\tLive " + std::to_string(i + 1) + "\t0\t0\tiptv\t" + base + "/media/" +
              kChannels[i].media + "\n";
    server.setChannels(text);
  }
  std::string streamUrl(int i) const { return proxy->url() + "/media/" + kChannels[i].media; }
};

Setup* setup() {
  static std::unique_ptr<Setup> instance = std::make_unique<Setup>();
  return instance->ok ? instance.get() : nullptr;
}

void noteLoad(benchmark::State& state, const char* name) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) state.counters[name] = load[0];
}

// Runs frames until the centre shows `want` at a swap; false at the time-out.
bool frameUntilShown(const std::function<void()>& frame, bench::Rgb want) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(kShowTimeout);
  while (Clock::now() < deadline) {
    frame();
    if (shows(bench::lastSwappedCentre(), want)) return true;
  }
  return false;
}

// Times one switch per iteration, from `zap(target)` to the target's colour
// at a swap, after the current channel played a drawn while; the target is
// `step` channels on. `ready(target)`, when given, tells whether a standby
// was ready for the target just before the switch (counted as ready_share).
struct Holds {
  double min = 0.5;  // seconds a channel plays before the next switch, drawn
  double max = 2.5;
};

void timeSwitches(benchmark::State& state, const std::function<void()>& frame, const std::function<void(int)>& zap,
                  int step = 1, const std::function<bool(int)>& ready = nullptr, Holds holds = {}) {
  noteLoad(state, "load_before");
  std::mt19937 draw(11);
  std::uniform_real_distribution<double> hold(holds.min, holds.max);
  std::vector<double> samples;
  int readyCount = 0;
  int current = 0;
  if (!frameUntilShown(frame, kChannels[current].colour)) return state.SkipWithError("the first channel never showed");
  for (auto _ : state) {
    const auto until = Clock::now() + std::chrono::duration<double>(hold(draw));
    while (Clock::now() < until) frame();
    const int target = (current + step) % kChannelCount;
    if (ready && ready(target)) ++readyCount;
    const auto start = Clock::now();
    zap(target);
    if (!frameUntilShown(frame, kChannels[target].colour))
      return state.SkipWithError("the new channel did not show within 15 s");
    const double took = seconds(Clock::now() - start);
    state.SetIterationTime(took);
    samples.push_back(took * 1000.0);
    current = target;
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
  state.counters["min_ms"] = samples.front();
  state.counters["max_ms"] = samples.back();
  if (ready) state.counters["ready_share"] = static_cast<double>(readyCount) / static_cast<double>(samples.size());
  noteLoad(state, "load_after");
}

void BM_ZapLiveBare(benchmark::State& state) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no live channel server or proxy");
  bench::watchSwaps(true);
  bench::BarePlayer player;
  std::string error;
  if (!player.open(s->streamUrl(0), error)) return state.SkipWithError(error.c_str());
  timeSwitches(state, [&] { player.frame(); }, [&](int target) { player.load(s->streamUrl(target)); });
  player.close();
}

// The client's windowed run through the proxy; `fastZap` as --fast-zap.
void zapClient(benchmark::State& state, bool fastZap, int step, Holds holds = {}) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no live channel server or proxy");
  s->listVia(s->proxy->url());
  bench::watchSwaps(true);
  App app;
  app.port = s->proxy->port();
  WindowedRun run(app);
  run.fastZap = fastZap;
  if (!startWindowed(run, s->proxy->url())) return state.SkipWithError("the client did not start");
  if (app.channels.size() != kChannelCount) return state.SkipWithError("no channel list");
  std::function<bool(int)> ready;
  if (fastZap) ready = [&](int target) { return run.standbys->ready(s->streamUrl(target), app.clock()); };
  timeSwitches(state, [&] { runFrame(run); }, [&](int target) { run.switchTo(target); }, step, ready, holds);
  shutDownWindowed(run);
}

void BM_ZapLiveClient(benchmark::State& state) { zapClient(state, false, 1); }
void BM_ZapLiveFast(benchmark::State& state) { zapClient(state, true, 1); }
void BM_ZapLiveFastJump(benchmark::State& state) { zapClient(state, true, kJump); }
void BM_ZapLiveFastWatching(benchmark::State& state) { zapClient(state, true, 1, {3.0, 5.0}); }

void BM_IdleClient(benchmark::State& state) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no live channel server");
  s->listVia(s->server.url());
  noteLoad(state, "load_before");
  bench::watchSwaps(true);
  App app;
  app.port = s->server.port();
  WindowedRun run(app);
  run.fastZap = state.range(0) != 0;
  if (!startWindowed(run, s->server.url())) return state.SkipWithError("the client did not start");
  const std::function<void()> frame = [&] { runFrame(run); };
  if (!frameUntilShown(frame, kChannels[0].colour)) return state.SkipWithError("the channel never showed");
  bench::watchSwaps(false);  // the idle loop reads no pixels
  for (auto _ : state) {
    auto until = Clock::now() + std::chrono::duration<double>(kIdleWarmUp);
    while (Clock::now() < until) frame();
    const double cpuStart = bench::cpuSeconds();
    const auto start = Clock::now();
    long frames = 0;
    until = start + std::chrono::duration<double>(kIdleSeconds);
    while (Clock::now() < until) {
      frame();
      ++frames;
    }
    const double wall = seconds(Clock::now() - start);
    state.SetIterationTime(wall);
    state.counters["cpu_s_per_s"] = (bench::cpuSeconds() - cpuStart) / wall;
    state.counters["rss_MiB"] = static_cast<double>(testsupport::residentKiB(getpid())) / 1024.0;
    state.counters["frames_per_s"] = static_cast<double>(frames) / wall;
  }
  noteLoad(state, "load_after");
  shutDownWindowed(run);
}

BENCHMARK(BM_ZapLiveBare)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapLiveClient)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapLiveFast)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapLiveFastJump)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapLiveFastWatching)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleClient)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
