// Spike for fast zapping: can a libmpv core that is not shown keep a picture
// of its live channel at hand on the one GL context, and how quickly does it
// show on take-over? Two cores, each with its own render context on the same
// context, play two live channels (demo-server --live, 2 s GOP, behind a
// 20 ms round-trip proxy); one is shown, the other is the standby. A switch
// makes the standby the shown core; the time is from that call to the first
// buffer swap whose centre shows the new channel's colour.
//
//   BM_FreshLoad            the reference: loadfile of the other channel on
//                           the shown core, one core only
//   BM_TakeOverRendered/N   the standby plays muted and is rendered into a
//                           64x36 offscreen framebuffer every Nth frame
//                           (0: never rendered)
//   BM_TakeOverVideoOff     the standby plays muted with its video track off
//                           (vid=no: demuxing and sound only); take-over
//                           selects track 1 again
//   BM_TakeOverPausedSeek   the standby is paused and, once a second, seeks
//                           to the newest key frame in its cache; take-over
//                           seeks once more and resumes
//
// Each reports median_ms and p90_ms, and cpu_s_per_s of the whole process over
// the run (both cores, the loop and the proxy), with the load average.
#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/cpu_time.h"
#include "bench/swap_watch.h"
#include "player/core_options.h"
#include "player/player.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/delay_proxy.h"
#include "support/player_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSwitches = 40;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kShowTimeout = 15.0;

struct Channel {
  const char* media;
  testsupport::Rgb colour;
};
constexpr Channel kChannels[] = {{"live-red.ts", testsupport::colours::red},
                                 {"live-lime.ts", testsupport::colours::lime}};

struct Setup {
  testsupport::GlWindow window{kWidth, kHeight};
  testsupport::ChannelServer server;
  std::unique_ptr<testsupport::DelayProxy> proxy;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture = nullptr;
  GLuint smallFbo = 0;
  bool ok = false;

  Setup() {
    if (!window.ok()) return;
    for (const Channel& c : kChannels) testsupport::addMedia(server, c.media);
    server.setExtraArgs({"--live"});
    if (!server.start()) return;
    proxy = std::make_unique<testsupport::DelayProxy>(server.port(), std::chrono::milliseconds(20));
    if (!proxy->start()) return;
    genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    framebufferTexture =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 36, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    genFramebuffers(1, &smallFbo);
    bindFramebuffer(GL_FRAMEBUFFER, smallFbo);
    framebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bindFramebuffer(GL_FRAMEBUFFER, 0);
    ok = true;
  }
  std::string url(int i) const { return proxy->url() + "/media/" + kChannels[i].media; }
};

Setup* setup() {
  static std::unique_ptr<Setup> instance = std::make_unique<Setup>();
  return instance->ok ? instance.get() : nullptr;
}

// One mpv core with the player's options and a render context on the
// window's GL context.
class Core {
 public:
  explicit Core(const std::vector<ondrix::CoreOption>& extra = {})
      : mpv_(testsupport::initialisedCore(extra)), render_(mpv_ ? ondrix::createRenderContext(mpv_) : nullptr) {}
  ~Core() {
    mpv_render_context_free(render_);
    mpv_terminate_destroy(mpv_);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void command(std::vector<const char*> args) {
    args.push_back(nullptr);
    mpv_command(mpv_, args.data());
  }
  void set(const char* name, const char* value) { mpv_set_property_string(mpv_, name, value); }
  double number(const char* name) {
    double value = -1;
    mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &value);
    return value;
  }
  void drain() {
    while (mpv_wait_event(mpv_, 0)->event_id != MPV_EVENT_NONE) {
    }
  }
  void render(GLuint fbo, int width, int height, bool block) {
    mpv_opengl_fbo target{static_cast<int>(fbo), width, height, 0};
    int flip = fbo == 0 ? 1 : 0;
    int blockForTarget = block ? 1 : 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTarget},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
  }
  // Newest demuxed time less the playing position.
  double behind() { return number("demuxer-cache-time") - number("time-pos"); }
  // Seeks to the newest key frame the cache holds.
  void seekToNewest() {
    const double newest = number("demuxer-cache-time");
    if (newest <= 0) return;
    const std::string at = std::to_string(newest);
    command({"seek", at.c_str(), "absolute+keyframes"});
  }

 private:
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
};

// Frames that show `shown` and keep `standby` (if any) going as `standbyTick`
// says; times switches made by `takeOver`, which returns the new shown core.
struct Loop {
  Setup& s;
  long frameCount = 0;

  void frame(Core& shown, Core* standby, const std::function<void(Core&, long)>& standbyTick) {
    shown.drain();
    if (standby) standby->drain();
    s.bindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.02f, 0.02f, 0.03f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    shown.render(0, kWidth, kHeight, true);
    if (standby && standbyTick) standbyTick(*standby, frameCount);
    s.bindFramebuffer(GL_FRAMEBUFFER, 0);
    s.window.swap();
    ++frameCount;
  }
};

struct Samples {
  std::vector<double> ms;
  double cpuStart = bench::cpuSeconds();
  Clock::time_point wallStart = Clock::now();

  void report(benchmark::State& state) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["max_ms"] = ms.back();
    state.counters["cpu_s_per_s"] =
        (bench::cpuSeconds() - cpuStart) / std::chrono::duration<double>(Clock::now() - wallStart).count();
    double load[1] = {0};
    if (getloadavg(load, 1) > 0) state.counters["load"] = load[0];
  }
};

// Runs the benchmark's switches: `frame(i)` draws with channel i shown,
// `zap(i)` starts showing channel i.
// `behind(i)` is how far channel i's shown picture is behind the newest
// stream it has received, in seconds: a standby that shows an old frame, or
// plays on from an old key frame, is fast but not live.
void timeSwitches(benchmark::State& state, const std::function<void(int)>& frame, const std::function<void(int)>& zap,
                  const std::function<double(int)>& behind) {
  bench::watchSwaps(true);
  std::mt19937 draw(5);
  std::uniform_real_distribution<double> hold(0.5, 2.5);
  Samples samples;
  std::vector<double> lags;
  int current = 0;
  auto untilShown = [&](int channel) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(kShowTimeout);
    while (Clock::now() < deadline) {
      frame(channel);
      if (shows(bench::lastSwappedCentre(), kChannels[channel].colour)) return true;
    }
    return false;
  };
  if (!untilShown(current)) return state.SkipWithError("the first channel never showed");
  for (auto _ : state) {
    const auto until = Clock::now() + std::chrono::duration<double>(hold(draw));
    while (Clock::now() < until) frame(current);
    const int target = 1 - current;
    const auto start = Clock::now();
    zap(target);
    if (!untilShown(target)) return state.SkipWithError("the new channel did not show within 15 s");
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(took);
    samples.ms.push_back(took * 1000.0);
    lags.push_back(behind(target) * 1000.0);
    current = target;
  }
  samples.report(state);
  std::sort(lags.begin(), lags.end());
  if (!lags.empty()) state.counters["behind_ms_median"] = lags[lags.size() / 2];
  if (!lags.empty()) state.counters["behind_ms_p90"] = lags[lags.size() * 9 / 10];
}

void BM_FreshLoad(benchmark::State& state) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no window, server or proxy");
  Core core;
  Loop loop{*s};
  core.command({"loadfile", s->url(0).c_str(), "replace"});
  timeSwitches(
      state, [&](int) { loop.frame(core, nullptr, nullptr); },
      [&](int target) { core.command({"loadfile", s->url(target).c_str(), "replace"}); },
      [&](int) { return core.behind(); });
}

// Two cores, channel i on core i; `prepare(core)` makes a core a standby,
// `activate(core)` makes it the shown one; `tick` runs on the standby every frame.
void twoCores(benchmark::State& state, const std::vector<ondrix::CoreOption>& extra,
              const std::function<void(Core&)>& prepare, const std::function<void(Core&)>& activate,
              const std::function<void(Core&, long)>& tick) {
  Setup* s = setup();
  if (!s) return state.SkipWithError("no window, server or proxy");
  Core cores[2] = {Core(extra), Core(extra)};
  Loop loop{*s};
  prepare(cores[1]);
  for (int i = 0; i < 2; ++i) cores[i].command({"loadfile", s->url(i).c_str(), "replace"});
  activate(cores[0]);
  timeSwitches(
      state, [&](int shown) { loop.frame(cores[shown], &cores[1 - shown], tick); },
      [&](int target) {
        activate(cores[target]);
        prepare(cores[1 - target]);
      },
      [&](int shown) { return cores[shown].behind(); });
}

void BM_TakeOverRendered(benchmark::State& state) {
  const long every = state.range(0);
  Setup* s = setup();
  if (!s) return state.SkipWithError("no window, server or proxy");
  twoCores(
      state, {}, [](Core& c) { c.set("mute", "yes"); }, [](Core& c) { c.set("mute", "no"); },
      [&, s](Core& standby, long frame) {
        if (every > 0 && frame % every == 0) {
          glViewport(0, 0, 64, 36);
          standby.render(s->smallFbo, 64, 36, false);
        }
      });
}

void BM_TakeOverVideoOff(benchmark::State& state) {
  twoCores(
      state, {},
      [](Core& c) {
        c.set("mute", "yes");
        c.set("vid", "no");
      },
      [](Core& c) {
        c.set("vid", "1");
        c.set("mute", "no");
      },
      nullptr);
}

void BM_TakeOverPausedSeek(benchmark::State& state) {
  Clock::time_point lastSeek{};
  twoCores(
      state, {{"demuxer-max-back-bytes", "8MiB"}},
      [](Core& c) {
        c.set("mute", "yes");
        c.set("pause", "yes");
      },
      [](Core& c) {
        c.seekToNewest();
        c.set("pause", "no");
        c.set("mute", "no");
      },
      [&](Core& standby, long) {
        // Keeps the paused position near live, so the cache's older part is
        // the back buffer and is trimmed.
        if (Clock::now() - lastSeek < std::chrono::seconds(1)) return;
        lastSeek = Clock::now();
        standby.seekToNewest();
      });
}

BENCHMARK(BM_FreshLoad)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeOverRendered)->Arg(1)->Arg(10)->Arg(0)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeOverVideoOff)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeOverPausedSeek)->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
