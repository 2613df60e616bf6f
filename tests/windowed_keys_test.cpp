// Real key presses on the real client window: the server's request log and the
// exit status tell what each key did.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/headless_overlay.h"
#include "support/loopback_server.h"
#include "support/media.h"
#include "support/process.h"
#include "support/sound_keys.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::switchRequests;
using testsupport::waitUntil;
using Switches = std::vector<int>;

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
    const testing::AssertionResult reached = testsupport::switchesAre(server, expected);
    EXPECT_TRUE(reached);
    return reached;
  }

  // Presses a key that must not switch. The client handles keys in order and
  // sends a key's switch request before it handles the next key, so the exact
  // sequence checked at the next switch, or after the exit, shows that this
  // key sent none: no waiting to see that nothing happens.
  void pressWithoutSwitch(const std::string& key) { ASSERT_TRUE(client.press(key)) << key; }

  void expectCleanExit() {
    ASSERT_TRUE(client.waitForExit(60)) << "the client did not end";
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
  EXPECT_EQ(switchRequests(server), Switches({11, 13, 11, 12})) << "Q switched";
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
  EXPECT_EQ(switchRequests(server), Switches({11, 12, 13})) << "Escape switched";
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
  EXPECT_EQ(switchRequests(server), Switches({11, 12, 13})) << "Q switched";
}

// With --tv-keys: a typed number switches once its 1.5 s have passed or on
// Enter, Escape while typing cancels and does not quit, Backspace goes back
// and forth between the last two channels, Page Down steps as Down.
TEST_F(ClientKeys, WithTvKeysDigitsSwitchToThatNumberAndBackspaceReturns) {
  startClient({"--tv-keys"});
  // The digits of a number go in one xdotool run, so that a busy machine
  // cannot spread them over the entry's 1.5 s.
  ASSERT_TRUE(client.pressKeys({"1", "3"}));
  ASSERT_TRUE(switchesReach({11, 13})) << "the number switches by itself after its time";
  ASSERT_TRUE(client.pressKeys({"1", "2", "Return"}));
  ASSERT_TRUE(switchesReach({11, 13, 12}));
  ASSERT_TRUE(client.press("BackSpace"));
  ASSERT_TRUE(switchesReach({11, 13, 12, 13})) << "Backspace returns to the channel before";
  ASSERT_TRUE(client.press("BackSpace"));
  ASSERT_TRUE(switchesReach({11, 13, 12, 13, 12})) << "and again to the one left";
  ASSERT_TRUE(client.pressKeys({"9", "Return"}));     // no channel 9: a toast only
  ASSERT_TRUE(client.pressKeys({"1", "Escape"}));     // cancels the 1, and does not quit
  ASSERT_TRUE(client.pressKeys({"1", "1", "Return"}));
  ASSERT_TRUE(switchesReach({11, 13, 12, 13, 12, 11})) << "11 after the cancelled 1, not 111";
  ASSERT_TRUE(client.press("Next"));
  ASSERT_TRUE(switchesReach({11, 13, 12, 13, 12, 11, 12})) << "Page Down steps as Down";
  ASSERT_TRUE(client.press("q"));
  expectCleanExit();
  EXPECT_EQ(switchRequests(server), Switches({11, 13, 12, 13, 12, 11, 12}));
}

// Without the flag the keys it adds are keys the table does not know: the
// server hears what it hears from a client given Down and Q alone.
TEST_F(ClientKeys, WithoutTvKeysItsKeysDoNothing) {
  startClient();
  // Return opens the list and Escape closes it, as without any digits.
  for (const char* key : {"1", "2", "Return", "Escape", "KP_3", "BackSpace", "Prior", "Next",
                          "XF86AudioLowerVolume", "XF86AudioMute", "a"})
    pressWithoutSwitch(key);
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 12}));
  ASSERT_TRUE(client.press("q"));
  expectCleanExit();
  std::vector<std::string> exchanges;
  // Stream loads are left out: a stream that ends is loaded again after 3 s.
  for (const testsupport::LoggedRequest& r : server.requests())
    if (r.target.find("/media/") != 0) exchanges.push_back(r.method + " " + r.target);
  EXPECT_EQ(exchanges, std::vector<std::string>({"GET /channels.txt?iptv=1", "POST /play?index=11",
                                                 "POST /play?index=12"}));
}

// Escape and Q hide a shown list; pressed again with the list hidden they end
// the program with status 0.
class HideThenQuit : public ClientKeys, public testing::WithParamInterface<const char*> {};

TEST_P(HideThenQuit, FirstPressHidesTheListAndTheSecondQuits) {
  startClient({"--list-open"});
  ASSERT_TRUE(client.press(GetParam()));
  // Down switches only with the list hidden and the program running: the
  // switch shows what the first press did.
  ASSERT_TRUE(client.press("Down"));
  ASSERT_TRUE(switchesReach({11, 12})) << "the first press only hides the list";
  EXPECT_TRUE(client.process().running());
  ASSERT_TRUE(client.press(GetParam()));
  expectCleanExit();
  EXPECT_EQ(switchRequests(server), Switches({11, 12})) << GetParam() << " switched";
}

INSTANTIATE_TEST_SUITE_P(Keys, HideThenQuit, testing::Values("Escape", "q"));

// With nothing online the keys can only show a toast, so the evidence is the
// screenshot: the toast sits in a band above the bottom edge (its window ends
// 120 pixels above it) and its text, white at 32 pixels, is the only bright
// thing there. Which toast it is shows in the width of that text.
//
// The list comes from a loopback server that holds its answer until the key
// has been pressed. The client fetches the list before its loop starts, so
// the key waits in the window's queue and is handled on the first frame,
// however long the press took: the screenshot 1.5 s into the loop falls well
// inside every toast's time.
class EmptyListKeys : public testing::Test {
 protected:
  static constexpr const char* kList = "1\tTuner\t482\t0\n2\tRadio\t506\t1\tdvb\t\n";

  void SetUp() override {
    // The path is ignored for the address but shown in the start-up toast,
    // which makes that toast clearly wider than the empty-list one.
    serverUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/tv/channels";
  }

  // Answers each fetch with the list once the test has pressed its key.
  void answerAfterThePress(testsupport::LoopbackConnection& connection) {
    connection.readRequest();
    const double deadline = testsupport::monotonicSeconds() + 60;
    while (!pressed && !connection.stopping() && testsupport::monotonicSeconds() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    connection.send(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                "Connection: close\r\n\r\n") +
                    kList);
  }

  // Runs the client (with `extra` arguments), presses `key` once the window
  // shows and returns the screenshot taken 1.5 s into the loop.
  testsupport::PpmImage screenAfter(const std::string& key, const std::vector<std::string>& extra = {}) {
    testsupport::TempDir dir;
    ClientWindow client;
    testsupport::PpmImage image;
    const std::string shot = dir.file("shot.ppm");
    pressed = false;
    std::vector<std::string> args{"--server", serverUrl, "--screenshot", shot, "--screenshot-after", "1.5"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(client.start(args));
    if (!client.waitForWindow()) return image;
    EXPECT_TRUE(client.press(key));
    pressed = true;
    EXPECT_TRUE(client.waitForExit(60));
    EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
    EXPECT_TRUE(testsupport::readPpm(shot, image)) << key;
    return image;
  }

  // The advance width of a toast text in the client's font at 32 pixels.
  static float toastWidthOf(const std::string& text) {
    testsupport::HeadlessOverlay overlay;
    float width = 0.0f;
    overlay.frame([&] { width = ImGui::GetFont()->CalcTextSizeA(32.0f, FLT_MAX, 0.0f, text.c_str()).x; });
    return width;
  }

  std::atomic<bool> pressed{false};
  // One server for every run, so the start-up toast names the same address.
  testsupport::LoopbackServer server{[this](testsupport::LoopbackConnection& c) { answerAfterThePress(c); }};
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
  EXPECT_NEAR(testsupport::toastTextWidth(untouched), startWidth, kInkSlack) << "the start-up toast is on screen";

  const testsupport::PpmImage afterEnter = screenAfter("Return");
  EXPECT_TRUE(afterEnter.pixels == untouched.pixels) << "Enter with an empty hidden list changes nothing";

  for (const char* key : {"Up", "Down"})
    EXPECT_NEAR(testsupport::toastTextWidth(screenAfter(key)), emptyWidth, kInkSlack) << key;
}

// Without --tv-keys a volume key leaves the start-up toast as it was.
TEST_F(EmptyListKeys, WithoutTvKeysAVolumeKeyLeavesTheToast) {
  const float startWidth = toastWidthOf("Cannot reach " + serverUrl);
  constexpr float kInkSlack = 8.0f;
  EXPECT_NEAR(testsupport::toastTextWidth(screenAfter("XF86AudioLowerVolume")), startWidth, kInkSlack);
}

// With --tv-keys the volume keys toast the new volume (the core starts at
// 100 %). The toast shows for a short time, so the key is pressed again,
// each press showing it afresh, until a look at the window finds it there:
// a busy machine may be slow to look, never wrong in what it sees.
TEST(TvKeysVolume, VolumeDownToastsTheVolume) {
  testsupport::ChannelServer unreachable;  // never started: the start-up toast only, over black
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", unreachable.url(), "--tv-keys"}));
  ASSERT_TRUE(client.waitForWindow());
  testsupport::HeadlessOverlay overlay;
  float volumeWidth = 0.0f;
  overlay.frame([&] { volumeWidth = ImGui::GetFont()->CalcTextSizeA(32.0f, FLT_MAX, 0.0f, "Volume 95%").x; });
  constexpr float kInkSlack = 8.0f;
  // Every "Volume N%" from 95 % down is as wide: the digits share one width.
  bool seen = false;
  for (int press = 0; press < 10 && !seen; ++press) {
    ASSERT_TRUE(client.press("XF86AudioLowerVolume"));
    testsupport::PpmImage image;
    seen = client.grab(image) && std::abs(testsupport::toastTextWidth(image) - volumeWidth) <= kInkSlack;
  }
  EXPECT_TRUE(seen) << "no volume toast after 10 presses";
  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(60));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
}

// With --tv-keys, M, the keypad's minus and plus and the top row's plus as
// the window shows them; Escape in fullscreen leaves it, and quits next.
TEST(TvKeysVolume, PlusMinusAndMuteShowTheirBadgesAndEscapeLeavesFullscreenFirst) {
  // Long enough that it never ends and restarts during the test.
  ChannelServer server(testsupport::iptvChannel(7, "Red", "red-long.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 120, &error)) << error;
  ASSERT_TRUE(server.start());
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", server.url(), "--tv-keys"}));
  ASSERT_TRUE(client.waitForWindow());
  testsupport::PpmImage image;
  ASSERT_TRUE(waitUntil([&] { return client.grab(image) && testsupport::isRed(image.at(640, 480)); }, 30))
      << "the channel plays";
  testsupport::expectSoundKeysAndEscape(client, 30);
}

}  // namespace
