// Real key presses on the real client window: the server's request log and the
// exit status tell what each key did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/headless_overlay.h"
#include "support/process.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::switchRequests;
using testsupport::waitUntil;
using Switches = std::vector<int>;

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Three online channels numbered 11, 12 and 13 behind a tuner entry, so list
// positions and channel numbers differ.
class ClientKeys : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::addMedia(server, "av.ts");
    server.setChannels("1\tTuner\t482\t0\n" + testsupport::iptvChannel(11, "Eleven", "av.ts") +
                       testsupport::iptvChannel(12, "Twelve", "av.ts") + testsupport::iptvChannel(13, "Thirteen", "av.ts"));
    ASSERT_TRUE(server.start());
  }

  // Starts the client and waits for its window and its start-up switch.
  void startClient(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--server", server.url()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(client.start(args));
    ASSERT_TRUE(client.waitForWindow());
    ASSERT_TRUE(switchesReach({11})) << "start-up switches to the first online channel";
  }

  bool switchesReach(const Switches& expected) {
    waitUntil([&] { return switchRequests(server).size() >= expected.size(); }, 15);
    const Switches seen = switchRequests(server);
    EXPECT_EQ(seen, expected);
    return seen == expected;
  }

  // Presses a key that must not switch, and checks that no switch follows.
  void pressWithoutSwitch(const std::string& key) {
    const Switches before = switchRequests(server);
    ASSERT_TRUE(client.press(key));
    pause(0.4);
    EXPECT_EQ(switchRequests(server), before) << key << " switched";
  }

  void expectCleanExit() {
    ASSERT_TRUE(client.waitForExit(20)) << "the client did not end";
    EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  }

  ChannelServer server;
  ClientWindow client;
};

TEST_F(ClientKeys, UpAndDownWithTheListHiddenSwitchWithWrapAround) {
  startClient();
  ASSERT_TRUE(client.press("Up"));
  ASSERT_TRUE(switchesReach({11, 13})) << "Up on the first wraps to the last";
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 13, 11})) << "Down on the last wraps to the first";
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 13, 11, 12}));
  ASSERT_TRUE(client.press("q"));
  expectCleanExit();
}

TEST_F(ClientKeys, WithTheListShownUpAndDownMoveTheCursorAndEnterSwitchesAndHides) {
  startClient();
  pressWithoutSwitch("Tab");
  pressWithoutSwitch("Up");    // cursor 0 -> 2
  pressWithoutSwitch("Up");    // cursor 2 -> 1
  pressWithoutSwitch("Down");  // cursor 1 -> 2
  pressWithoutSwitch("Up");    // cursor 2 -> 1
  ASSERT_TRUE(client.press("Return"));
  ASSERT_TRUE(switchesReach({11, 12})) << "Enter switches to the cursor's channel";
  // The list is hidden again, so Down switches instead of moving the cursor.
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 12, 13}));
  ASSERT_TRUE(client.press("Escape"));
  expectCleanExit();
}

TEST_F(ClientKeys, TabAndLOpenAndCloseTheList) {
  startClient();
  pressWithoutSwitch("Tab");   // open
  pressWithoutSwitch("Down");  // only the cursor moves
  pressWithoutSwitch("Tab");   // close
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 12})) << "Down switches once Tab closed the list";
  pressWithoutSwitch("l");     // open, cursor on 12
  pressWithoutSwitch("Down");  // cursor on 13
  pressWithoutSwitch("l");     // close; the cursor goes back to the playing channel
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 12, 13})) << "Down switches once L closed the list";
  ASSERT_TRUE(client.press("q"));
  expectCleanExit();
}

// Escape and Q hide a shown list; pressed again with the list hidden they end
// the program with status 0.
class HideThenQuit : public ClientKeys, public testing::WithParamInterface<const char*> {};

TEST_P(HideThenQuit, FirstPressHidesTheListAndTheSecondQuits) {
  startClient({"--list-open"});
  ASSERT_TRUE(client.press(GetParam()));
  pause(0.8);
  EXPECT_TRUE(client.process().running()) << "the first press only hides the list";
  ASSERT_TRUE(client.press(GetParam()));
  expectCleanExit();
  EXPECT_EQ(switchRequests(server), Switches({11}));
}

INSTANTIATE_TEST_SUITE_P(Keys, HideThenQuit, testing::Values("Escape", "q"));

// With nothing online the keys can only show a toast, so the evidence is the
// screenshot: the toast sits in a band above the bottom edge (its window ends
// 120 pixels above it) and its text, white at 32 pixels, is the only bright
// thing there. Which toast it is shows in the width of that text.
class EmptyListKeys : public testing::Test {
 protected:
  void SetUp() override {
    server.setChannels("1\tTuner\t482\t0\n2\tRadio\t506\t1\tdvb\t\n");
    ASSERT_TRUE(server.start());
    // The path is ignored for the address but shown in the start-up toast,
    // which makes that toast clearly wider than the empty-list one.
    serverUrl = server.url() + "/tv/channels";
  }

  // Runs the client, presses `key` once the window shows and returns the
  // screenshot taken 1.5 s into the loop, well inside every toast's time.
  testsupport::PpmImage screenAfter(const std::string& key) {
    testsupport::TempDir dir;
    ClientWindow client;
    testsupport::PpmImage image;
    const std::string shot = dir.file("shot.ppm");
    EXPECT_TRUE(client.start({"--server", serverUrl, "--screenshot", shot, "--screenshot-after", "1.5"}));
    if (!client.waitForWindow()) return image;
    EXPECT_TRUE(client.press(key));
    EXPECT_TRUE(client.waitForExit(20));
    EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
    EXPECT_TRUE(testsupport::readPpm(shot, image)) << key;
    return image;
  }

  // Width of the bright pixels in the toast band, 0 when there are none.
  static int toastTextWidth(const testsupport::PpmImage& image) {
    int left = image.width;
    int right = -1;
    for (int y = image.height - 200; y < image.height - 120; ++y)
      for (int x = 0; x < image.width; ++x) {
        const testsupport::Rgb p = image.at(x, y);
        if (p.r < 180 || p.g < 180 || p.b < 180) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    return right < 0 ? 0 : right - left + 1;
  }

  // The advance width of a toast text in the client's font at 32 pixels.
  static float toastWidthOf(const std::string& text) {
    testsupport::HeadlessOverlay overlay;
    float width = 0.0f;
    overlay.frame([&] { width = ImGui::GetFont()->CalcTextSizeA(32.0f, FLT_MAX, 0.0f, text.c_str()).x; });
    return width;
  }

  ChannelServer server;
  std::string serverUrl;
};

TEST_F(EmptyListKeys, UpAndDownToastButEnterDoesNothing) {
  const float startWidth = toastWidthOf("Cannot reach " + serverUrl);
  const float emptyWidth = toastWidthOf("No online channels - is the server online?");
  ASSERT_GT(startWidth - emptyWidth, 40.0f) << "the two toasts can be told apart";
  // Glyph ink is a few pixels narrower than the advance width.
  constexpr float kInkSlack = 8.0f;

  // An ignored key gives the picture of an untouched client: the start-up
  // toast (6 s) and no list window.
  const testsupport::PpmImage untouched = screenAfter("Shift_L");
  EXPECT_NEAR(toastTextWidth(untouched), startWidth, kInkSlack) << "the start-up toast is on screen";

  const testsupport::PpmImage afterEnter = screenAfter("Return");
  EXPECT_TRUE(afterEnter.pixels == untouched.pixels) << "Enter with an empty hidden list changes nothing";

  for (const char* key : {"Up", "Down"})
    EXPECT_NEAR(toastTextWidth(screenAfter(key)), emptyWidth, kInkSlack) << key;
}

}  // namespace
