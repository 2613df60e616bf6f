// No signal, said plainly (--tv-keys), in the windowed run of this test's own
// process against the test's channel server, with real libmpv: every kind of
// failing address shows the "No signal" card with its reason and drops
// "ONLINE" from the panel, the card goes once a picture comes, and a join
// that shows nothing for half a second of the program's clock shows
// "Tuning". Every window checked lies within the 1280 x 720 window.
#include <gtest/gtest.h>

#include <SDL3/SDL_keycode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/extensions.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/delay_proxy.h"
#include "support/headless_overlay.h"
#include "support/media.h"
#include "support/player_window.h"
#include "support/windowed_run.h"
#include "tv_keys/signal_extension.h"

namespace {

using testsupport::activeWindow;
using testsupport::channelLine;
using testsupport::findText;

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 720.0f;

// The window of that name was drawn in the last frame, wholly on the display.
testing::AssertionResult drawnWithin(const char* name) {
  const ImGuiWindow* window = activeWindow(name);
  if (!window) return testing::AssertionFailure() << name << " was not drawn";
  if (window->Pos.x < 0 || window->Pos.y < 0 || window->Pos.x + window->Size.x > kWidth ||
      window->Pos.y + window->Size.y > kHeight)
    return testing::AssertionFailure() << name << " lies at " << window->Pos.x << "," << window->Pos.y << " size "
                                       << window->Size.x << "x" << window->Size.y;
  return testing::AssertionSuccess();
}

// `text` was drawn in the window `name` in the last frame at `size` (the
// default font size when 0).
bool drawsText(const char* name, const std::string& text, float size = 0.0f, ImGuiCol colour = ImGuiCol_Text) {
  const ImGuiWindow* window = activeWindow(name);
  return window && findText(*window->DrawList, text, size > 0 ? size : ImGui::GetFontSize(),
                            ImGui::GetColorU32(colour)).has_value();
}

class SignalRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    app.options.tvKeys = true;
  }
  const ondrix::SignalWatch& watch() { return findExtension<SignalExtension>(run.extensions)->watch; }
  bool cardShown() { return activeWindow("##nosignal") != nullptr; }
};

TEST_F(SignalRun, EveryKindOfFailingAddressShowsTheCardWithItsReason) {
  testsupport::ChannelServer down;  // never started: its port refuses
  {
    std::ofstream page(server.mediaDir() + "/page.html");
    page << "<html><body>Not a stream</body></html>\n";
  }
  testsupport::addMedia(server, "red.ts");
  struct Row {
    const char* what;
    std::string url;
    const char* reason;
  } rows[] = {
      {"404", "{base}/media/missing.ts", "not found"},
      {"a dead port", down.url() + "/live.ts", "refused"},
      {"a garbage address", "::garbage::", "bad address"},
      {"an empty address", "", "no address"},
      {"not media", "{base}/media/page.html", "not a stream we can play"},
      {"a stream that stops", "{base}/media/red.ts", "the stream stopped"},
  };
  std::string channels;
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) channels += channelLine(i + 1, rows[i].what, rows[i].url);
  ASSERT_TRUE(start(channels));
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const Row& row = rows[i];
    if (i > 0) run.switchTo(i);
    ASSERT_EQ(app.current, i) << row.what;
    ASSERT_TRUE(framesUntil([&] { return cardShown() && watch().reason == row.reason; }))
        << row.what << ": the card says " << (cardShown() ? watch().reason : "nothing");
    runFrame(run);  // the glyphs of a size first drawn last frame are in the atlas now
    EXPECT_TRUE(drawnWithin("##nosignal")) << row.what;
    EXPECT_TRUE(drawsText("##nosignal", "No signal", 48.0f)) << row.what;
    EXPECT_TRUE(drawsText("##nosignal", row.reason, 28.0f, ImGuiCol_TextDisabled)) << row.what;
    EXPECT_TRUE(drawnWithin("##now")) << row.what;
    EXPECT_TRUE(app.signalLost) << row.what;
    EXPECT_TRUE(drawsText("##now", "IPTV")) << row.what;
    EXPECT_FALSE(drawsText("##now", "IPTV   ONLINE")) << row.what;
  }
}

// The card stays through the restarts of a stream that is not there, and
// goes with the first picture once it is.
TEST_F(SignalRun, TheCardGoesWhenAPictureComes) {
  ASSERT_TRUE(start(channelLine(1, "Later", "{base}/media/later.ts")));
  ASSERT_TRUE(framesUntil([&] { return cardShown(); }));
  EXPECT_EQ(watch().reason, "not found");
  const int firstGets = server.countRequests("GET", "/media/later.ts");
  ASSERT_TRUE(framesUntil([&] { return server.countRequests("GET", "/media/later.ts") > firstGets; }))
      << "the stream is tried again";
  ASSERT_TRUE(framesUntil([&] { return !app.player.playing.load(); }));
  runFrame(run);
  EXPECT_TRUE(cardShown()) << "a failed restart keeps the card";

  std::filesystem::copy_file(testsupport::testMedia("red.ts"), server.mediaDir() + "/later.ts");
  ASSERT_TRUE(framesUntil([&] { return !cardShown(); })) << "the card stays over the picture";
  EXPECT_TRUE(app.player.played());
  EXPECT_FALSE(app.signalLost);
  EXPECT_TRUE(drawsText("##now", "IPTV   ONLINE"));
  EXPECT_TRUE(framesUntil([&] { const testsupport::PpmImage image = frame();
    return testsupport::isRed(image.at(image.width / 2, image.height / 2)); })) << "the picture shows";
}

// With fast zapping a switch to a channel that is not there loads on a
// spare standby core while the channel left plays on in the first one; the
// card shows all the same. FFmpeg's messages (the 404) go to the process's
// first core only, so this one can tell only that the stream did not open.
TEST_F(SignalRun, WithFastZapTheCardShowsOnACoreThatWasAStandby) {
  app.options.fastZap = true;
  testsupport::addMedia(server, "live-red.ts");
  server.setExtraArgs({"--live"});
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Red", "live-red.ts") + channelLine(2, "Gone", "{base}/media/gone.ts")));
  ASSERT_TRUE(framesUntil([&] { return app.player.played(); })) << "the first channel never played";
  pressKey(run, SDLK_DOWN);
  ASSERT_EQ(app.current, 1);
  ASSERT_TRUE(framesUntil([&] { return cardShown(); })) << "no card";
  EXPECT_EQ(watch().reason, "cannot be opened");
  EXPECT_TRUE(drawnWithin("##nosignal"));
  EXPECT_TRUE(app.signalLost);
}

// With the list open the card moves above it, clear of its rows, and stays
// on the display.
TEST_F(SignalRun, WithTheListOpenTheCardLiesAboveIt) {
  ASSERT_TRUE(start(channelLine(1, "Gone", "{base}/media/gone.ts")));
  ASSERT_TRUE(framesUntil([&] { return cardShown(); }));
  pressKey(run, SDLK_L);
  runFrame(run);
  runFrame(run);
  const ImGuiWindow* list = activeWindow("Channels");
  const ImGuiWindow* card = activeWindow("##nosignal");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(drawnWithin("##nosignal"));
  EXPECT_LE(card->Pos.y + card->Size.y, list->Pos.y) << "the card covers the list";
}

// A live stream held back at the proxy: nothing shows for the first half
// second of the program's clock, "Tuning" after it, and neither once the
// picture comes.
TEST_F(SignalRun, AJoinThatShowsNothingForHalfASecondShowsTuning) {
  testsupport::addMedia(server, "live-red.ts");
  server.setExtraArgs({"--live"});
  testsupport::DelayProxy link(server.port(), std::chrono::milliseconds(0));
  ASSERT_TRUE(link.start());
  link.hold(true);
  double now = 100.0;
  app.clock = [&] { return now; };
  ASSERT_TRUE(start(channelLine(1, "Red", link.url() + "/media/live-red.ts")));
  ASSERT_EQ(watch().joinSince, 100.0) << "the join starts with the first load";
  ASSERT_TRUE(framesUntil([&] { return server.countRequests("GET", "/media/live-red.ts") == 1; }));
  now = 100.4;
  runFrame(run);
  EXPECT_EQ(activeWindow("##tuning"), nullptr) << "a join of 0.4 s shows no mark";
  EXPECT_FALSE(cardShown());
  now = 100.6;
  runFrame(run);
  EXPECT_TRUE(drawnWithin("##tuning"));
  runFrame(run);
  EXPECT_TRUE(drawsText("##tuning", "Tuning", 28.0f));
  EXPECT_FALSE(cardShown());

  link.hold(false);
  ASSERT_TRUE(framesUntil([&] { return app.player.played(); })) << "the picture never came";
  runFrame(run);
  EXPECT_EQ(activeWindow("##tuning"), nullptr) << "the mark stays over the picture";
  EXPECT_FALSE(cardShown());
}

}  // namespace
