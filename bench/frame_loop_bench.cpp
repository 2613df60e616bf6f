// The client's main loop beside a bare SDL3 + libmpv player of the same
// stream: wall time and CPU time per frame, of the whole process (libmpv
// decodes and llvmpipe draws on threads of their own) and of the loop's
// thread alone. Needs DISPLAY.
//
// Run as `frame_loop_bench --first-frame URL` it is the bare player that
// exits after its first frame, the counterpart of
// `ondrix-client --screenshot /dev/null --screenshot-after 0` for comparing
// the time from process start to the first frame with hyperfine.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/clock.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/process.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The smallest program that shows a stream: window, context, an mpv core
// with the render API, and a loop that renders and swaps.
class BarePlayer {
 public:
  bool open(const std::string& url) {
    if (!SDL_Init(SDL_INIT_VIDEO)) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("bare player", kWidth, kHeight, SDL_WINDOW_OPENGL);
    if (!window_) return false;
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return false;
    SDL_GL_SetSwapInterval(1);
    mpv_ = mpv_create();
    if (!mpv_) return false;
    mpv_set_option_string(mpv_, "vo", "libmpv");
    if (mpv_initialize(mpv_) < 0) return false;
    mpv_opengl_init_params gl{[](void*, const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); },
                              nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render_, mpv_, params) < 0) return false;
    const char* command[] = {"loadfile", url.c_str(), nullptr};
    return mpv_command(mpv_, command) >= 0;
  }

  // Returns true once the core has started playback.
  bool frame() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    for (mpv_event* e = mpv_wait_event(mpv_, 0); e && e->event_id != MPV_EVENT_NONE; e = mpv_wait_event(mpv_, 0))
      if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) started_ = true;
    int width = kWidth;
    int height = kHeight;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    mpv_opengl_fbo fbo{0, width, height, 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
    SDL_GL_SwapWindow(window_);
    return started_;
  }

  void close() {
    if (render_) mpv_render_context_free(render_);
    if (mpv_) mpv_terminate_destroy(mpv_);
    if (context_) SDL_GL_DestroyContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  bool started_ = false;
};

// One long 720p stream with sound behind a channel server, made once per run.
testsupport::ChannelServer& streamServer() {
  static testsupport::ChannelServer* server = [] {
    auto* s = new testsupport::ChannelServer;
    const testsupport::ProcessResult made = testsupport::runProcess(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         "testsrc2=s=1280x720:r=25", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "60", "-c:v", "libx264",
         "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts",
         s->mediaDir() + "/long.ts"},
        300);
    if (made.exitCode != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", made.err.c_str());
    s->setChannels("1\tLong\t0\t0\tiptv\t{base}/media/long.ts\n");
    s->start();
    return s;
  }();
  return *server;
}

// Frames until the stream has played for a second, so both loops are measured
// on steady playback.
template <typename Frame>
void warmUp(Frame&& frame) {
  const double until = ondrix::clockSeconds() + 15.0;
  double playingSince = 0.0;
  while (ondrix::clockSeconds() < until) {
    if (!frame()) continue;
    if (playingSince == 0.0) playingSince = ondrix::clockSeconds();
    if (ondrix::clockSeconds() - playingSince > 1.0) return;
  }
}

void BM_ClientFrame(benchmark::State& state) {
  testsupport::ChannelServer& server = streamServer();
  App app;
  app.port = server.port();
  WindowedRun run(app);
  if (!startWindowed(run, server.url())) {
    state.SkipWithError("start-up failed");
    return;
  }
  warmUp([&] {
    runFrame(run);
    return app.player.fileLoaded.load();
  });
  for (auto _ : state) runFrame(run);
  if (!app.player.playing.load()) state.SkipWithError("the stream stopped during the measurement");
  shutDownWindowed(run);
}

void BM_BarePlayerFrame(benchmark::State& state) {
  BarePlayer player;
  if (!player.open(streamServer().url() + "/media/long.ts")) {
    state.SkipWithError(SDL_GetError());
    player.close();
    return;
  }
  warmUp([&] { return player.frame(); });
  for (auto _ : state) player.frame();
  player.close();
}

// process_time: every thread (decoding, llvmpipe); without it: the loop's
// own thread alone.
BENCHMARK(BM_ClientFrame)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlayerFrame)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientFrame)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlayerFrame)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

int firstFrame(const std::string& url) {
  BarePlayer player;
  const bool opened = player.open(url);
  if (opened) player.frame();
  player.close();
  return opened ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-frame") == 0) return firstFrame(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
