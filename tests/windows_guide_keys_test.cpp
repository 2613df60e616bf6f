// The XMLTV guide of --epg on the Windows build under Wine, with --tv-keys:
// one guide from a file, one gzipped over HTTP from the channel server. The
// now-playing panel of a channel with a guide gains its programme lines, and
// I opens the programme panel, whose title is read back from the window as
// the width of its coloured text, against the width that title has in the
// overlay's font.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/headless_overlay.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/windows_client.h"
#include "support/xmltv_guide.h"

#include <zlib.h>

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::PpmImage;
using testsupport::Rgb;
using testsupport::waitUntil;
using testsupport::WindowsClient;

constexpr int kMargin = 24;          // the panels' distance from the window's edges
constexpr float kTitleSize = 28.0f;  // the programme panel's title
constexpr Rgb kTitleColour{140, 204, 242};

// XMLTV's time: "YYYYMMDDhhmmss +0000".
std::string xmltvTime(std::int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S +0000", &tm);
  return text;
}

// A guide of one channel: `title` from half an hour ago for two hours, then
// "Later On" for an hour (by this machine's clock, which Wine shares).
std::string guideOf(const std::string& id, const std::string& name, const std::string& title) {
  const std::int64_t now = std::time(nullptr);
  const std::int64_t start = now - 1800, stop = now + 5400;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n<channel id=\"" + id + "\"><display-name>" + name +
         "</display-name></channel>\n<programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(stop) +
         "\" channel=\"" + id + "\"><title>" + title + "</title><desc>What is on.</desc></programme>\n" +
         "<programme start=\"" + xmltvTime(stop) + "\" stop=\"" + xmltvTime(stop + 3600) + "\" channel=\"" + id +
         "\"><title>Later On</title></programme>\n</tv>\n";
}

template <typename Shows>
bool windowShows(ClientWindow& client, PpmImage& image, Shows shows) {
  return waitUntil([&] { return client.grab(image) && image.width >= 1280 && shows(image); }, 60);
}

// The lowest row of white text in the top left of the window, where the
// now-playing panel is (-1 when there is none): on a channel with a guide it
// ends with the programme's line (the next one's is grey), below the
// channel's name and source line.
int nowPanelTextBottom(const PpmImage& image) {
  for (int y = 300; y >= kMargin; --y)
    for (int x = kMargin; x < 600; ++x)
      if (const Rgb p = image.at(x, y); p.r >= 180 && p.g >= 180 && p.b >= 180) return y;
  return -1;
}

// The width of the programme panel's title colour in the middle of the
// window, 0 when it shows none (the picture there is red).
int titleWidth(const PpmImage& image) {
  const testsupport::PixelCount title = testsupport::countPixels(
      image, {280, 200, 1000, 520}, [](Rgb p) { return testsupport::shows(p, kTitleColour, 24); });
  return title.count == 0 ? 0 : title.right - title.left + 1;
}

TEST(WindowsGuideKeys, TvKeysShowTheProgrammesOfAGuideFileAndOfAGzippedOneOverHttp) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());

  // Plain has no guide; News 24's is a file, Film Four's comes gzipped from
  // the server.
  ChannelServer server(testsupport::iptvChannel(8, "Plain", "red-long.ts") +
                       testsupport::iptvChannel(7, "News 24", "red-long.ts") +
                       testsupport::iptvChannel(9, "Film Four", "red-long.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 120, &error)) << error;
  std::ofstream(server.mediaDir() + "/guide.xml.gz", std::ios::binary)
      << testsupport::deflated(guideOf("film", "Film Four", "A Film From The Gzipped Guide"), Z_FINISH);
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  std::ofstream(dir.file("guide.xml"), std::ios::binary) << guideOf("news", "News 24", "Noon News");

  ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url(), "--tv-keys", "--epg",
                                                   WindowsClient::windowsPath(dir.file("guide.xml")), "--epg",
                                                   server.url() + "/media/guide.xml.gz"}),
                                  WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(120));
  PpmImage image;
  ASSERT_TRUE(windowShows(client, image, [](const PpmImage& i) { return testsupport::isRed(i.at(640, 480)); }))
      << "the first channel plays";
  const int plainBottom = nowPanelTextBottom(image);
  ASSERT_GT(plainBottom, kMargin) << "the now-playing panel shows the channel";

  // On News 24 the panel gains the programme's lines once the guide is in.
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(waitUntil([&] { return testsupport::switchRequests(server).size() == 2; }, 60));
  ASSERT_TRUE(
      windowShows(client, image, [&](const PpmImage& i) { return nowPanelTextBottom(i) > plainBottom + 12; }))
      << "the now-playing panel never showed News 24's programme (its text ends at row " << nowPanelTextBottom(image)
      << ", on Plain at " << plainBottom << ")";

  const std::string noto = testsupport::buildDir() + "/fonts/NotoSans-Regular.ttf";
  constexpr float kInkSlack = 8.0f;  // glyph ink is a few pixels narrower than the advance width
  const auto titleIs = [&](const std::string& title) {
    const float wanted = testsupport::textWidthIn(noto, title, kTitleSize);
    return [wanted, kInkSlack](const PpmImage& i) {
      const int width = titleWidth(i);
      return width > 0 && std::abs(width - wanted) <= kInkSlack;
    };
  };
  ASSERT_TRUE(client.press("i"));
  EXPECT_TRUE(windowShows(client, image, titleIs("Noon News")))
      << "I shows News 24's programme; the title is " << titleWidth(image) << " pixels wide, not "
      << testsupport::textWidthIn(noto, "Noon News", kTitleSize);

  // The panel stays open on the next channel, with its programme from HTTP.
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(waitUntil([&] { return testsupport::switchRequests(server).size() == 3; }, 60));
  EXPECT_EQ(testsupport::switchRequests(server), (std::vector<int>{8, 7, 9}));
  EXPECT_TRUE(windowShows(client, image, titleIs("A Film From The Gzipped Guide")))
      << "the gzipped guide's programme; the title is " << titleWidth(image) << " pixels wide";
  EXPECT_EQ(server.countRequests("GET", "/media/guide.xml.gz"), 1);

  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(60)) << "Q did not end the client";
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
}

}  // namespace
