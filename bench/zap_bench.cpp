// Zapping time: from the call of playIndex to the new stream's first frame
// being ready (mpv's playback-restart event), switching back and forth between
// two local test streams served over HTTP by the channel server. Beside it, the
// same loads made by a bare libmpv program with the same options, so the cost
// of the switch request and of the player's bookkeeping shows as a difference.
// Both render every frame into a hidden window, as vo=libmpv needs a render
// context, so run it under an X server (DISPLAY set, e.g. Xvfb).
//
// Reports median_ms and p90_ms per switch; compare median_ms of BM_ZapPlayIndex
// with BM_ZapBareLibmpv. Each is registered twice, interleaved, so a drift in
// the machine's load shows instead of favouring one side.
#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/channel_switch.h"
#include "app/shown_stream.h"
#include "net/http.h"
#include "player/player.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/player_peer.h"
#include "support/player_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSwitches = 40;
constexpr double kPlayBeforeSwitch = 0.3;  // seconds the previous stream plays first
constexpr double kRestartTimeout = 10.0;
constexpr const char* kStreams[] = {"av.ts", "av-alt.ts"};

// The window, the channel server and its two channels, shared by both runs.
struct Setup {
  testsupport::GlWindow window{640, 360};
  testsupport::ChannelServer server;
  Http http;
  bool ok = false;

  Setup() {
    if (!window.ok()) {
      std::fprintf(stderr, "zap_bench: %s\n", window.error().c_str());
      return;
    }
    std::string channels;
    int number = 1;
    for (const char* name : kStreams) {
      testsupport::addMedia(server, name);
      channels += testsupport::iptvChannel(number++, name, name);
    }
    server.setChannels(channels);
    if (!server.start()) return;
    http.host = "127.0.0.1";
    http.port = server.port();
    ok = true;
  }

  std::string streamUrl(int i) const { return server.url() + "/media/" + kStreams[i % 2]; }
};

Setup* setup() {
  static std::unique_ptr<Setup> instance = std::make_unique<Setup>();
  return instance->ok ? instance.get() : nullptr;
}

// Watches a core's events on a handle of its own: true once a file started
// after arm() has reached its playback restart.
class RestartWatch {
 public:
  explicit RestartWatch(mpv_handle* handle) : handle_(handle) {}
  void arm() {
    drain();
    started_ = false;
    restarted_ = false;
  }
  bool restarted() {
    drain();
    return restarted_;
  }

 private:
  void drain() {
    for (;;) {
      const mpv_event* event = mpv_wait_event(handle_, 0);
      if (event->event_id == MPV_EVENT_NONE) return;
      if (event->event_id == MPV_EVENT_START_FILE) started_ = true;
      if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && started_) restarted_ = true;
    }
  }

  mpv_handle* handle_;
  bool started_ = false;
  bool restarted_ = false;
};

// One frame of a loop like the client's: drain events, render, swap.
using Frame = std::function<void()>;

void runFor(const Frame& frame, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) frame();
}

// Times kSwitches switches made by `zap(i)`, each after the previous stream
// played a little, and reports the median and the 90th percentile.
void timeSwitches(benchmark::State& state, const Frame& frame, RestartWatch& watch,
                  const std::function<void(int)>& zap) {
  std::vector<double> samples;
  int i = 0;
  for (auto _ : state) {
    runFor(frame, kPlayBeforeSwitch);
    watch.arm();
    const auto start = Clock::now();
    zap(i++);
    const auto deadline = start + std::chrono::duration<double>(kRestartTimeout);
    while (!watch.restarted()) {
      if (Clock::now() > deadline) {
        state.SkipWithError("no playback restart within 10 s");
        return;
      }
      frame();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000.0);
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
}

void BM_ZapPlayIndex(benchmark::State& state) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no window or channel server (is DISPLAY set?)");
  App app;
  std::string error;
  if (!testsupport::startPlayer(app.player, s->window, &error)) return state.SkipWithError(error.c_str());
  if (!fetchChannels(app, s->http) || app.channels.size() != 2) return state.SkipWithError("no channel list");
  ShownStream shown(app);
  playIndex(app, s->http, shown, 0);

  // A second client of the same core sees the restart without taking events
  // from the player.
  mpv_handle* observer = mpv_create_client(testsupport::coreOf(app.player), "zap-bench");
  RestartWatch watch(observer);
  const Frame frame = [&] {
    app.player.pumpEvents();
    app.player.render(s->window.width(), s->window.height());
    s->window.swap();
  };
  timeSwitches(state, frame, watch, [&](int i) { playIndex(app, s->http, shown, (i + 1) % 2); });
  if (!app.player.playing) state.SkipWithError("the last stream did not play");
  mpv_destroy(observer);
  app.player.shutdown();
}

// The same loads by libmpv alone: a core with the player's own option table,
// a plain loadfile, and nothing else.
void BM_ZapBareLibmpv(benchmark::State& state) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no window or channel server (is DISPLAY set?)");
  mpv_handle* mpv = testsupport::initialisedCore();
  if (!mpv) return state.SkipWithError("mpv core creation failed");
  mpv_render_context* render = ondrix::createRenderContext(mpv);
  if (!render) {
    mpv_terminate_destroy(mpv);
    return state.SkipWithError("mpv render context creation failed");
  }

  mpv_opengl_fbo fbo{0, s->window.width(), s->window.height(), 0};
  int flipY = 1;
  mpv_render_param frameParams[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_FLIP_Y, &flipY},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  RestartWatch watch(mpv);
  const Frame frame = [&] {
    watch.restarted();  // the watch drains this handle's events
    mpv_render_context_render(render, frameParams);
    s->window.swap();
  };
  auto load = [&](int i) {
    const std::string url = s->streamUrl(i);
    const char* args[] = {"loadfile", url.c_str(), "replace", nullptr};
    mpv_command(mpv, args);
  };
  load(0);
  timeSwitches(state, frame, watch, [&](int i) { load(i + 1); });
  mpv_render_context_free(render);
  mpv_terminate_destroy(mpv);
}

BENCHMARK(BM_ZapBareLibmpv)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapPlayIndex)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapBareLibmpv)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZapPlayIndex)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
