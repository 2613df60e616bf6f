#include "support/sound_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/colours.h"

namespace testsupport {

namespace {

// Right of the now-playing panel, under the server badge: where the number
// box and the sound badge stand (ui/overlay.h, kOverlayRightColumn).
PixelRect rightColumn(const PpmImage& image) { return {image.width - 360, 64, image.width - 20, 260}; }

// The badge's amber (242, 180, 76) at the glyphs' cores; the red picture and
// the badge's dark ground have little green.
bool isAmber(Rgb pixel) { return pixel.r > 190 && pixel.g > 130 && pixel.g < 220 && pixel.b < 130; }
// The level's sky blue (140, 204, 242).
bool isSkyBlue(Rgb pixel) { return shows(pixel, Rgb{140, 204, 242}, 30); }

}  // namespace

bool showsMutedBadge(const PpmImage& image) { return countPixels(image, rightColumn(image), isAmber).count > 40; }

bool showsVolumeLevel(const PpmImage& image) {
  // A 200 x 10 bar at 95 % or more.
  return countPixels(image, rightColumn(image), isSkyBlue).count > 1000;
}

void expectSoundKeysAndEscape(ClientWindow& client, double seconds) {
  PpmImage image;
  const auto shows = [&](const std::function<bool(const PpmImage&)>& wanted) {
    return waitUntil([&] { return client.grab(image) && image.width >= 1280 && wanted(image); }, seconds);
  };
  ASSERT_TRUE(shows([](const PpmImage& i) { return !showsMutedBadge(i) && !showsVolumeLevel(i); }))
      << "a badge before any sound key";
  const struct {
    const char* key;
    bool muted;
    bool level;  // the level must show (it may show on after an earlier key when false)
  } steps[] = {
      {"m", true, false},
      {"KP_Subtract", true, true},
      {"KP_Add", false, true},
      {"m", true, false},
      {"plus", false, false},  // shift and the = key here: SDL reports the unshifted key
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(client.press(step.key)) << step.key;
    EXPECT_TRUE(shows([&](const PpmImage& i) {
      return showsMutedBadge(i) == step.muted && (!step.level || showsVolumeLevel(i));
    })) << "after " << step.key << ": muted " << step.muted << ", level " << step.level;
  }

  // F, then Escape leaves fullscreen; M after it shows that the client took
  // both and runs on. Escape again quits.
  ASSERT_TRUE(client.pressKeys({"f", "Escape", "m"}));
  EXPECT_TRUE(shows(showsMutedBadge)) << "the client did not take the key after Escape in fullscreen";
  ASSERT_TRUE(client.press("Escape"));
  ASSERT_TRUE(client.waitForExit(seconds)) << "Escape out of fullscreen did not quit";
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
}

}  // namespace testsupport
