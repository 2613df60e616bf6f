// --epg in the windowed run of this test's own process, against the channel
// server on 127.0.0.1 with real libmpv: a guide file the test writes, read by
// the extension's thread; the now-playing panel and the list's rows then draw
// its titles (read back from the frame's draw lists), I shows the
// description, and G, Down and Enter tune to the programme on now.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <string>

#include "app/extensions.h"
#include "app/windowed.h"
#include "guide/guide_extension.h"
#include "support/client_window.h"
#include "support/player_window.h"
#include "support/headless_overlay.h"
#include "support/temp_dir.h"
#include "support/windowed_run.h"
#include "ui/programme_text.h"

namespace {

constexpr std::int64_t kNoon = 1799064000;  // 2027-01-04 12:00:00 UTC
constexpr std::int64_t kHour = 3600;
constexpr double kDeadline = testsupport::kPollSeconds;
constexpr float kTitleSize = 17.0f;  // a row's programme

const char* const kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"n\"><display-name>News 24</display-name></channel>\n"
    "<channel id=\"t\"><display-name>ไทยทีวี</display-name></channel>\n"
    "<programme start=\"20270104120000 +0000\" stop=\"20270104130000 +0000\" channel=\"n\">"
    "<title>Noon News</title><desc>The news at noon.</desc></programme>\n"
    "<programme start=\"20270104130000 +0000\" stop=\"20270104140000 +0000\" channel=\"n\">"
    "<title>Afternoon</title></programme>\n"
    "<programme start=\"20270104113000 +0000\" stop=\"20270104123000 +0000\" channel=\"t\">"
    "<title>ข่าวเที่ยงวัน</title></programme>\n"
    "</tv>\n";

ImU32 styleColour(ImGuiCol which) { return ImGui::GetColorU32(which); }
// The size of the panels' plain lines: the overlay font's own, which in this
// process (no fonts beside the test) is the library's default font's.
float baseSize() { return ImGui::GetStyle().FontSizeBase; }

class GuideRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    testsupport::addMedia(server, "av.ts");
    std::ofstream(dir_.file("guide.xml"), std::ios::binary) << kGuide;
    app.options.epg = {dir_.file("guide.xml")};
    app.utcNow = [] { return kNoon + kHour / 4; };
  }

  // Starts on Sport (no guide), with News24 and the Thai channel after it,
  // and runs frames until the guide is read.
  bool startAndLoad() {
    if (!start(testsupport::iptvChannel(1, "Sport", "av.ts") + testsupport::iptvChannel(2, "NEWS24", "av.ts") +
               testsupport::iptvChannel(3, "ไทยทีวี", "av.ts")))
      return false;
    guide_ = findExtension<GuideExtension>(run.extensions);
    return guide_ && framesUntil([&] { return guide_->loaded(); });
  }

  // Whether the last frame drew `text` in that window or a child of it.
  bool drew(const char* name, const std::string& text, float size, ImU32 colour) {
    const ImGuiWindow* root = testsupport::activeWindow(name);
    if (!root) return false;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if (window->Active && window->RootWindow == root &&
          testsupport::findText(*window->DrawList, text, size, colour).has_value())
        return true;
    return false;
  }

  GuideExtension* guide_ = nullptr;

 private:
  testsupport::TempDir dir_;
};

TEST_F(GuideRun, PanelAndRowsShowTheGuideAndIShowsTheDescription) {
  ASSERT_TRUE(startAndLoad());
  EXPECT_EQ(app.toast, "Sport") << "the switch's toast, no guide's";
  ASSERT_TRUE(testsupport::switchesAre(server, {1}, kDeadline));
  // Sport has no guide: its panel shows what it showed before.
  frame();
  EXPECT_FALSE(drew("##now", "Next ", baseSize(), styleColour(ImGuiCol_TextDisabled)));

  pressKey(run, SDLK_DOWN);
  ASSERT_TRUE(testsupport::switchesAre(server, {1, 2}, kDeadline));
  // A window that sizes itself to what it holds takes its new size a frame on.
  const GuideProgramme noon{kNoon, kNoon + kHour, "Noon News", ""};
  EXPECT_TRUE(framesUntil([&] {
    return drew("##now", ondrix::programmeSpan(noon) + "  Noon News", baseSize(), styleColour(ImGuiCol_Text));
  }));
  EXPECT_TRUE(drew("##now", "Next " + ondrix::localClock(kNoon + kHour) + " Afternoon", baseSize(),
                   styleColour(ImGuiCol_TextDisabled)));
  // It fits in the window, left of the server badge.
  EXPECT_LE(testsupport::activeWindow("##now")->Rect().Max.x, testsupport::activeWindow("##server")->Pos.x);
  // A second line under the hints names the guide's keys.
  EXPECT_TRUE(drew("##hints", "I programme info    G guide (arrows move, Enter tunes)", baseSize(),
                   styleColour(ImGuiCol_TextDisabled)));
  EXPECT_TRUE(drew("##hints", "Up/Down channel", baseSize(), styleColour(ImGuiCol_TextDisabled)));

  pressKey(run, SDLK_L);
  frame();
  ASSERT_TRUE(app.showList);
  EXPECT_TRUE(drew("Channels", "Noon News", kTitleSize, styleColour(ImGuiCol_TextDisabled)));
  EXPECT_TRUE(drew("Channels", "ข่าวเที่ยงวัน", kTitleSize, styleColour(ImGuiCol_TextDisabled)));
  pressKey(run, SDLK_L);

  pressKey(run, SDLK_I);
  EXPECT_TRUE(guide_->infoShown());
  EXPECT_TRUE(framesUntil([&] { return drew("##programme", "The news at noon.", baseSize(), styleColour(ImGuiCol_Text)); }));
  EXPECT_TRUE(drew("##programme", "Noon News", 28.0f, 0xFFF2CC8C));
  EXPECT_TRUE(drew("##programme", ondrix::programmeSpan(noon), baseSize(), styleColour(ImGuiCol_TextDisabled)));
  pressKey(run, SDLK_ESCAPE);
  frame();
  EXPECT_EQ(testsupport::activeWindow("##programme"), nullptr);
  EXPECT_FALSE(app.quit);
}

TEST_F(GuideRun, GMovesToAProgrammeOnNowAndEnterTunesToIt) {
  ASSERT_TRUE(startAndLoad());
  ASSERT_TRUE(testsupport::switchesAre(server, {1}, kDeadline));
  pressKey(run, SDLK_G);
  frame();
  ASSERT_TRUE(guide_->gridShown());
  EXPECT_NE(testsupport::activeWindow("Guide"), nullptr);
  // The cursor's row and the rows in view draw their names and programmes.
  EXPECT_TRUE(drew("Guide", "Noon News", 18.0f, 0xFFFFFFFF));
  EXPECT_TRUE(drew("Guide", "NEWS24", 18.0f, 0xFFF2CC8C));
  pressKey(run, SDLK_DOWN);
  pressKey(run, SDLK_RETURN);
  ASSERT_TRUE(testsupport::switchesAre(server, {1, 2}, kDeadline));
  EXPECT_FALSE(guide_->gridShown());
  frame();
  EXPECT_EQ(testsupport::activeWindow("Guide"), nullptr);
  EXPECT_EQ(app.current, 1);
}

TEST_F(GuideRun, AMissingGuideGivesOneToastAndPlaysOn) {
  app.options.epg = {"/nonexistent/guide.xml"};
  ASSERT_TRUE(startAndLoad());
  ASSERT_TRUE(framesUntil([&] { return app.toast == "Programme guide could not be read: guide.xml"; }));
  ASSERT_TRUE(framesUntil([&] { return app.player.fileLoaded.load(); }));
  pressKey(run, SDLK_DOWN);
  ASSERT_TRUE(testsupport::switchesAre(server, {1, 2}, kDeadline));
  EXPECT_EQ(app.toast, "NEWS24");
}

}  // namespace
