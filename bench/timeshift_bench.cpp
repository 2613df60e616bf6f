// Timeshift (--tv-keys) in the client's own windowed run, as the tests drive
// it (tests/support/windowed_run.h):
//
//   BM_FullWindowMemory   a 4 Mbit/s moving pattern served as fast as the
//                         link goes, paused until the window is full and has
//                         moved on once: resident memory then (rss_mib), and
//                         before the load (rss_before_mib)
//   BM_Paused             a live stream in real time, paused (paused:1) or
//                         playing (paused:0): processor seconds per second
//                         of the whole process
//   BM_JumpAndResume      paused on a live stream: Left (or Right) to the
//                         first frame drawn after the core restarted at the
//                         target, and P to the first frame whose picture
//                         moves: median and p90
//
// Run by hand under Xvfb (DISPLAY set); figures in README.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/keys.h"
#include "timeshift/timeshift.h"
#include "bench/cpu_time.h"
#include "support/extension_state.h"
#include "support/client_window.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/player_peer.h"
#include "support/restart_watch.h"
#include "support/temp_dir.h"
#include "support/windowed_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a picture may take before it counts as missed.
constexpr double kWaitSeconds = 10.0;

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// The tests' fixture, run outside a test.
class Run : public testsupport::WindowedRunTest {
 public:
  Run() { app.options.tvKeys = true; frameDeadline = 900.0; }
  ~Run() override { TearDown(); }
  void TestBody() override {}
  using WindowedRunTest::frame;
  using WindowedRunTest::framesUntil;
  using WindowedRunTest::server;
  using WindowedRunTest::start;
  App& theApp() { return app; }
  const WindowedRun& windowedRun() const { return WindowedRunTest::run; }
  void press(SDL_Keycode key) { pressKey(run, key); }
  void waitAtMost(double seconds) { frameDeadline = seconds; }
  int tick() { return frame().at(64, 360).r; }
  // Plays `live` as the one channel until its position has passed `seconds`.
  bool playLive(const testsupport::LiveStream& live, double seconds) {
    if (!start("1\tLive\t0\t0\tiptv\t" + live.url() + "\n")) return false;
    return framesUntil([&] { return app.player.fileLoaded.load() && app.player.timePosition() > seconds; });
  }
};

void BM_FullWindowMemory(benchmark::State& state) {
  testsupport::TempDir dir;
  // 11 minutes of the pattern's 30 s loop: more than the window holds.
  const std::string longFile = dir.file("long-pattern.ts");
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -stream_loop 21 -i '" +
                              testsupport::testMedia("live-pattern-720.ts") + "' -c copy -f mpegts '" + longFile + "'";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("ffmpeg could not make the long stream");
    return;
  }
  for (auto _ : state) {
    const double before = residentMiB();
    Run run;
    std::filesystem::create_directories(run.server.mediaDir());
    // Not a symbolic link: the server refuses links that leave its folder.
    std::error_code linked;
    std::filesystem::create_hard_link(longFile, run.server.mediaDir() + "/long-pattern.ts", linked);
    if (linked) std::filesystem::copy_file(longFile, run.server.mediaDir() + "/long-pattern.ts");
    if (!run.start(testsupport::iptvChannel(1, "Pattern", "long-pattern.ts"))) {
      state.SkipWithError("no start");
      return;
    }
    App& app = run.theApp();
    run.framesUntil([&] { return app.player.fileLoaded.load(); });
    run.press(SDLK_P);
    const bool full = run.framesUntil([&] { return testsupport::timeshiftOf(run.windowedRun()).slid; });
    const ondrix::HeldStream held = app.player.heldStream(app.player.timePosition());
    state.counters["rss_before_mib"] = before;
    state.counters["rss_mib"] = residentMiB();
    state.counters["held_s"] = held.newest - held.start;
    state.counters["window_full"] = full ? 1 : 0;
  }
}
BENCHMARK(BM_FullWindowMemory)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Paused(benchmark::State& state) {
  testsupport::LiveStream live(testsupport::testMedia("live-pattern-720.ts"), 30.0);
  live.start();
  Run run;
  if (!run.playLive(live, 2.0)) {
    state.SkipWithError("no start");
    return;
  }
  const bool paused = state.range(0) != 0;
  if (paused) run.press(SDLK_P);
  for (auto _ : state) {
    const double cpu = bench::cpuSeconds();
    const auto from = Clock::now();
    run.framesUntil([&] { return seconds(from) >= 5.0; });
    state.counters["cpu_s_per_s"] = (bench::cpuSeconds() - cpu) / seconds(from);
  }
}
BENCHMARK(BM_Paused)->ArgName("paused")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_JumpAndResume(benchmark::State& state) {
  testsupport::LiveStream live(testsupport::testMedia("long-tick-red.ts"), 120.0);
  live.start();
  Run run;
  if (!run.playLive(live, 14.0)) {
    state.SkipWithError("no start");
    return;
  }
  std::vector<double> jumps;
  std::vector<double> resumes;
  bool back = true;
  run.waitAtMost(kWaitSeconds);
  testsupport::RestartWatch restarts(testsupport::coreOf(run.theApp().player));
  // Waits that ran out: for the paused picture, the jumped one, the moving one.
  int missedPause = 0;
  int missedJump = 0;
  int missedResume = 0;
  for (auto _ : state) {
    run.press(SDLK_P);
    // The paused picture: two frames in a row alike (the frame in flight at
    // the press may still differ from the one that holds).
    int held = run.tick();
    if (!run.framesUntil([&] {
          const int now = run.tick();
          return std::exchange(held, now) == now;
        }))
      ++missedPause;
    // The clip under the ticking box repeats every 2 s, so a 10 s jump can
    // show the same grey: the new picture is the first frame drawn after the
    // core's restart at the jump's target.
    restarts.reset();
    auto from = Clock::now();
    run.press(back ? SDLK_LEFT : SDLK_RIGHT);
    back = !back;
    if (run.framesUntil([&] { return restarts.restarted(); })) {
      run.tick();
      jumps.push_back(seconds(from));
    } else {
      ++missedJump;
    }
    const int jumped = run.tick();
    from = Clock::now();
    run.press(SDLK_P);
    if (run.framesUntil([&] { return run.tick() != jumped; }))
      resumes.push_back(seconds(from));
    else
      ++missedResume;
  }
  state.counters["missed_pause"] = missedPause;
  state.counters["missed_jump"] = missedJump;
  state.counters["missed_resume"] = missedResume;
  state.counters["jump_median_s"] = percentile(jumps, 0.5);
  state.counters["jump_p90_s"] = percentile(jumps, 0.9);
  state.counters["resume_median_s"] = percentile(resumes, 0.5);
  state.counters["resume_p90_s"] = percentile(resumes, 0.9);
}
BENCHMARK(BM_JumpAndResume)->Iterations(20)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
