// The client's main loop beside a bare SDL3 + libmpv player of the same
// stream (bench/bare_player.h, the player's own core options): wall time and
// CPU time per frame, of the whole process (libmpv decodes and llvmpipe draws
// on threads of their own) and of the loop's thread alone. Needs DISPLAY.
//
// Each side is measured only once it plays: it must have shown a frame of the
// stream (the red square at the stream's centre, read inside the buffer swap,
// bench/swap_watch.h) before the timed frames and still show one after them;
// otherwise the benchmark reports an error instead of a figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/clock.h"
#include "app/windowed.h"
#include "bench/bare_player.h"
#include "bench/swap_watch.h"
#include "support/channel_server.h"
#include "support/process.h"

namespace {

// A moving test pattern with a solid red square at its centre, which the
// check reads.
constexpr const char* kPicture = "testsrc2=s=1280x720:r=25,drawbox=x=600:y=320:w=80:h=80:color=red:t=fill";

// One long 720p stream with sound behind a channel server, made once per run.
testsupport::ChannelServer& streamServer() {
  static testsupport::ChannelServer* server = [] {
    auto* s = new testsupport::ChannelServer;
    const testsupport::ProcessResult made = testsupport::runProcess(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i", kPicture, "-f",
         "lavfi", "-i", "sine=frequency=440", "-t", "60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts", s->mediaDir() + "/long.ts"},
        300);
    if (made.exitCode != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", made.err.c_str());
    s->setChannels("1\tLong\t0\t0\tiptv\t{base}/media/long.ts\n");
    s->start();
    return s;
  }();
  return *server;
}

// Frames until the stream has played for a second, so both loops are measured
// on steady playback. False when it never started within 15 s.
template <typename Frame>
bool warmUp(Frame&& frame) {
  const double until = ondrix::clockSeconds() + 15.0;
  double playingSince = 0.0;
  while (ondrix::clockSeconds() < until) {
    if (!frame()) continue;
    if (playingSince == 0.0) playingSince = ondrix::clockSeconds();
    if (ondrix::clockSeconds() - playingSince > 1.0) return true;
  }
  return false;
}

// True when the next frame shows the stream's red square at the centre.
template <typename Frame>
bool showsTheStream(Frame&& frame) {
  bench::watchSwaps(true);
  const long before = bench::watchedSwaps();
  frame();
  bench::watchSwaps(false);
  return bench::watchedSwaps() > before && testsupport::isRed(bench::lastSwappedCentre());
}

void BM_ClientFrame(benchmark::State& state) {
  testsupport::ChannelServer& server = streamServer();
  App app;
  app.server.port = server.port();
  WindowedRun run(app);
  if (!startWindowed(run, server.url())) {
    state.SkipWithError("start-up failed");
    return;
  }
  const auto frame = [&] {
    runFrame(run);
    return app.player.fileLoaded.load();
  };
  if (!warmUp(frame) || !showsTheStream(frame)) {
    state.SkipWithError("the client never showed the stream");
    shutDownWindowed(run);
    return;
  }
  for (auto _ : state) runFrame(run);
  if (!app.player.playing.load() || !showsTheStream(frame))
    state.SkipWithError("the client stopped showing the stream during the measurement");
  shutDownWindowed(run);
}

void BM_BarePlayerFrame(benchmark::State& state) {
  bench::BarePlayer player;
  std::string error;
  if (!player.open(streamServer().url() + "/media/long.ts", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto frame = [&] { return player.frame(); };
  if (!warmUp(frame) || !showsTheStream(frame)) {
    state.SkipWithError("the bare player never showed the stream");
    return;
  }
  for (auto _ : state) player.frame();
  if (!player.frame() || !showsTheStream(frame))
    state.SkipWithError("the bare player stopped showing the stream during the measurement");
}

// process_time: every thread (decoding, llvmpipe); without it: the loop's
// own thread alone.
BENCHMARK(BM_ClientFrame)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlayerFrame)->Iterations(500)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientFrame)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePlayerFrame)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
