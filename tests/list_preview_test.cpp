// The list's preview in the client's own windowed run: with --fast-zap and
// the list open, the channel under the cursor plays beside the list from its
// standby, upright, while the rest of the window still shows the playing
// channel; without the flag, with the cursor on the playing channel, with the
// list closed again, or once the cursor's channel plays, there is none.
// Every wait is for an event (a standby's state, the preview's first frame,
// the shown picture), bounded by a deadline only a broken client reaches.
#include <gtest/gtest.h>

#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/keys.h"
#include "app/windowed.h"
#include "support/extension_state.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/standby_pool_peer.h"
#include "support/windowed_run.h"

namespace {

using testsupport::PixelRect;
using testsupport::PpmImage;
using testsupport::Rgb;

constexpr double kDeadline = testsupport::kLivePollSeconds;

// The colour of a list row's name, which the preview's frame and name share.
// Drawn as it is, without blending, so a close match tells it from white
// text blended over the lime picture.
constexpr Rgb kFrameColour{140, 204, 242};
constexpr int kFrameTolerance = 8;

bool isFrame(Rgb pixel) { return testsupport::shows(pixel, kFrameColour, kFrameTolerance); }

// The playing channel is lime; the previewed one shows red above blue, so a
// picture upside down or mirrored top to bottom reads differently. In the
// first list it is the next channel, which has a standby from the start; in
// the second it is two rows down, which has none until the cursor rests on it.
const std::string kChannels = testsupport::iptvChannel(1, "Lime", "live-lime.ts") +
                              testsupport::iptvChannel(2, "Red over blue", "red-blue.ts") +
                              testsupport::iptvChannel(3, "Yellow", "live-yellow.ts");
const std::string kLongerChannels = testsupport::iptvChannel(1, "Lime", "live-lime.ts") +
                                    testsupport::iptvChannel(2, "Yellow", "live-yellow.ts") +
                                    testsupport::iptvChannel(3, "Red over blue", "red-blue.ts") +
                                    testsupport::iptvChannel(4, "Cyan", "live-cyan.ts") +
                                    testsupport::iptvChannel(5, "Magenta", "live-magenta.ts");
constexpr const char* kPreviewed = "red-blue.ts";

// Where a colour lies in a part of a picture: its pixels, and the first and
// last row and column holding one (-1 when none does).
struct Extent {
  int count = 0;
  int top = -1, bottom = -1, left = -1, right = -1;
};

Extent extentOf(const PpmImage& image, PixelRect rect, const std::function<bool(Rgb)>& matches) {
  Extent extent;
  for (int y = rect.y0; y < rect.y1; ++y) {
    const testsupport::PixelCount row = testsupport::countPixels(image, {rect.x0, y, rect.x1, y + 1}, matches);
    if (row.count == 0) continue;
    extent.count += row.count;
    if (extent.top < 0) extent.top = y;
    extent.bottom = y;
    extent.left = extent.left < 0 ? row.left : std::min(extent.left, row.left);
    extent.right = std::max(extent.right, row.right);
  }
  return extent;
}

class ListPreview : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    frameDeadline = kDeadline;
    for (const char* media : {"live-lime.ts", kPreviewed, "live-yellow.ts", "live-cyan.ts", "live-magenta.ts"})
      testsupport::addMedia(server, media);
    server.setExtraArgs({"--live"});
  }

  // No taps: the preview is a standby's picture, and a standby that joins
  // on its own connection shows in the server's count when it opened.
  bool start(bool fastZap, const std::string& channels = kChannels) {
    app.options.fastZap = fastZap;
    app.options.fastZapTaps = 0;
    return WindowedRunTest::start(channels);
  }

  int previewedLoads() const { return server.countRequests("GET", "/media/" + std::string(kPreviewed)); }


  // Lime playing, its neighbour's standby ready: the scene of every case.
  void playLimeWithNeighbourReady() {
    ASSERT_TRUE(framesUntil([&] { return testsupport::isLime(centre(frame())); })) << "lime never showed";
    ASSERT_GT(app.channels.size(), 1u);
    ASSERT_TRUE(framesUntil([&] { return ondrix::StandbyPoolTestPeer::ready(*testsupport::standbysOf(run), app.channels[1].url, app.clock()); }))
        << "the next channel's standby never got ready";
  }

  // The list open with the cursor `rows` down from the playing channel.
  void cursorDown(int rows = 1) {
    pressKey(run, SDLK_TAB);
    ASSERT_TRUE(app.showList);
    for (int i = 0; i < rows; ++i) pressKey(run, SDLK_DOWN);
    ASSERT_EQ(app.selected, rows);
    ASSERT_EQ(app.current, 0) << "the cursor moved, nothing was played";
  }

  static Rgb centre(const PpmImage& image) { return image.at(image.width / 2, image.height / 2); }

  // The list as it opens: 480 wide and 0.6 of the window high, centred.
  static PixelRect listRect(const PpmImage& image) {
    const int halfHeight = static_cast<int>(0.3 * image.height);
    return {image.width / 2 - 240, image.height / 2 - halfHeight, image.width / 2 + 240,
            image.height / 2 + halfHeight};
  }

  // Pixels of the preview's frame colour outside the list (the list's own
  // rows have that colour too).
  static int framePixelsBesideTheList(const PpmImage& image) {
    const PixelRect list = listRect(image);
    return testsupport::countPixels(image, {0, 0, list.x0, image.height}, isFrame).count +
           testsupport::countPixels(image, {list.x1, 0, image.width, image.height}, isFrame).count +
           testsupport::countPixels(image, {list.x0, 0, list.x1, list.y0}, isFrame).count +
           testsupport::countPixels(image, {list.x0, list.y1, list.x1, image.height}, isFrame).count;
  }
};

// Where the previewed channel is, and whether a standby held it before the
// cursor came.
struct Cursor {
  const char* name;
  const std::string& channels;
  int rows;  // down from the playing channel
  bool heldBefore;
};

class ListPreviewShown : public ListPreview, public testing::WithParamInterface<Cursor> {};

TEST_P(ListPreviewShown, CursorsChannelPlaysUprightBesideTheListOverThePlayingOne) {
  const Cursor& cursor = GetParam();
  ASSERT_TRUE(start(true, cursor.channels));
  playLimeWithNeighbourReady();
  ASSERT_EQ(previewedLoads(), cursor.heldBefore ? 1 : 0) << "the previewed channel's standby before the cursor came";
  cursorDown(cursor.rows);
  ASSERT_EQ(app.channels[static_cast<std::size_t>(app.selected)].name, "Red over blue");
  ASSERT_TRUE(framesUntil([&] { return testsupport::standbysOf(run)->previewDrawn(); })) << "the standby never drew its preview";
  const PpmImage image = frame();

  const PixelRect list = listRect(image);
  const PixelRect right{list.x1, 0, image.width, image.height};
  const Extent red = extentOf(image, right, testsupport::isRed);
  const Extent blue = extentOf(image, right, testsupport::isBlue);
  const Extent frameLines = extentOf(image, right, isFrame);
  // The picture is 4:3 in a 16:9 preview at least kPreviewMinWidth wide:
  // each half is over 100 x 40 pixels.
  EXPECT_GT(red.right - red.left, 100) << "red pixels right of the list: " << red.count;
  EXPECT_GT(red.bottom - red.top, 40);
  EXPECT_GT(blue.right - blue.left, 100) << "blue pixels right of the list: " << blue.count;
  EXPECT_GT(blue.bottom - blue.top, 40);
  EXPECT_LT(red.bottom, blue.top) << "red above blue: the preview is upright";
  EXPECT_LE(std::abs(red.left - blue.left), 1) << "one picture, the halves one above the other";
  // The frame around it, and the name below it.
  EXPECT_LT(frameLines.left, red.left);
  EXPECT_GT(frameLines.right, red.right);
  EXPECT_LT(frameLines.top, red.top);
  EXPECT_GT(frameLines.bottom, blue.bottom);
  EXPECT_LT(frameLines.bottom, image.height - 60) << "the preview stays clear of the hints bar";

  // Nothing of it over the list or left of it; the playing channel around.
  EXPECT_EQ(testsupport::countPixels(image, {0, 0, list.x1, image.height}, testsupport::isRed).count, 0);
  EXPECT_EQ(testsupport::countPixels(image, {0, 0, list.x1, image.height}, testsupport::isBlue).count, 0);
  EXPECT_EQ(framePixelsBesideTheList(image), extentOf(image, right, isFrame).count)
      << "frame-coloured pixels beside the list only right of it";
  const int below = std::min(image.height - 80, blue.bottom + 60);
  for (const auto& [x, y] : {std::pair{list.x0 / 2, image.height / 2}, std::pair{(list.x1 + image.width) / 2, below},
                             std::pair{image.width / 2, list.y0 / 2}}) {
    EXPECT_TRUE(testsupport::isLime(image.at(x, y))) << "the playing channel at " << x << "," << y;
  }
  EXPECT_EQ(app.current, 0);
  EXPECT_EQ(previewedLoads(), 1) << "the preview is the standby's stream, not a load of its own";
}

INSTANTIATE_TEST_SUITE_P(Cursors, ListPreviewShown,
                         testing::Values(Cursor{"OnTheNextChannel", kChannels, 1, true},
                                         Cursor{"RestingOnAChannelWithoutAStandby", kLongerChannels, 2, false}),
                         [](const testing::TestParamInfo<Cursor>& row) { return std::string(row.param.name); });

// What keeps the preview from showing, or ends it.
enum class Scene {
  WithoutFastZap,     // the cursor on the next channel, no standbys
  CursorOnPlaying,    // the list open on the playing channel
  ListClosedAgain,    // shown, then the list closed
  CursorsChannelPlays,  // shown, then its row clicked: it plays, the list stays
};

struct Absent {
  const char* name;
  Scene scene;
};

class ListPreviewAbsent : public ListPreview, public testing::WithParamInterface<Absent> {};

constexpr int kWatchedFrames = 5;

TEST_P(ListPreviewAbsent, NothingShowsBesideTheList) {
  const Scene scene = GetParam().scene;
  ASSERT_TRUE(start(scene != Scene::WithoutFastZap));
  if (scene == Scene::WithoutFastZap) {
    ASSERT_TRUE(framesUntil([&] { return testsupport::isLime(centre(frame())); })) << "lime never showed";
  } else {
    playLimeWithNeighbourReady();
  }
  switch (scene) {
    case Scene::WithoutFastZap:
      cursorDown();
      break;
    case Scene::CursorOnPlaying:
      pressKey(run, SDLK_TAB);
      ASSERT_EQ(app.selected, app.current);
      break;
    case Scene::ListClosedAgain:
    case Scene::CursorsChannelPlays:
      cursorDown();
      ASSERT_TRUE(framesUntil([&] { return testsupport::standbysOf(run)->previewDrawn(); })) << "the standby never drew its preview";
      ASSERT_GT(framePixelsBesideTheList(frame()), 0) << "the preview did not show first";
      if (scene == Scene::ListClosedAgain) {
        pressKey(run, SDLK_TAB);
        ASSERT_FALSE(app.showList);
      } else {
        run.switchTo(app.selected);  // what a click on the cursor's row does
        ASSERT_EQ(app.current, 1);
        ASSERT_TRUE(app.showList);
      }
      break;
  }
  // A second of the run's clock and a few frames at the least (a busy
  // machine may take the whole second for one), every frame read back: the
  // preview's standby draws a frame every 40 ms, so one shown would be seen.
  const double from = app.clock();
  for (int frames = 1; frames <= kWatchedFrames || app.clock() - from < 1.0; ++frames) {
    const PpmImage image = frame();
    ASSERT_EQ(framePixelsBesideTheList(image), 0) << "frame " << frames << " showed a preview";
  }
  if (scene == Scene::WithoutFastZap) {
    EXPECT_EQ(testsupport::standbysOf(run), nullptr);
    EXPECT_FALSE(testsupport::previewMade(run)) << "no texture without fast zapping";
  }
  if (scene == Scene::ListClosedAgain) {
    EXPECT_FALSE(testsupport::standbysOf(run)->previewDrawn());
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ListPreviewAbsent,
                         testing::Values(Absent{"WithoutFastZap", Scene::WithoutFastZap},
                                         Absent{"CursorOnThePlayingChannel", Scene::CursorOnPlaying},
                                         Absent{"ListClosedAgain", Scene::ListClosedAgain},
                                         Absent{"CursorsChannelPlays", Scene::CursorsChannelPlays}),
                         [](const testing::TestParamInfo<Absent>& row) { return std::string(row.param.name); });

}  // namespace
