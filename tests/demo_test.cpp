// The demo command run unattended, as a new user would run it: scripts/demo
// with a screenshot, against its own channel server and sample streams, using
// the client of this build. Needs DISPLAY (scripts/test exports a private Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/client_window.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

using testsupport::PpmImage;
using testsupport::Rgb;

// The first demo channel is ffmpeg's testsrc2: six vertical colour bands
// (red, green, yellow, blue, magenta, cyan) across the full width, matched
// more loosely than the solid colours of the test media.
constexpr int kBandTolerance = 105;

int luminance(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

// Mean luminance of a rectangle.
int meanLuminance(const PpmImage& image, int x0, int y0, int x1, int y1) {
  long sum = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += luminance(image.at(x, y));
  return n ? static_cast<int>(sum / n) : 0;
}

TEST(DemoCommand, ScreenshotShowsTheFirstChannelWithTheOverlay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test starts one)";
  testsupport::TempDir dir;
  const std::string shot = dir.file("demo.ppm");
  // The streams are made once per build tree; the first run takes about half a
  // minute. They play for two minutes: a capture 6 s into the loop leaves a
  // busy machine plenty of time for the first picture.
  const auto result = testsupport::runProcess(
      {testsupport::sourceDir() + "/scripts/demo", "--screenshot", shot, "--screenshot-after", "6"}, 240,
      {{"ONDRIX_DEMO_CLIENT", testsupport::clientPath()},
       {"ONDRIX_DEMO_MEDIA", testsupport::buildDir() + "/demo-media"}});
  ASSERT_FALSE(result.timedOut) << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;

  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);

  // Each band is checked at a few heights, so the pattern's moving parts and
  // the overlay's windows can cover some of the samples but not the picture.
  struct Band {
    int x;
    Rgb colour;
    const char* name;
  };
  namespace colours = testsupport::colours;
  const Band bands[] = {{107, colours::red, "red"},
                        {320, colours::lime, "green"},
                        {747, colours::blue, "blue"},
                        {1173, colours::cyan, "cyan"}};
  for (const Band& band : bands) {
    int hits = 0;
    for (int y : {200, 280, 360, 440, 520}) hits += shows(image.at(band.x, y), band.colour, kBandTolerance) ? 1 : 0;
    EXPECT_GE(hits, 3) << "the " << band.name << " band of the first channel at x " << band.x;
  }

  // The key hints bar darkens the bottom centre of the bright picture.
  const int hints = meanLuminance(image, 560, 690, 720, 700);
  const int above = meanLuminance(image, 560, 600, 720, 610);
  EXPECT_LT(hints + 40, above) << "hints bar " << hints << ", picture above it " << above;
}

}  // namespace
