// Subtitles under --tv-keys in the windowed run of this test's own process,
// against the channel server on 127.0.0.1: real libmpv plays a live stream,
// served in real time, with a DVB and a teletext subtitle track (tests/make-media
// subtitles.ts) and draws them into the frames the run renders, which the
// test reads back.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "tracks/subtitles.h"
#include "support/extension_state.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/player_window.h"
#include "support/windowed_run.h"

namespace {

using testsupport::PixelRect;

// Where the 720x576 picture's subtitles land in the 1280x720 window (it is
// scaled to 900x720 and centred), inside what each draws: the DVB box of
// (160,420) to (560,480) of the picture, and the teletext row of white blocks
// (row 12 of the page). Neither overlaps the other or an overlay panel; the
// toast does cover part of the box, so the box is read once it has gone.
constexpr PixelRect kDvbBox{420, 535, 860, 590};
constexpr PixelRect kTeletextBlocks{360, 350, 860, 370};

constexpr double kLiveSeconds = 20;  // subtitles.ts, sent in real time

int area(PixelRect rect) { return (rect.x1 - rect.x0) * (rect.y1 - rect.y0); }

class Subtitles : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    testsupport::addMedia(server, "av.ts");
    ASSERT_TRUE(live.start());
    app.options.tvKeys = true;
  }

  std::string liveChannel(int number, const std::string& name) {
    return std::to_string(number) + "\t" + name + "\t0\t0\tiptv\t" + live.url() + "\n";
  }

  // Runs frames until the stream has opened with `count` subtitle tracks.
  bool opened(std::size_t count) {
    return framesUntil([&] { return app.player.fileLoaded.load() && app.player.subtitleTracks().size() == count; });
  }

  // S once the stream is open with its two subtitle tracks: the live stream
  // is sent for kLiveSeconds a request, and a press while it is loaded
  // again would find no tracks. The channel's choice outlasts the reload.
  void pressS() {
    ASSERT_TRUE(opened(2)) << "the subtitled stream never opened";
    pressKey(run, SDLK_S);
  }

  // Runs frames until, with no toast over the picture, the frame shows the
  // box and the blocks as asked: most of a rectangle white where a subtitle
  // is meant to show, not one white pixel where none is.
  bool framesShow(bool box, bool blocks) {
    return framesUntil([&] {
      if (app.toastUntil > app.clock()) return false;
      const testsupport::PpmImage image = frame();
      return shown(image, kDvbBox) == box && shown(image, kTeletextBlocks) == blocks &&
             (box || white(image, kDvbBox) == 0) && (blocks || white(image, kTeletextBlocks) == 0);
    });
  }

  static int white(const testsupport::PpmImage& image, PixelRect rect) {
    return testsupport::countPixels(image, rect, testsupport::isWhite).count;
  }
  static bool shown(const testsupport::PpmImage& image, PixelRect rect) { return white(image, rect) > area(rect) / 2; }

  bool noneSelected() {
    const std::vector<ondrix::Track> tracks = app.player.subtitleTracks();
    return std::none_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.selected; });
  }

  testsupport::LiveStream live{testsupport::testMedia("subtitles.ts"), kLiveSeconds};
};

// Channels 1 and 3 play the same live stream with DVB subtitles ("deu") and
// teletext ones ("eng", on page 777); channel 2 has none.
TEST_F(Subtitles, SStepsThroughTheTracksAndOffAndEachChannelKeepsItsChoice) {
  ASSERT_TRUE(start(liveChannel(1, "Subtitled") + testsupport::iptvChannel(2, "Plain", "av.ts") +
                    liveChannel(3, "Subtitled Again")));
  ASSERT_TRUE(opened(2));
  EXPECT_TRUE(noneSelected()) << "mpv's own choice: no subtitles";

  pressS();
  EXPECT_EQ(app.toast, "Subtitles 1/2: deu");
  EXPECT_TRUE(framesShow(true, false)) << "the DVB box";

  pressS();
  EXPECT_EQ(app.toast, "Subtitles 2/2: eng");
  EXPECT_TRUE(framesShow(false, true)) << "the teletext blocks, once their page is found";
  // The search notes the page at its next look, for the channel's run.
  ASSERT_TRUE(framesUntil([&] { return testsupport::teletextOf(run).pages.contains(1); }));
  EXPECT_EQ(testsupport::teletextOf(run).pages[1], 777);
  EXPECT_EQ(app.player.teletextPage(), 777);

  pressS();
  EXPECT_EQ(app.toast, "Subtitles off");
  EXPECT_TRUE(framesShow(false, false));

  pressS();
  EXPECT_EQ(app.toast, "Subtitles 1/2: deu");
  pressS();
  EXPECT_EQ(app.toast, "Subtitles 2/2: eng");
  EXPECT_EQ(app.player.teletextPage(), 777) << "the page found before, at once";

  pressKey(run, SDLK_DOWN);
  ASSERT_TRUE(opened(0));
  pressKey(run, SDLK_S);
  EXPECT_EQ(app.toast, "No subtitles");

  pressKey(run, SDLK_DOWN);
  ASSERT_TRUE(opened(2));
  const double loaded = app.clock();
  ASSERT_TRUE(framesUntil([&] { return app.lastAudioCheck > loaded; }));
  EXPECT_TRUE(noneSelected()) << "a channel without a choice keeps mpv's own, not the last one chosen";
  EXPECT_TRUE(framesShow(false, false));

  pressKey(run, SDLK_1);
  pressKey(run, SDLK_RETURN);
  ASSERT_TRUE(opened(2));
  EXPECT_TRUE(framesShow(false, true)) << "back on channel 1, its teletext subtitles show again";
  EXPECT_EQ(app.player.teletextPage(), 777);
}

}  // namespace
