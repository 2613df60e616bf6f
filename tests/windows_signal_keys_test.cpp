// No signal under Wine (--tv-keys): the Windows build's window shows the
// card over the black while the channel's stream is not found, and the
// picture without it once the stream is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/windows_client.h"

namespace {

using testsupport::ClientWindow;
using testsupport::PpmImage;
using testsupport::waitUntil;

// Where the card lies in the middle of the 1280 x 720 window: its two lines
// of white and grey text.
constexpr testsupport::PixelRect kCardArea{440, 290, 840, 430};

bool textWhite(testsupport::Rgb pixel) { return pixel.r > 200 && pixel.g > 200 && pixel.b > 200; }

// The card's title, 48 pixels high: a good many white pixels, about 150
// wide, wider than the "Tuning" mark's word at 28 pixels (about 80).
bool cardShown(const PpmImage& image) {
  const testsupport::PixelCount white = testsupport::countPixels(image, kCardArea, textWhite);
  return white.count > 300 && white.right - white.left > 120;
}

TEST(WindowsSignal, AChannelThatIsNotThereShowsNoSignalUntilItsPictureComes) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  testsupport::ChannelServer server(testsupport::iptvChannel(1, "Later", "later.ts"));
  ASSERT_TRUE(server.start());
  ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url(), "--tv-keys"}),
                                  testsupport::WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(120));
  PpmImage image;
  ASSERT_TRUE(waitUntil([&] { return client.grab(image) && image.width >= 1280 && cardShown(image); }, 60))
      << "no card over the black";
  EXPECT_FALSE(testsupport::isRed(image.at(640, 250)));

  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/later.ts", 60, &error)) << error;
  EXPECT_TRUE(waitUntil(
      [&] { return client.grab(image) && testsupport::isRed(image.at(640, 250)) && !cardShown(image); }, 60))
      << "the picture never came without the card";

  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(60));
  EXPECT_EQ(client.process().result().exitCode, 0) << testsupport::howItEnded(client.process().result()) << "\n" << client.process().result().err;
}

}  // namespace
