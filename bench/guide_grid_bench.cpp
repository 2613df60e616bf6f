// Cost of one overlay frame with the programme guide of --epg, headless (no
// window, no GPU): a generated guide of 500 channels over 7 days (100,000
// programmes) matched to a list of 500, with the guide grid of G open at the
// top and scrolled to the last channel, and with the channel list open, each
// row showing its programme now. Only the rows in view are drawn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/extensions.h"
#include "guide/guide_extension.h"
#include "support/extension_rig.h"
#include "support/headless_overlay.h"
#include "support/temp_dir.h"
#include "support/xmltv_guide.h"

namespace {

constexpr int kChannels = 500;

struct GuideFrames {
  GuideFrames() {
    const testsupport::GeneratedGuide generated;
    std::ofstream(dir.file("guide.xml"), std::ios::binary) << testsupport::makeXmltvGuide(generated);
    app.options.epg = {dir.file("guide.xml")};
    app.channels.resize(kChannels);
    for (int i = 0; i < kChannels; ++i) {
      app.channels[i].number = i + 1;
      app.channels[i].name = "Channel " + std::to_string(i);
      app.channels[i].kind = "iptv";
    }
    app.current = 0;
    const std::int64_t utc = generated.firstStart + 3 * 86400 + 1234;
    app.utcNow = [utc] { return utc; };
    rig = std::make_unique<testsupport::ExtensionRig>(app);
    rig->start(switchTo);
    const GuideExtension* guide = findExtension<GuideExtension>(rig->extensions);
    while (!guide->loaded()) {
      rig->frame(switchTo);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waiting for the reader, not measured
    }
  }

  void run(benchmark::State& state) {
    for (int i = 0; i < 3; ++i) frame();  // settle sizes and glyphs
    for (auto _ : state) {
      frame();
      benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
  }

  void frame() {
    overlay.frame([&] {
      rig->frame(switchTo);
      rig->drawOverlay(switchTo);
    });
  }

  testsupport::HeadlessOverlay overlay{1280.0f, 720.0f, true};
  testsupport::TempDir dir;
  App app;
  SwitchToIndex switchTo = [](int) {};
  std::unique_ptr<testsupport::ExtensionRig> rig;
};

// Argument: the grid's cursor row (scrolled into view).
void BM_GuideGridFrame(benchmark::State& state) {
  GuideFrames frames;
  frames.rig->press(SDLK_G, frames.switchTo);
  for (int i = 0; i < state.range(0); ++i) frames.rig->press(SDLK_DOWN, frames.switchTo);
  frames.run(state);
}
BENCHMARK(BM_GuideGridFrame)->Arg(0)->Arg(kChannels - 1)->Unit(benchmark::kMicrosecond);

void BM_ChannelListWithTitlesFrame(benchmark::State& state) {
  GuideFrames frames;
  frames.app.showList = true;
  frames.run(state);
}
BENCHMARK(BM_ChannelListWithTitlesFrame)->Unit(benchmark::kMicrosecond);

void BM_NowPlayingPanelFrame(benchmark::State& state) {
  GuideFrames frames;
  frames.run(state);
}
BENCHMARK(BM_NowPlayingPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
