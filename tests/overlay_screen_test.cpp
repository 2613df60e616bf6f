// The overlay as the real client draws it on an X server: screenshots of an
// audio-only channel (the visualiser) and of a video channel with the list
// open, checked at chosen pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

using testsupport::PpmImage;
using testsupport::Rgb;

struct Expected {
  const char* what;
  int x, y;
  Rgb colour;
  int tolerance;
};

void expectPixels(const PpmImage& image, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    const Rgb got = image.at(e.x, e.y);
    EXPECT_NEAR(got.r, e.colour.r, e.tolerance) << e.what << " at " << e.x << "," << e.y;
    EXPECT_NEAR(got.g, e.colour.g, e.tolerance) << e.what << " at " << e.x << "," << e.y;
    EXPECT_NEAR(got.b, e.colour.b, e.tolerance) << e.what << " at " << e.x << "," << e.y;
  }
}

bool isBright(Rgb p) { return p.r > 100 && p.g > 100 && p.b > 100; }
bool isDark(Rgb p) { return p.r < 60 && p.g < 60 && p.b < 60; }

class OverlayScreen : public testing::Test {
 protected:
  PpmImage screenshot(const std::string& media, const std::vector<std::string>& extra,
                      const testsupport::EnvChanges& env = {}) {
    testsupport::addMedia(server_, media);
    server_.setChannels(testsupport::iptvChannel(5, "Radio Uno", media) +
                        testsupport::iptvChannel(6, "Radio Due", media));
    EXPECT_TRUE(server_.start());
    // The picture is on screen about 0.1 s after the start-up load on an idle
    // machine; 3 s into the loop gives a busy one ten times that, while the
    // 4 s red stream still plays (the audio stream is held open).
    std::vector<std::string> argv{testsupport::clientPath(), "--server", server_.url(), "--screenshot", shot_,
                                  "--screenshot-after", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const testsupport::ProcessResult result = testsupport::runProcess(argv, 60, env);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    PpmImage image;
    EXPECT_TRUE(testsupport::readPpm(shot_, image));
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    return image;
  }

  testsupport::ChannelServer server_;
  testsupport::TempDir dir_;
  std::string shot_ = dir_.file("shot.ppm");
};

TEST_F(OverlayScreen, AudioOnlyChannelFillsTheWindowWithTheVisualiser) {
  // The server stalls the stream after its first bytes, so it stays open and
  // counts as playing however long the start-up takes (without a sound card
  // the player plays it on its null audio output).
  server_.setControl(R"({"media": {"mode": "stall", "stall_after": 20000}})");
  const PpmImage image = screenshot("audio.ts", {}, {});
  if (image.width != 1280 || image.height != 720) return;
  // The gradient runs from (10, 15, 26) at the top to (17, 27, 45) at the
  // bottom; these corners lie clear of the glows and of the overlay windows.
  expectPixels(image, {
                          {"top left", 15, 15, {10, 15, 26}, 3},
                          {"top right", 1265, 15, {10, 15, 26}, 3},
                          {"bottom left", 15, 705, {17, 27, 45}, 3},
                          {"bottom right", 1265, 705, {17, 27, 45}, 3},
                      });
  // Bar 27 stands on the baseline (y 446) around x 633; above the tallest
  // bar and in the gap between bars 27 and 28 it is dark.
  EXPECT_TRUE(isBright(image.at(633, 446)));
  EXPECT_TRUE(isBright(image.at(633, 440)));
  EXPECT_TRUE(isDark(image.at(633, 446 - 115)));
  EXPECT_TRUE(isDark(image.at(640, 440)));
  // Bars are amber on the left and light blue on the right.
  const Rgb left = image.at(243 + 4 + 3, 446), right = image.at(1037 - 4 - 3, 446);
  EXPECT_GT(left.r, left.b + 60) << "left bar " << left.r << "," << left.g << "," << left.b;
  EXPECT_GT(right.b, right.r + 40) << "right bar " << right.r << "," << right.g << "," << right.b;
}

TEST_F(OverlayScreen, ListOpensInTheMiddleOverTheVideoWithTheCursorRow) {
  const PpmImage image = screenshot("red.ts", {"--list-open"});
  if (image.width != 1280 || image.height != 720) return;
  // The list spans (400, 144) to (880, 576): title bar, the cursor row in
  // the header colour, then the window body at 0.92 over the red video
  // (a 4:3 picture, so red spans x 160 to 1120).
  expectPixels(image, {
                          {"title bar", 700, 150, {41, 74, 122}, 12},
                          {"cursor row", 700, 207, {44, 56, 87}, 12},
                          {"list body", 460, 540, {34, 14, 14}, 12},
                      });
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{390, 360}, {890, 360}, {640, 134}, {460, 586}})
    EXPECT_TRUE(isRed(image.at(x, y))) << "outside the list at " << x << "," << y;
}

TEST_F(OverlayScreen, HintsBarLiesAlongTheBottomEdge) {
  const PpmImage image = screenshot("red.ts", {});
  if (image.width != 1280 || image.height != 720) return;
  // The bar ends 16 pixels above the bottom; its body is the window colour at
  // 0.75 over the red video, and its text is grey.
  expectPixels(image, {{"bar body", 640, 700, {75, 11, 11}, 12}});
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{640, 712}, {640, 650}, {200, 690}, {1080, 690}})
    EXPECT_TRUE(isRed(image.at(x, y))) << "outside the bar at " << x << "," << y;
  const int grey =
      testsupport::countPixels(image, {300, 660, 980, 700}, [](Rgb p) { return p.g > 70 && p.r - p.g < 30; }).count;
  EXPECT_GT(grey, 200) << "no hint text";
}

}  // namespace
