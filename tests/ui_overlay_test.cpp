// The overlay screens in a headless Dear ImGui context: window placement,
// texts, the channel list rows, clicks (the switch recorded instead of sent)
// and the one-shot scroll to the cursor, also on long lists. The App's clock
// stands still unless a test moves it.
#include <gtest/gtest.h>

#include <memory>

#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "player/player.h"
#include "quiet_overlay/quiet_overlay.h"
#include "support/extension_state.h"
#include "support/extension_rig.h"
#include "support/headless_overlay.h"
#include "tv_keys/tv_keys.h"
#include "ui/fit_text.h"
#include "ui/overlay.h"

namespace {

using testsupport::activeWindow;
using testsupport::findText;
using testsupport::kRowColour;
using testsupport::kRowTextSize;

constexpr float kRowPitch = 42.0f + 4.0f;  // row height plus the style's item spacing
constexpr const char* kHints = "Up/Down channel    Enter list    L list    F fullscreen    M mute    Q quit";
constexpr const char* kTvHints =
    "Up/Down channel  0-9 number  Backspace last  L list  A audio  S subtitles  H/O favourites  P pause  "
    "Left/Right 10 s  End live  R record  F full  +/- volume  M mute  Q quit";

// Numbers start at 100 while indices start at 0, so the two cannot be confused: index 1 is number
// 101, "Channel 1". The cursor and the current channel are indices; favourites and typed digits
// are numbers.
std::vector<ClientChannel> makeChannels(int count) {
  std::vector<ClientChannel> channels(count);
  for (int i = 0; i < count; ++i) {
    channels[i].number = 100 + i;
    channels[i].name = "Channel " + std::to_string(i);
    channels[i].kind = "iptv";
    channels[i].url = "http://127.0.0.1:1/stream" + std::to_string(i) + ".ts";
  }
  return channels;
}

void expectVec(ImVec2 got, float x, float y) {
  EXPECT_EQ(got.x, x);
  EXPECT_EQ(got.y, y);
}

// Resolved through the current style at the time of the call, so the expected text colours follow
// the theme instead of repeating its values.
ImU32 styleColour(ImGuiCol which) { return ImGui::GetColorU32(which); }

// The start of `text` drawn on `list` with an ellipsis after it ("…"), at
// `size` in `colour`; nothing when no start of it is drawn so.
std::optional<std::string> drawnStart(const ImDrawList& list, const std::string& text, float size, ImU32 colour) {
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) continue;  // inside a character
    const std::string start = text.substr(0, cut);
    if (findText(list, start + "…", size, colour)) return start;
  }
  return std::nullopt;
}

class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() {
    // The lambda reads now_ at each call, so a test moves the time just by assigning to now_.
    app_.clock = [this] { return now_; };
  }

  void frame() {
    overlay_.frame([&] { extensions().drawOverlay(switchTo_); });
  }
  // Built at the first frame, from the options the test has set by then.
  testsupport::ExtensionRig& extensions() {
    if (!rig_) rig_ = std::make_unique<testsupport::ExtensionRig>(app_);
    return *rig_;
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // A full press and release of the left button at (x, y), one frame each.
  void click(ImVec2 at) {
    overlay_.moveMouse(at.x, at.y);
    frame();
    overlay_.pressMouse(true);
    frame();
    overlay_.pressMouse(false);
    frame();
  }
  static ImGuiWindow& window(const char* name) {
    ImGuiWindow* w = activeWindow(name);
    if (w == nullptr) throw std::runtime_error(std::string(name) + " was not drawn");
    return *w;
  }
  // The channel list, titled "Channels", or "Favourites" while only they show.
  static ImGuiWindow& listWindow() {
    if (ImGuiWindow* favourites = activeWindow("Favourites###Channels")) return *favourites;
    return window("Channels");
  }
  // Top-left corner of list row i as the list lays it out (before scrolling
  // out of view, rows are 42 pixels apart plus the item spacing).
  static ImVec2 rowCorner(int i) {
    const ImGuiWindow& list = listWindow();
    return ImVec2(list.DC.CursorStartPos.x, list.DC.CursorStartPos.y + static_cast<float>(i) * kRowPitch);
  }
  static ImVec2 rowMiddle(int i) {
    const ImVec2 p = rowCorner(i);
    return ImVec2(p.x + 150.0f, p.y + 21.0f);
  }
  // Bounding box of the row colour's untextured vertices (the icon) within a
  // row; of another colour's (a favourite's star) when given.
  static ImRect iconBox(int i, ImU32 colour = kRowColour) {
    const ImGuiWindow& list = listWindow();
    const ImVec2 p = rowCorner(i);
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : list.DrawList->VtxBuffer)
      if (v.col == colour && v.uv.x == white.x && v.uv.y == white.y && v.pos.y >= p.y &&
          v.pos.y <= p.y + 42.0f)
        box.Add(v.pos);
    return box;
  }

  testsupport::HeadlessOverlay overlay_;
  App app_;
  double now_ = 1000.0;
  std::vector<int> switches_;  // the indices the overlay asked to switch to, in order
  SwitchToIndex switchTo_ = [this](int index) { switches_.push_back(index); };
  std::unique_ptr<testsupport::ExtensionRig> rig_;
};

struct Placement {
  const char* name;
  ImVec2 anchor;  // the position given, at the window's pivot
  // Fraction of the window's size that is pinned to the anchor. With {1, 0} the top right corner
  // is held, so Pos.x + Size.x must be 1256 whatever the width of the text.
  ImVec2 pivot;
  int flags;
  float bgAlpha;
};

TEST_F(OverlayTest, WindowsSitAtTheirAnchorsWithTheirFlagsAndAlphas) {
  // Channels, a valid current one, the open list and a running toast are all needed for the five
  // windows to appear together.
  app_.channels = makeChannels(3);
  app_.current = 1;
  app_.showList = true;
  app_.toast = "Channel 1";
  app_.toastUntil = now_ + 60;
  frames(3);  // auto-sized windows take a frame to measure themselves
  const Placement placements[] = {
      {"##now", {24, 24}, {0, 0}, 200815, 0.62f},
      {"##server", {1280 - 24, 24}, {1, 0}, 200815, 0.55f},
      {"Channels", {640, 360}, {0.5f, 0.5f}, 32, 0.92f},
      {"##toast", {640, 720 - 120}, {0.5f, 1}, 200811, 0.78f},
      {"##hints", {640, 720 - 16}, {0.5f, 1}, 200811, 0.75f},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    const ImGuiWindow& w = window(p.name);
    EXPECT_NEAR(w.Pos.x + p.pivot.x * w.Size.x, p.anchor.x, 1.0f);
    EXPECT_NEAR(w.Pos.y + p.pivot.y * w.Size.y, p.anchor.y, 1.0f);
    EXPECT_EQ(w.Flags, p.flags);
    EXPECT_EQ(w.WindowRounding, 12.0f);
    EXPECT_EQ(w.WindowBorderSize, 0.0f);
    // The background is the first shape of each window.
    ASSERT_GT(w.DrawList->VtxBuffer.Size, 0);
    // The alpha is turned into a byte by adding a half and truncating: 0.62 x 255 + 0.5 = 158.6
    // becomes 158.
    EXPECT_EQ(w.DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT, static_cast<ImU32>(p.bgAlpha * 255 + 0.5f));
  }
}

TEST_F(OverlayTest, ListOpensCentredAt480By432AndIsRecentredEachTimeItOpens) {
  app_.channels = makeChannels(40);
  app_.showList = true;
  frame();
  expectVec(window("Channels").Pos, 400, 144);
  expectVec(window("Channels").Size, 480, 432);

  // The user moves and resizes it: that lasts while it stays open.
  overlay_.frame([&] {
    ImGui::SetWindowPos("Channels", ImVec2(50, 60));
    ImGui::SetWindowSize("Channels", ImVec2(300, 200));
    extensions().drawOverlay(switchTo_);
  });
  frame();
  expectVec(window("Channels").Pos, 50, 60);
  expectVec(window("Channels").Size, 300, 200);

  app_.showList = false;
  frame();
  EXPECT_EQ(activeWindow("Channels"), nullptr);
  app_.showList = true;
  frame();
  expectVec(window("Channels").Pos, 400, 144);
  expectVec(window("Channels").Size, 480, 432);

  // Reopened on another display size it takes 0.6 of that height.
  app_.showList = false;
  frame();
  overlay_.setDisplaySize(1920, 1080);
  app_.showList = true;
  frame();
  expectVec(window("Channels").Pos, 720, 216);
  expectVec(window("Channels").Size, 480, 648);
}

TEST_F(OverlayTest, TheCloseButtonHidesTheList) {
  app_.channels = makeChannels(3);
  app_.showList = true;
  frame();
  const ImGuiWindow& list = window("Channels");
  const ImGuiStyle& style = ImGui::GetStyle();
  // The close button is a square of the font's size, set in from the top right corner by the frame
  // padding; the click aims at its middle.
  const float button = ImGui::GetFontSize();
  click(ImVec2(list.Pos.x + list.Size.x - style.FramePadding.x - button / 2,
               list.Pos.y + style.FramePadding.y + button / 2));
  EXPECT_FALSE(app_.showList);
  // The list was already being drawn when the button was released, so it is gone only from the
  // following frame.
  frame();
  EXPECT_EQ(activeWindow("Channels"), nullptr);
}

struct ToastCase {
  const char* what;
  std::string text;
  // Seconds added to the standing clock. Zero puts the end exactly at the current time, where the
  // toast must already be hidden.
  double untilFromNow;
  bool shown;
};

TEST_F(OverlayTest, ToastShowsOnlyWhileTheClockIsBelowItsEnd) {
  const ToastCase cases[] = {
      {"current", "Radio Uno", 60, true},
      {"ends exactly now", "Radio Uno", 0, false},
      {"ends a millisecond from now", "Radio Uno", 0.001, true},
      {"ended", "Radio Uno", -0.5, false},
      {"empty text", "", 60, false},
  };
  for (const ToastCase& c : cases) {
    SCOPED_TRACE(c.what);
    app_.toast = c.text;
    app_.toastUntil = now_ + c.untilFromNow;
    frames(2);  // the first lets the window measure itself and the font bake its glyphs
    // The cases share one overlay, so a hidden toast also has to make the previous case's window
    // go away.
    EXPECT_EQ(activeWindow("##toast") != nullptr, c.shown);
    if (c.shown) {
      EXPECT_TRUE(findText(*window("##toast").DrawList, c.text, 32, styleColour(ImGuiCol_Text)));
    }
  }
}

TEST_F(OverlayTest, ToastDisappearsWhenTheClockReachesItsEnd) {
  app_.toast = "Channel 1";
  app_.toastUntil = now_ + 2.5;
  frames(2);
  EXPECT_NE(activeWindow("##toast"), nullptr);
  // The end is 1000 + 2.5 = 1002.5. These times are exact in binary, so the last step really tests
  // equality and not a value just beside it.
  now_ = 1002.25;
  frame();
  EXPECT_NE(activeWindow("##toast"), nullptr);
  now_ = 1002.5;
  frame();
  EXPECT_EQ(activeWindow("##toast"), nullptr);
}

struct BadgeCase {
  std::string host;
  int port;
  bool online;
  std::string text;
};

TEST_F(OverlayTest, BadgeShowsTheServerAndWhetherItWasEverReached) {
  const BadgeCase cases[] = {
      {"127.0.0.1", 8090, false, "SERVER 127.0.0.1:8090  (offline)"},
      {"127.0.0.1", 8090, true, "SERVER 127.0.0.1:8090"},
      {"box%s", 70000, true, "SERVER box%s:70000"},
  };
  for (const BadgeCase& c : cases) {
    SCOPED_TRACE(c.text);
    app_.server = {c.host, c.port};
    app_.online = c.online;
    frames(2);
    const ImGuiWindow& badge = window("##server");
    EXPECT_TRUE(findText(*badge.DrawList, c.text, 22, styleColour(ImGuiCol_TextDisabled)));
    EXPECT_EQ(findText(*badge.DrawList, "(offline)", 22, styleColour(ImGuiCol_TextDisabled)).has_value(),
              !c.online);
    // Auto-sized: exactly the line plus the padding, so nothing else is written.
    const float width = ImGui::CalcTextSize(c.text.c_str()).x;
    EXPECT_NEAR(badge.Size.x, width + 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
    EXPECT_NEAR(badge.Pos.x + badge.Size.x, 1280 - 24, 1.0f);
  }
}

TEST_F(OverlayTest, HintsBarShowsTheKeysAtTheBottom) {
  frames(2);
  const ImGuiWindow& hints = window("##hints");
  const auto at = findText(*hints.DrawList, kHints, 22, styleColour(ImGuiCol_TextDisabled));
  ASSERT_TRUE(at);
  EXPECT_NEAR(hints.Pos.y + hints.Size.y, 704, 1.0f);
  EXPECT_GT(at->y, 600);
}

TEST_F(OverlayTest, WithTvKeysTheHintsNameTheAddedKeysAndStillFit) {
  app_.options.tvKeys = true;
  frames(2);
  const ImGuiWindow& hints = window("##hints");
  EXPECT_TRUE(findText(*hints.DrawList, kTvHints, 22, styleColour(ImGuiCol_TextDisabled)));
  EXPECT_FALSE(findText(*hints.DrawList, kHints, 22, styleColour(ImGuiCol_TextDisabled)));
  EXPECT_NEAR(hints.Pos.x + 0.5f * hints.Size.x, 640, 1.0f);
  // The whole bar, padding included, within the 1280-pixel window.
  EXPECT_LE(hints.Size.x, 1280.0f) << "the line is wider than the window";
  EXPECT_GE(hints.Pos.x, 0.0f) << "the line is wider than the 1280-pixel window";
}

// The number being typed shows under the server badge, right-aligned with
// it, large; nothing shows while no number is typed, with or without the flag.
TEST_F(OverlayTest, TypedChannelNumberShowsUnderTheServerBadge) {
  app_.options.tvKeys = true;
  frames(2);
  EXPECT_EQ(activeWindow("##number"), nullptr);
  app_.entry.typed = "103";
  frames(2);
  const ImGuiWindow& badge = window("##server");
  const ImGuiWindow& entry = window("##number");
  EXPECT_TRUE(findText(*entry.DrawList, "103", 48, styleColour(ImGuiCol_Text)));
  EXPECT_NEAR(entry.Pos.x + entry.Size.x, 1280 - 24, 1.0f);
  EXPECT_NEAR(entry.Pos.y, badge.Pos.y + badge.Size.y + 12, 1.0f);
  EXPECT_EQ(entry.Flags, 200815);
  EXPECT_EQ(entry.WindowRounding, 12.0f);
  app_.entry.typed.clear();
  frames(2);
  EXPECT_EQ(activeWindow("##number"), nullptr);
}

// The number box names the channel the digits will tune, or that none has
// them; a long name ends in an ellipsis within the badges' column.
TEST_F(OverlayTest, TheNumberBoxNamesTheChannelTheDigitsTune) {
  app_.options.tvKeys = true;
  app_.channels = makeChannels(3);  // numbers 100 to 102
  app_.channels[2].name = "ช่องข่าวภาคค่ำพิเศษประจำสัปดาห์ ถ่ายทอดสดจากกรุงเทพมหานคร";
  const struct {
    const char* typed;
    std::string line;
    ImU32 colour;
  } cases[] = {
      {"101", "Channel 1", styleColour(ImGuiCol_Text)},
      {"00101", "Channel 1", styleColour(ImGuiCol_Text)},
      {"10", "No channel 10", styleColour(ImGuiCol_TextDisabled)},
      {"007", "No channel 7", styleColour(ImGuiCol_TextDisabled)},
      {"102", "", styleColour(ImGuiCol_Text)},  // "": the name shortened, as drawStart finds it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    app_.entry.typed = c.typed;
    frames(2);
    const ImGuiWindow& entry = window("##number");
    const auto digits = findText(*entry.DrawList, c.typed, 48, styleColour(ImGuiCol_Text));
    ASSERT_TRUE(digits);
    if (c.line.empty()) {
      const auto start = drawnStart(*entry.DrawList, app_.channels[2].name, 22, c.colour);
      ASSERT_TRUE(start) << "the long Thai name ends in an ellipsis";
      EXPECT_LT(start->size(), app_.channels[2].name.size());
      continue;
    }
    const auto line = findText(*entry.DrawList, c.line, 22, c.colour);
    ASSERT_TRUE(line) << c.line;
    EXPECT_GT(line->y, digits->y + 40) << "the name goes under the digits";
    EXPECT_LE(entry.Size.x, ondrix::kOverlayRightColumn + 1);
    EXPECT_NEAR(entry.Pos.x + entry.Size.x, 1280 - 24, 1.0f);
  }
}

// With --tv-keys each row shows the server's number, right-aligned in a
// column as wide as the widest number, before the name.
TEST_F(OverlayTest, WithTvKeysRowsShowTheNumberBeforeTheName) {
  app_.channelLook = kTvChannelLook;
  app_.channels = makeChannels(3);
  app_.channels[0].number = 7;
  app_.channels[2].number = 4000;
  app_.showList = true;
  frames(2);
  const ImDrawList& list = *window("Channels").DrawList;
  ImFont* font = ImGui::GetFont();
  const auto width = [&](const std::string& text) { return font->CalcTextSizeA(22, FLT_MAX, 0, text.c_str()).x; };
  const float column = width("4000");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ImVec2 p = rowCorner(i);
    const std::string number = std::to_string(app_.channels[i].number);
    const auto numberAt = findText(list, number, 22, styleColour(ImGuiCol_TextDisabled));
    const auto nameAt = findText(list, app_.channels[i].name, 22, kRowColour);
    ASSERT_TRUE(numberAt);
    ASSERT_TRUE(nameAt);
    EXPECT_EQ(numberAt->x, std::trunc(p.x + 34 + column - width(number))) << "right-aligned";
    EXPECT_EQ(nameAt->x, std::trunc(p.x + 34 + column + 12));
    EXPECT_NEAR(numberAt->y, nameAt->y, 1.0f);
  }
}

// A name too long for its row ends in an ellipsis after its last whole word
// that fits (a Thai name, without blanks, between two characters), and never
// runs past the row or into a favourite's star.
TEST_F(OverlayTest, WithTvKeysLongRowNamesEndInAnEllipsisAfterAWord) {
  app_.channelLook = kTvChannelLook;
  app_.channels = makeChannels(3);
  app_.channels[1].name = "Bayerisches Fernsehen Nord Regionalprogramm Oberfranken Mittelfranken";
  app_.channels[2].name = "สถานีโทรทัศน์แห่งประเทศไทยช่องข่าวภาคค่ำพิเศษประจำสัปดาห์";
  app_.viewer.favourites = {102};
  app_.showList = true;
  frames(2);
  const ImGuiWindow& list = window("Channels");
  ImFont* font = ImGui::GetFont();
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string& name = app_.channels[i].name;
    const auto start = drawnStart(*list.DrawList, name, 22, kRowColour);
    ASSERT_TRUE(start) << "no start of the name drawn with an ellipsis";
    EXPECT_FALSE(findText(*list.DrawList, name, 22, kRowColour));
    const auto at = findText(*list.DrawList, *start + "…", 22, kRowColour);
    const float right = list.WorkRect.Max.x - 4 - (i == 2 ? 40 : 0);  // the star's room
    EXPECT_LE(at->x + font->CalcTextSizeA(22, FLT_MAX, 0, (*start + "…").c_str()).x, right + 1);
    // A word end is taken only while it keeps at least half the room.
    EXPECT_GT(font->CalcTextSizeA(22, FLT_MAX, 0, (*start + "…").c_str()).x, 0.5f * (right - at->x))
        << "too little of the row is used";
    if (i == 1) {
      EXPECT_EQ(name[start->size()], ' ') << "cut after a whole word: " << *start;
    }
  }
}

struct FitCase {
  const char* what;
  std::string name;
  std::string host;
};

// The now-playing panel with --tv-keys: the number before the name, and a
// name too long for the room left of the server badge and the badges under
// it ends in an ellipsis; the panel, the toast and the badges stay inside
// the 1280-pixel window, in Latin and Thai alike.
TEST_F(OverlayTest, WithTvKeysThePanelShowsTheNumberAndEverythingFitsTheWindow) {
  app_.options.tvKeys = true;
  app_.channelLook = kTvChannelLook;
  const FitCase cases[] = {
      {"short", "Das Erste HD", "127.0.0.1"},
      {"long latin", "Bayerisches Fernsehen Nord Regionalprogramm Oberfranken Mittelfranken Unterfranken",
       "127.0.0.1"},
      {"long thai", "สถานีโทรทัศน์แห่งประเทศไทย ช่องข่าวภาคค่ำพิเศษประจำสัปดาห์ ถ่ายทอดสดจากกรุงเทพมหานคร",
       "127.0.0.1"},
      {"long thai, wide badge", "สถานีโทรทัศน์แห่งประเทศไทย ช่องข่าวภาคค่ำพิเศษประจำสัปดาห์",
       "fd12:3456:789a:1::1234%enp3s0"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.what);
    app_.server.host = c.host;
    app_.channels = {{4012, c.name, 0, false, "iptv", "x"}};
    app_.current = 0;
    app_.toast = channelTitle(app_, app_.channels[0]);
    app_.toastUntil = now_ + 60;
    app_.entry.typed = "4012";
    app_.viewer.muted = true;
    frames(3);
    const ImGuiWindow& panel = window("##now");
    const ImGuiWindow& badge = window("##server");
    EXPECT_TRUE(findText(*panel.DrawList, "4012", 36, kRowColour));
    const bool whole = findText(*panel.DrawList, c.name, 36, styleColour(ImGuiCol_Text)).has_value();
    EXPECT_EQ(whole, std::string(c.what) == "short");
    if (!whole) {
      EXPECT_TRUE(drawnStart(*panel.DrawList, c.name, 36, styleColour(ImGuiCol_Text)));
    }
    EXPECT_LE(panel.Pos.x + panel.Size.x, badge.Pos.x - 12 + 0.5f) << "the panel runs into the server badge";
    for (const char* name : {"##now", "##server", "##toast", "##number", "##sound", "##hints"}) {
      SCOPED_TRACE(name);
      const ImGuiWindow& w = window(name);
      EXPECT_GE(w.Pos.x, 0.0f);
      EXPECT_LE(w.Pos.x + w.Size.x, 1280.0f);
      // The badges under the server badge lie right of the panel.
      if (std::string(name) == "##number" || std::string(name) == "##sound") {
        EXPECT_GE(w.Pos.x, panel.Pos.x + panel.Size.x + 12 - 0.5f);
      }
    }
    EXPECT_TRUE(findText(*window("##toast").DrawList, "4012  ", 32, styleColour(ImGuiCol_Text))) << "the toast's number";
  }
}

constexpr ImU32 kMutedColour = 0xFF4CB4F2;

// The sound badge: "MUTED" for as long as the sound is off, under the
// number box when one shows; the level for 1.5 s after a volume key.
TEST_F(OverlayTest, TheSoundBadgeShowsWhileMutedAndTheLevelWhileTheVolumeChanges) {
  app_.options.tvKeys = true;
  frames(2);
  EXPECT_EQ(activeWindow("##sound"), nullptr);
  app_.viewer.muted = true;
  frames(2);
  const ImGuiWindow* sound = activeWindow("##sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(findText(*sound->DrawList, "MUTED", 22, kMutedColour));
  EXPECT_NEAR(sound->Pos.y, window("##server").Pos.y + window("##server").Size.y + 12, 1.0f);
  EXPECT_NEAR(sound->Pos.x + sound->Size.x, 1280 - 24, 1.0f);
  now_ += 600;
  app_.entry.typed = "5";
  frames(2);
  sound = activeWindow("##sound");
  ASSERT_NE(sound, nullptr) << "it lasts";
  EXPECT_NEAR(sound->Pos.y, window("##number").Pos.y + window("##number").Size.y + 12, 1.0f);
  app_.entry.typed.clear();

  app_.viewer.muted = false;
  frames(2);
  EXPECT_EQ(activeWindow("##sound"), nullptr);
  // No core here: the volume stays at 100 %, and the level shows it.
  extensions().press(SDLK_KP_MINUS, switchTo_);
  frames(2);
  sound = activeWindow("##sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(findText(*sound->DrawList, "100%", 22, styleColour(ImGuiCol_Text)));
  EXPECT_FALSE(findText(*sound->DrawList, "MUTED", 22, kMutedColour));
  bool bar = false;
  for (const ImDrawVert& v : sound->DrawList->VtxBuffer) bar = bar || v.col == kRowColour;
  EXPECT_TRUE(bar) << "the level's bar";
  now_ += 1.49;
  frame();
  EXPECT_NE(activeWindow("##sound"), nullptr);
  now_ += 0.01;
  frames(2);
  EXPECT_EQ(activeWindow("##sound"), nullptr) << "gone 1.5 s after the key";
}

struct NowPlayingCase {
  const char* what;
  ClientChannel channel;
};

// The source line reads the same for a dvb channel as for an iptv one, with or without a url. The
// name with format characters must come out letter for letter.
TEST_F(OverlayTest, NowPlayingPanelShowsTheNameLargeAndTheSourceLine) {
  const NowPlayingCase cases[] = {
      {"iptv without url", {7, "Radio Uno", 0, false, "iptv", ""}},
      {"dvb with a url", {12, "Das Erste HD", 0, false, "dvb", "http://127.0.0.1:1/a.ts"}},
      {"format characters", {13, "100% %s %d %n", 0, false, "iptv", "x"}},
  };
  for (const NowPlayingCase& c : cases) {
    SCOPED_TRACE(c.what);
    app_.channels = {c.channel};
    app_.current = 0;
    frames(2);
    const ImDrawList& panel = *window("##now").DrawList;
    const auto name = findText(panel, c.channel.name, 36, styleColour(ImGuiCol_Text));
    const auto source = findText(panel, "IPTV   ONLINE", 22, styleColour(ImGuiCol_Text));
    ASSERT_TRUE(name);
    ASSERT_TRUE(source);
    EXPECT_GT(source->y, name->y + 30);  // the source line follows below the name
  }
}

struct NothingPlayingCase {
  int current;
  bool audioOnly;
};

TEST_F(OverlayTest, WithoutAValidCurrentChannelThereIsNoPanelAndNoVisualiser) {
  // With three channels, 3 is the first index past the end, 99 lies far beyond it and -1 before
  // the start. Audio-only mode must not bring up the visualiser for any of them, while the other
  // windows go on being drawn.
  for (const NothingPlayingCase c : {NothingPlayingCase{-1, false}, {-1, true}, {3, true}, {99, true}}) {
    SCOPED_TRACE(c.current);
    app_.channels = makeChannels(3);
    app_.current = c.current;
    app_.audioOnly = c.audioOnly;
    app_.showList = true;
    app_.toast = "Cannot reach http://127.0.0.1:8090";
    app_.toastUntil = now_ + 60;
    frames(2);
    EXPECT_EQ(activeWindow("##now"), nullptr);
    EXPECT_EQ(activeWindow("##audioviz"), nullptr);
    for (const char* shown : {"##server", "Channels", "##toast", "##hints"})
      EXPECT_NE(activeWindow(shown), nullptr) << shown;
  }
}

TEST_F(OverlayTest, VisualiserLiesBehindEveryOtherWindow) {
  app_.channels = makeChannels(3);
  app_.current = 1;
  app_.showList = true;
  frames(2);  // the other windows exist before the visualiser first appears
  // ImGui normally puts a newly created window in front. Switching the visualiser on last
  // therefore shows that it is sent to the back on purpose and not by order of creation.
  app_.audioOnly = true;
  frames(2);
  const ImGuiWindow& viz = window("##audioviz");
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_GT(data->CmdListsCount, 1);
  // Draw lists are rendered in order, so the first one lies at the very back.
  EXPECT_EQ(data->CmdLists[0], viz.DrawList);
  EXPECT_TRUE(findText(*viz.DrawList, "Channel 1", 44, 0xFFEBE7E5));
  EXPECT_TRUE(findText(*viz.DrawList, "AUDIO ONLY", 20, 0xDC6DC6F2));
  // Drawn before the overlay's own style changes.
  EXPECT_EQ(viz.WindowRounding, ImGui::GetStyle().WindowRounding);
}

TEST_F(OverlayTest, EmptyListShowsOnlyTheWaitingLine) {
  app_.showList = true;
  frames(2);
  const ImDrawList& list = *window("Channels").DrawList;
  EXPECT_TRUE(findText(list, "Waiting for the online channels...", 22, styleColour(ImGuiCol_TextDisabled)));
  // No vertex in the row colour means neither an icon nor a name was drawn.
  for (const ImDrawVert& v : list.VtxBuffer) ASSERT_NE(v.col, kRowColour);
}

TEST_F(OverlayTest, RowsShowTheGlobeAndTheNameInSkyBlue) {
  app_.channels = makeChannels(3);
  app_.channels[2].name = "50% %s%n";
  app_.channels[2].kind = "dvb";
  app_.showList = true;
  frames(2);
  const ImDrawList& list = *window("Channels").DrawList;
  ImFont* font = ImGui::GetFont();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ImVec2 p = rowCorner(i);
    const ImRect icon = iconBox(i);
    EXPECT_NEAR(icon.GetCenter().x, p.x + 14, 0.6f);
    EXPECT_NEAR(icon.GetCenter().y, p.y + 21, 0.6f);
    EXPECT_NEAR(icon.GetWidth(), 18 + 1.4f, 1.0f);  // globe of size 9 and its stroke
    const std::string& name = app_.channels[i].name;
    const float h = font->CalcTextSizeA(22, FLT_MAX, 0, name.c_str()).y;
    const auto at = findText(list, name, kRowTextSize, kRowColour);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, std::trunc(p.x + 34));
    EXPECT_EQ(at->y, std::trunc(p.y + (42 - h) / 2));
  }
}

// The gold of a favourite's star.
constexpr ImU32 kFavouriteColour = 0xFF40C8FF;

TEST_F(OverlayTest, FavouriteRowsShowAStarAtTheirRightEndAndTheOthersNone) {
  app_.options.tvKeys = true;
  app_.channels = makeChannels(4);
  app_.channels[3].name = std::string(60, 'W');
  app_.viewer.favourites = {101, 103, 999};  // rows 1 and 3; 999 is no channel of the list
  app_.showList = true;
  frames(2);
  const ImGuiWindow& list = window("Channels");
  const float right = list.WorkRect.Max.x;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ImRect star = iconBox(i, kFavouriteColour);
    if (i % 2 == 0) {
      EXPECT_GT(star.Min.x, star.Max.x) << "no star";
      continue;
    }
    EXPECT_NEAR(star.GetCenter().x, right - 20, 1.0f);
    EXPECT_NEAR(star.GetCenter().y, rowCorner(i).y + 21, 1.0f);
    EXPECT_NEAR(star.GetWidth(), 18 + 1.4f, 1.5f);
  }
  // A favourite's long name stops short of its star.
  bool clipped = false;
  for (const ImDrawCmd& cmd : list.DrawList->CmdBuffer)
    if (cmd.ClipRect.x == rowCorner(3).x + 34 && cmd.ClipRect.y == rowCorner(3).y && cmd.ElemCount > 0)
      clipped = cmd.ClipRect.z == right - 44;
  EXPECT_TRUE(clipped);
}

TEST_F(OverlayTest, FavouritesOnlyTheListShowsTheFavouritesAlone) {
  app_.options.tvKeys = true;
  app_.channels = makeChannels(5);
  app_.viewer.favourites = {101, 104};
  app_.viewer.favouritesOnly = true;
  app_.current = 1;
  app_.selected = 1;
  app_.showList = true;
  frames(2);
  EXPECT_EQ(activeWindow("Channels"), nullptr) << "the title says favourites";
  const ImGuiWindow& list = window("Favourites###Channels");
  EXPECT_TRUE(findText(*list.DrawList, "Favourites", 22, styleColour(ImGuiCol_Text)));
  for (int i = 0; i < 5; ++i) {
    const bool shown = findText(*list.DrawList, app_.channels[i].name, kRowTextSize, kRowColour).has_value();
    EXPECT_EQ(shown, i == 1 || i == 4) << i;
  }
  // In list order, one under the other, each with its star.
  EXPECT_TRUE(findText(*list.DrawList, "Channel 4", kRowTextSize, kRowColour)->y > rowCorner(1).y);
  EXPECT_NEAR(iconBox(0, kFavouriteColour).GetCenter().y, rowCorner(0).y + 21, 1.0f);
  EXPECT_NEAR(iconBox(1, kFavouriteColour).GetCenter().y, rowCorner(1).y + 21, 1.0f);
  click(rowMiddle(1));
  EXPECT_EQ(switches_, std::vector<int>{4}) << "the second row shown is channel 4's";
  EXPECT_EQ(app_.selected, 4);

  app_.viewer.favourites.clear();
  frames(2);
  EXPECT_TRUE(findText(*window("Favourites###Channels").DrawList, "No favourites - H marks the shown channel", 22,
                       styleColour(ImGuiCol_TextDisabled)));

  // All channels again: the title says so.
  app_.viewer.favouritesOnly = false;
  frames(2);
  EXPECT_EQ(activeWindow("Favourites###Channels"), nullptr);
  EXPECT_TRUE(findText(*window("Channels").DrawList, "Channels", 22, styleColour(ImGuiCol_Text)));
}

TEST_F(OverlayTest, LongNamesAreClippedFourPixelsBeforeTheRowEdge) {
  app_.channels = makeChannels(2);
  app_.channels[1].name = std::string(60, 'W');
  app_.showList = true;
  frames(2);
  const ImGuiWindow& list = window("Channels");
  const ImVec2 p = rowCorner(1);
  const float right = list.WorkRect.Max.x;  // the row's right edge (full available width)
  bool found = false;
  for (const ImDrawCmd& cmd : list.DrawList->CmdBuffer) {
    if (cmd.ClipRect.x != p.x + 34 || cmd.ClipRect.y != p.y || cmd.ElemCount == 0) continue;
    found = true;
    EXPECT_EQ(cmd.ClipRect.z, right - 4);
    EXPECT_EQ(cmd.ClipRect.w, p.y + 42);
  }
  EXPECT_TRUE(found);
  // Glyphs wholly past the clip rectangle are not even emitted.
  const auto at = findText(*list.DrawList, std::string(10, 'W'), kRowTextSize, kRowColour);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x, std::trunc(p.x + 34));
  EXPECT_FALSE(findText(*list.DrawList, app_.channels[1].name, kRowTextSize, kRowColour));
  EXPECT_NEAR(iconBox(1).GetCenter().x, p.x + 14, 0.6f);
}

struct ClickCase {
  int row;
  const char* what;
};

TEST_F(OverlayTest, ClickingARowSelectsItAndSwitchesToItOnce) {
  const ClickCase cases[] = {{3, "another row"}, {2, "the row already playing"}, {0, "the first row"}};
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    app_.channels = makeChannels(5);
    app_.current = 2;
    // The cursor starts on row 4, which no case clicks, so each case has to move it. The middle
    // case clicks the channel already playing and still expects a switch.
    app_.selected = 4;
    app_.audioOnly = true;  // the visualiser behind takes no clicks
    app_.showList = true;
    switches_.clear();
    // The list has to be drawn once before rowMiddle() can work out where the row is.
    frame();
    click(rowMiddle(c.row));
    EXPECT_EQ(app_.selected, c.row);
    // Comparing the whole vector also catches a second call for the same click.
    EXPECT_EQ(switches_, std::vector<int>{c.row});
    EXPECT_TRUE(app_.showList);  // a click leaves the list open
  }
}

TEST_F(OverlayTest, HoveringAndPressingWithoutReleaseSwitchNothing) {
  app_.channels = makeChannels(4);
  app_.showList = true;
  frame();
  overlay_.moveMouse(rowMiddle(1).x, rowMiddle(1).y);
  frames(2);
  overlay_.pressMouse(true);
  // The button is held for two frames without being released. Selecting on press, or repeating
  // while held, would show up here.
  frames(2);
  EXPECT_TRUE(switches_.empty());
  EXPECT_EQ(app_.selected, 0);
}

TEST_F(OverlayTest, ToastSetByTheSwitchShowsOnTheNextFrame) {
  app_.channels = makeChannels(4);
  app_.showList = true;
  // Takes the recorder's place and writes to the App in the middle of a frame, as a failing switch
  // would. Row 1 is number 101, which the message must name.
  switchTo_ = [this](int index) {
    app_.toast = "Switch failed: unknown channel " + std::to_string(100 + index);
    app_.toastUntil = now_ + 4.0;
  };
  frame();
  click(rowMiddle(1));
  frame();
  EXPECT_TRUE(findText(*window("##toast").DrawList, "Switch failed: unknown channel 101", 32,
                       styleColour(ImGuiCol_Text)));
}

struct ScrollCase {
  const char* what;
  bool showList;
  int count;
  int selected;
  // Whether one frame is enough to use up the request. Without a row to scroll to it has to stay
  // pending.
  bool cleared;
};

TEST_F(OverlayTest, ScrollRequestIsClearedOnlyOnceTheCursorRowIsDrawn) {
  const ScrollCase cases[] = {
      {"list closed", false, 5, 0, false},
      {"empty list", true, 0, 0, false},
      {"cursor before the list", true, 5, -1, false},
      {"cursor past the list", true, 5, 5, false},
      {"cursor in view", true, 5, 4, true},
      {"first of many", true, 100000, 0, true},
      {"far down a long list", true, 100000, 99990, true},
      {"last of a long list", true, 100000, 99999, true},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.what);
    app_.channels = makeChannels(c.count);
    app_.showList = false;
    frame();  // so that the list opens afresh
    app_.showList = c.showList;
    app_.selected = c.selected;
    app_.scrollToSelected = true;
    frame();
    // The request is dropped in the same frame that draws the cursor row, even when that row lies
    // far outside the opening view, as with 99990 of 100000.
    EXPECT_EQ(app_.scrollToSelected, !c.cleared);
    if (!c.cleared) {
      frame();  // still pending on the next frame
      EXPECT_TRUE(app_.scrollToSelected);
      continue;
    }
    frame();  // the scroll takes effect on the next frame
    const ImGuiWindow& list = window("Channels");
    const ImRect icon = iconBox(c.selected);
    ASSERT_FALSE(icon.IsInverted()) << "cursor row not drawn";
    EXPECT_GE(icon.Min.y, list.InnerRect.Min.y);
    EXPECT_LE(icon.Max.y, list.InnerRect.Max.y);
    // Rows near either end cannot be centred, because the list scrolls no further than its first
    // and last row. Of the cases above only 99990 gets here; for the others, being fully in view
    // is enough.
    if (c.count > 10 && c.selected > 5 && c.selected < c.count - 5) {
      EXPECT_NEAR(icon.GetCenter().y, list.InnerRect.GetCenter().y, 1.0f);
    }
    // The cursor row carries the header colour.
    const ImU32 header = styleColour(ImGuiCol_Header);
    ImRect highlight(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    // The bounds of everything in the header colour must be centred on the icon's row, so a
    // highlight on another row, or on a second one, would shift the middle and fail.
    for (const ImDrawVert& v : list.DrawList->VtxBuffer)
      if (v.col == header) highlight.Add(v.pos);
    EXPECT_NEAR(highlight.GetCenter().y, icon.GetCenter().y, 1.0f);
  }
}

TEST_F(OverlayTest, RowsFarDownALongListCanBeClicked) {
  app_.channels = makeChannels(100000);
  app_.showList = true;
  app_.selected = 99990;
  app_.scrollToSelected = true;
  // The first frame opens the list and asks for the scroll, the second draws it scrolled. Row
  // 99990 is then in the middle, and 99992, two rows or 92 pixels below, is in view to be clicked.
  frames(2);
  click(rowMiddle(99992));
  EXPECT_EQ(app_.selected, 99992);
  EXPECT_EQ(switches_, std::vector<int>{99992});
}

// Where the overlay drew a window in the last frame's draw data, back to
// front; -1 when it drew none.
int drawOrder(const char* name) {
  ImGuiWindow* window = activeWindow(name);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!window || !data) return -1;
  for (int i = 0; i < data->CmdListsCount; ++i)
    if (data->CmdLists[i] == window->DrawList) return i;
  return -1;
}

// A toast shown before the list opened (its window made first) and one that
// comes while the list is open: with --tv-keys both lie above the list; the
// described run leaves the order to the overlay library, the list on top.
TEST_F(OverlayTest, WithTvKeysAToastLiesAboveTheOpenList) {
  for (const bool tvKeys : {false, true}) {
    SCOPED_TRACE(tvKeys ? "--tv-keys" : "described");
    rig_.reset();
    app_.options.tvKeys = tvKeys;
    app_.channels = makeChannels(5);
    app_.current = 0;
    app_.showList = false;
    showToast(app_, "First", 4.0);
    frames(2);
    app_.showList = true;
    frames(2);
    ASSERT_NE(drawOrder("Channels"), -1);
    ASSERT_NE(drawOrder("##toast"), -1);
    EXPECT_EQ(drawOrder("##toast") > drawOrder("Channels"), tvKeys);
    showToast(app_, "Second", 4.0);
    frames(2);
    EXPECT_EQ(drawOrder("##toast") > drawOrder("Channels"), tvKeys);
  }
}

// With --tv-keys the hints line and the pointer go after kOverlayIdleSeconds
// on the app's clock without input, and a key brings both back at once.
TEST_F(OverlayTest, WithTvKeysTheHintsAndPointerGoWhenIdleAndAKeyBringsThemBack) {
  app_.options.tvKeys = true;
  frames(2);  // the first frame starts the idle time
  EXPECT_NE(activeWindow("##hints"), nullptr);
  now_ += ondrix::kOverlayIdleSeconds - 0.01;
  frames(1);
  EXPECT_NE(activeWindow("##hints"), nullptr);
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  now_ += 0.01;
  frames(1);
  EXPECT_EQ(activeWindow("##hints"), nullptr);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  extensions().press(SDLK_LSHIFT, [&](int index) { switches_.push_back(index); });
  frames(1);
  EXPECT_NE(activeWindow("##hints"), nullptr);
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
  now_ += 60;
  frames(1);
  EXPECT_EQ(activeWindow("##hints"), nullptr);
  EXPECT_TRUE(switches_.empty());
}

// The described run keeps its hints line and pointer however long nothing happens.
TEST_F(OverlayTest, WithoutTvKeysTheHintsAndPointerStay) {
  frames(2);
  now_ += 3600;
  frames(2);
  EXPECT_NE(activeWindow("##hints"), nullptr);
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_None);
}

ImRect windowRect(const char* name) {
  ImGuiWindow* window = activeWindow(name);
  if (!window) throw std::runtime_error(std::string(name) + " was not drawn");
  return window->Rect();
}

struct BadgeRowCase {
  const char* what;
  std::string channelName;
  bool paused;  // else behind live
};

// REC and the timeshift badge at once, beside a short or a wide now-playing
// panel: side by side, none over another or over the panel or the server
// badge, all within the 1280-pixel window.
TEST_F(OverlayTest, WithTvKeysTheTopBadgesStandSideBySide) {
  const BadgeRowCase cases[] = {
      {"paused, short name", "News", true},
      {"behind live, short name", "News", false},
      {"paused, a name as wide as half the window",
       "A Channel Whose Name Runs On And On Past The Middle Of The Top", true},
  };
  for (const BadgeRowCase& c : cases) {
    SCOPED_TRACE(c.what);
    rig_.reset();
    app_.options.tvKeys = true;
    app_.channels = makeChannels(3);
    app_.channels[1].name = c.channelName;
    app_.current = 1;
    extensions();
    Timeshift& timeshift = findExtension<TimeshiftExtension>(rig_->extensions)->state;
    timeshift.paused = c.paused;
    timeshift.behind = !c.paused;
    timeshift.behindSeconds = 102;
    Recording& recording = findExtension<RecordingExtension>(rig_->extensions)->recording;
    recording.core = std::make_unique<ondrix::Player>();  // never started: only the badge reads it
    recording.startedAt = now_ - 42;
    frames(2);
    const char* names[] = {"##recording", "##timeshift", "##now", "##server"};
    for (const char* name : names) {
      const ImRect box = windowRect(name);
      EXPECT_GE(box.Min.x, 0.0f) << name;
      EXPECT_LE(box.Max.x, 1280.0f) << name;
    }
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t b = a + 1; b < 4; ++b)
        EXPECT_FALSE(windowRect(names[a]).Overlaps(windowRect(names[b]))) << names[a] << " over " << names[b];
    const ImRect rec = windowRect("##recording");
    const ImRect shift = windowRect("##timeshift");
    EXPECT_EQ(rec.Min.y, shift.Min.y) << "one row";
    EXPECT_NEAR(shift.Min.x - rec.Max.x, 12.0f, 1.0f) << "the overlay's gap between them";
    EXPECT_NEAR(0.5f * (rec.Min.x + shift.Max.x), 640.0f, 1.0f) << "the row is centred";
    recording.core.reset();
  }
}

}  // namespace
