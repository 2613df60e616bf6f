// Cost of one overlay frame, headless (no window, no GPU): the channel list
// open at 50 and at 100,000 channels, at the top and scrolled far down, and
// the audio-only visualiser. The list frame should cost the same at any
// length, since only the rows in view are drawn.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "support/headless_overlay.h"
#include "ui/overlay.h"

namespace {

void fillChannels(App& app, int count) {
  app.channels.resize(count);
  for (int i = 0; i < count; ++i) {
    app.channels[i].number = i + 1;
    app.channels[i].name = "Channel " + std::to_string(i + 1) + " HD";
    app.channels[i].kind = "iptv";
    app.channels[i].url = "http://127.0.0.1:8090/stream.ts";
  }
}

void runFrames(benchmark::State& state, App& app) {
  testsupport::HeadlessOverlay overlay(1280.0f, 720.0f, true);
  const SwitchToIndex switchTo = [](int) {};  // nothing is clicked
  for (int i = 0; i < 3; ++i) overlay.frame([&] { drawOverlay(app, switchTo); });  // settle sizes and glyphs
  for (auto _ : state) {
    overlay.frame([&] { drawOverlay(app, switchTo); });
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}

// Arguments: channel count, cursor row (scrolled into view once).
void BM_OverlayFrameWithListOpen(benchmark::State& state) {
  App app;
  fillChannels(app, static_cast<int>(state.range(0)));
  app.current = 0;
  app.showList = true;
  app.selected = static_cast<int>(state.range(1));
  app.scrollToSelected = true;
  runFrames(state, app);
}
BENCHMARK(BM_OverlayFrameWithListOpen)
    ->Args({50, 0})
    ->Args({100000, 0})
    ->Args({100000, 99990})
    ->Unit(benchmark::kMicrosecond);

void BM_OverlayFrameWithVisualiser(benchmark::State& state) {
  App app;
  fillChannels(app, 50);
  app.current = 0;
  app.audioOnly = true;
  runFrames(state, app);
}
BENCHMARK(BM_OverlayFrameWithVisualiser)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
