// The audio-only visualiser, drawn into a headless overlay without
// anti-aliasing: fills come back with their exact outlines, strokes as quads.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/headless_overlay.h"
#include "ui/audioviz.h"

namespace {

using testsupport::HeadlessOverlay;

// Draws the audio visualiser at chosen display sizes and times and checks the geometry and colours
// it leaves in the ImGui draw list. The fixture runs one overlay frame per draw, copies the
// vertices into a Picture and keeps a pointer to the live draw list for text lookups. Shapes are
// found by their packed colour and gathered into Box bounds or runs, so a colour shared with
// another shape would mix their points. A Box starts inverted: its first point sets all four
// sides, and without points its width is negative.
struct Box {
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  void add(ImVec2 p) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  float width() const { return maxX - minX; }
  float height() const { return maxY - minY; }
};

// One run of consecutive vertices of one colour: a bar or a halo.
struct Shape {
  ImU32 colour;
  Box box;
};

struct Picture {
  std::vector<ImDrawVert> vertices;

  // Splits the vertices into shapes by colour change. A vertex of another alpha ends the current
  // run, so two shapes of one colour stay apart when something else is drawn between them; direct
  // neighbours of one colour would merge. The alpha asked for must not be 0, because 0 also marks
  // "no run open".
  std::vector<Shape> runsWithAlpha(int alpha) const {
    std::vector<Shape> runs;
    ImU32 previous = 0;
    for (const ImDrawVert& v : vertices) {
      if (static_cast<int>(v.col >> IM_COL32_A_SHIFT) != alpha) {
        previous = 0;
        continue;
      }
      if (v.col != previous) runs.push_back({v.col, {}});
      runs.back().box.add(v.pos);
      previous = v.col;
    }
    return runs;
  }
  std::vector<ImVec2> pointsOf(ImU32 colour) const {
    std::vector<ImVec2> points;
    for (const ImDrawVert& v : vertices)
      if (v.col == colour) points.push_back(v.pos);
    return points;
  }
};

class VisualiserTest : public ::testing::Test {
 protected:
  // The vertices are copied, so a Picture outlives later draws and two of them can be compared. In
  // contrast list_ follows the latest draw, so text has to be looked up before the next one. If
  // the window is missing the test is marked failed and an empty Picture comes back.
  Picture draw(const std::string& title, float w, float h, double seconds) {
    overlay_.setDisplaySize(w, h);
    overlay_.frame([&] { ondrix::drawAudioVisualizer(title, "AUDIO ONLY", w, h, seconds); });
    ImGuiWindow* window = testsupport::activeWindow("##audioviz");
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return {};
    list_ = window->DrawList;
    return {{list_->VtxBuffer.begin(), list_->VtxBuffer.end()}};
  }

  HeadlessOverlay overlay_;
  const ImDrawList* list_ = nullptr;
};

TEST_F(VisualiserTest, WindowCoversTheDisplayWithoutInput) {
  draw("Radio One", 1280, 720, 0.0);
  ImGuiWindow* window = testsupport::activeWindow("##audioviz");
  ASSERT_NE(window, nullptr);
  // The flag word is compared whole, so a flag added to the window fails here just as a dropped
  // one does.
  EXPECT_EQ(window->Flags, 205615);
  EXPECT_EQ(window->Pos.x, 0.0f);
  EXPECT_EQ(window->Pos.y, 0.0f);
  EXPECT_EQ(window->Size.x, 1280.0f);
  EXPECT_EQ(window->Size.y, 720.0f);
}

TEST_F(VisualiserTest, BackgroundIsAVerticalGradientUnderEverything) {
  const Picture picture = draw("Radio One", 1280, 720, 0.0);
  // Packed colours hold alpha in the top byte, then blue, green and red: 0xFF1A0F0A is red 10,
  // green 15, blue 26, opaque.
  const ImU32 top = 0xFF1A0F0A, bottom = 0xFF2D1B11;
  const ImVec2 corners[4] = {{0, 0}, {1280, 0}, {1280, 720}, {0, 720}};
  const ImU32 colours[4] = {top, top, bottom, bottom};
  // Whatever the window emits before the gradient is skipped by looking for the first vertex in
  // the top colour, which is taken as the top left corner.
  auto at = std::find_if(picture.vertices.begin(), picture.vertices.end(),
                         [&](const ImDrawVert& v) { return v.col == top; });
  ASSERT_LE(at + 4, picture.vertices.end());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(at[k].pos.x, corners[k].x) << k;
    EXPECT_EQ(at[k].pos.y, corners[k].y) << k;
    EXPECT_EQ(at[k].col, colours[k]) << k;
  }
  // Nothing of ours lies below it.
  for (auto v = picture.vertices.begin(); v != at; ++v) EXPECT_NE(v->col >> 24, 200u);
}

TEST_F(VisualiserTest, TwoGlowsOf64SegmentsAroundTheBaselineCentre) {
  const Picture picture = draw("Radio One", 1280, 720, 0.0);
  struct Glow {
    ImU32 colour;
    float radius;
  };
  // Both radii follow the display width, not its height: 0.34 x 1280 = 435.2 and 0.22 x 1280 =
  // 281.6. The centre height of 446.4 is 0.62 x 720.
  for (const Glow glow : {Glow{0x0EE8B87C, 0.34f * 1280}, Glow{0x0C6DC6F2, 0.22f * 1280}}) {
    const std::vector<ImVec2> points = picture.pointsOf(glow.colour);
    ASSERT_EQ(points.size(), 64u);
    for (const ImVec2 p : points) EXPECT_NEAR(std::hypot(p.x - 640.0f, p.y - 446.4f), glow.radius, 1e-2f);
  }
}

TEST_F(VisualiserTest, BarsRunFromAmberToLightBlueWithFaintHalos) {
  const Picture picture = draw("Radio One", 1280, 720, 0.0);
  const std::vector<Shape> bars = picture.runsWithAlpha(200);
  const std::vector<Shape> halos = picture.runsWithAlpha(26);
  ASSERT_EQ(bars.size(), 56u);
  ASSERT_EQ(halos.size(), 56u);
  EXPECT_EQ(bars[0].colour, IM_COL32(242, 198, 109, 200));
  // Bar 11 lies 11/55 = 0.2 of the way along the blend. Red is 242 - 0.2 x 118 = 218.4 and blue
  // 109 + 0.2 x 123 = 133.6; the expected 218 and 133 show that fractions are dropped, not
  // rounded.
  EXPECT_EQ(bars[11].colour, IM_COL32(218, 195, 133, 200));
  EXPECT_EQ(bars[55].colour, IM_COL32(124, 184, 232, 200));
  for (size_t i = 0; i < 56; ++i) {
    // A halo takes red, green and blue from the bar of the same index and differs in alpha alone,
    // hence the mask over the low three bytes.
    EXPECT_EQ(halos[i].colour, (bars[i].colour & 0x00FFFFFFu) | (26u << 24)) << i;
    EXPECT_NEAR(halos[i].box.minX, bars[i].box.minX - 1.5f, 1e-3f) << i;
    EXPECT_NEAR(halos[i].box.maxY, bars[i].box.maxY + 1.5f, 1e-3f) << i;
  }
}

TEST_F(VisualiserTest, BarsStandOnTheBaselineWithinTheirHeightRange) {
  // 1280 x 720: span 793.6, slot 14.171, bar 6.519, baseline 446.4, amplitude 93.6.
  const float slot = 793.6f / 56, bar = 0.46f * slot, left = 243.2f + (slot - bar) / 2;
  for (const double seconds : {0.0, 0.37, 2.5, 100.0, 5000.25}) {
    SCOPED_TRACE(seconds);
    const std::vector<Shape> bars = draw("Radio One", 1280, 720, seconds).runsWithAlpha(200);
    ASSERT_EQ(bars.size(), 56u);
    for (size_t i = 0; i < 56; ++i) {
      const Box& b = bars[i].box;
      // Bars grow equally up and down from the baseline, so their middle stays at 446.4 while half
      // the height carries the level. That half runs from a floor of 10 pixels to 10 + 93.6 =
      // 103.6.
      EXPECT_NEAR((b.minY + b.maxY) / 2, 446.4f, 1e-3f) << i;
      EXPECT_GE(b.height() / 2, 10.0f - 1e-3f) << i;
      EXPECT_LE(b.height() / 2, 103.6f + 1e-3f) << i;
      EXPECT_NEAR(b.width(), bar, 1e-3f) << i;
      // Each bar is centred in its slot, which leaves 0.27 of a slot free on either side. The
      // first bar therefore starts at 243.2 + 3.826 = 247.026.
      EXPECT_NEAR(b.minX, left + static_cast<float>(i) * slot, 2e-3f) << i;
    }
  }
  // The baseline under the bars spans the whole row.
  const Picture picture = draw("Radio One", 1280, 720, 0.0);
  Box baseline;
  for (const ImVec2 p : picture.pointsOf(0x3CE8B87C)) baseline.add(p);
  EXPECT_NEAR(baseline.width(), 793.6f, 0.6f);
  EXPECT_NEAR(baseline.minY, 446.4f + 0.5f - 0.75f, 1e-3f);  // line on the pixel centre, 1.5 thick
}

TEST_F(VisualiserTest, BarHeightsFollowTheSumOfSinesOfTime) {
  struct Sample {
    double seconds;
    int bar;
    float halfHeight;  // 10 + (0.55 + 0.45 E) v A, worked out by hand
  };
  const Sample samples[] = {{0.0, 0, 43.416f}, {0.0, 10, 44.590f}, {0.0, 28, 58.499f},
                            {0.0, 55, 36.603f}, {2.5, 0, 52.534f}, {2.5, 28, 79.898f}};
  // Fixed samples catch a changed formula that would still keep within the height range. For bar
  // 28 at 2.5 seconds, 79.898 less the floor of 10 is 69.898, about 0.747 of the 93.6 amplitude.
  for (const Sample& s : samples) {
    const std::vector<Shape> bars = draw("Radio One", 1280, 720, s.seconds).runsWithAlpha(200);
    ASSERT_EQ(bars.size(), 56u);
    EXPECT_NEAR(bars[s.bar].box.height() / 2, s.halfHeight, 2e-3f) << s.seconds << " bar " << s.bar;
  }
}

TEST_F(VisualiserTest, EqualTimesGiveTheSamePicture) {
  const Picture first = draw("Radio One", 1280, 720, 12.34);
  const Picture other = draw("Radio One", 1280, 720, 12.5);
  // Another time is drawn in between, so equality with the first picture also shows that nothing
  // carries over from one frame to the next.
  const Picture again = draw("Radio One", 1280, 720, 12.34);
  ASSERT_EQ(first.vertices.size(), again.vertices.size());
  EXPECT_EQ(0, std::memcmp(first.vertices.data(), again.vertices.data(),
                           first.vertices.size() * sizeof(ImDrawVert)));
  // Equal vertex counts at different times are required before the byte comparison, which reads
  // the first picture's length from both buffers.
  ASSERT_EQ(first.vertices.size(), other.vertices.size());
  EXPECT_NE(0, std::memcmp(first.vertices.data(), other.vertices.data(),
                           first.vertices.size() * sizeof(ImDrawVert)));
}

struct LayoutCase {
  float width;
  float radioScale, titleSize, subtitleSize, span;
};

TEST_F(VisualiserTest, NarrowDisplaysUseTheCompactLayout) {
  // 899 and 900 sit on either side of the layout switch. The compact row takes a larger share and
  // ends up wider in pixels too: 0.78 x 899 = 701.2 against 0.62 x 900 = 558.
  const LayoutCase cases[] = {{899, 0.8f, 34, 17, 0.78f}, {900, 1.0f, 44, 20, 0.62f}, {1920, 1.0f, 44, 20, 0.62f}};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.width);
    const float h = 600;
    const Picture picture = draw("Radio One", c.width, h, 0.0);
    Box body;
    for (const ImVec2 p : picture.pointsOf(0xFF281810)) body.add(p);
    EXPECT_NEAR(body.width(), 92 * c.radioScale, 1e-3f);
    EXPECT_NEAR(body.height(), 62 * c.radioScale, 1e-3f);
    EXPECT_NEAR((body.minX + body.maxX) / 2, c.width / 2, 1e-3f);
    EXPECT_NEAR((body.minY + body.maxY) / 2, 0.22f * h, 1e-3f);
    EXPECT_TRUE(testsupport::findText(*list_, "Radio One", c.titleSize, 0xFFEBE7E5));
    EXPECT_TRUE(testsupport::findText(*list_, "AUDIO ONLY", c.subtitleSize, 0xDC6DC6F2));
    const std::vector<Shape> bars = picture.runsWithAlpha(200);
    ASSERT_EQ(bars.size(), 56u);
    const float span = c.span * c.width, slot = span / 56;
    // The free 0.27 of a slot at both ends adds up to 0.54. At width 900 the slot is 9.964, so the
    // bars reach across 558 - 5.381 = 552.619 pixels.
    EXPECT_NEAR(bars[55].box.maxX - bars[0].box.minX, span - 0.54f * slot, 2e-3f);
  }
}

TEST_F(VisualiserTest, TitleAndSubtitleAreCentredOnTheirMeasuredWidths) {
  const std::string titles[] = {"Radio One", "WWWWWWWWWW Jazz", ""};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    draw(title, 1280, 720, 0.0);
    ImFont* font = ImGui::GetFont();
    const ImVec2 t = font->CalcTextSizeA(44, FLT_MAX, 0, title.c_str(), title.c_str() + title.size());
    const float sw = font->CalcTextSizeA(20, FLT_MAX, 0, "AUDIO ONLY").x;
    if (!title.empty()) {
      const auto at = testsupport::findText(*list_, title, 44, 0xFFEBE7E5);
      ASSERT_TRUE(at);
      EXPECT_EQ(at->x, std::trunc((1280 - t.x) / 2));
      EXPECT_EQ(at->y, std::trunc(0.33f * 720));
    }
    const auto sub = testsupport::findText(*list_, "AUDIO ONLY", 20, 0xDC6DC6F2);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->x, std::trunc((1280 - sw) / 2));
    // The subtitle hangs 12 pixels below the measured title height, counted from the unrounded
    // 237.6; truncation comes last. An empty title draws no text, yet the subtitle's place is
    // still worked out from its measured height.
    EXPECT_EQ(sub->y, std::trunc(0.33f * 720 + t.y + 12));
  }
}

TEST_F(VisualiserTest, RadioSetHasItsDialAndWavesRightOfTheAntennaTip) {
  const float k = 1, cx = 640, cy = 0.22f * 720;
  const Picture picture = draw("Radio One", 1280, 720, 0.0);
  Box dial;
  for (const ImVec2 p : picture.pointsOf(0xFF24160F)) dial.add(p);
  EXPECT_NEAR((dial.minX + dial.maxX) / 2, cx - 46 * k + 0.26f * 92 * k, 0.05f);
  EXPECT_NEAR((dial.minY + dial.maxY) / 2, cy + 0.08f * 62 * k, 0.05f);
  EXPECT_NEAR(dial.width(), 9 * k, 0.05f);

  // Accent strokes above the body and right of the tip are the two waves.
  const ImVec2 tip(cx + 0.34f * 92 * k, cy - 31 * k - 34 * k);
  int inner = 0, outer = 0;
  for (const ImVec2 p : picture.pointsOf(0xFF6DC6F2)) {
    // The same accent colour is used elsewhere on the radio, so points below y = 125.4 or left of
    // x = 676.28 are left out before the waves are measured.
    if (p.y > cy - 33 * k || p.x < tip.x + 5 * k) continue;
    const float r = std::hypot(p.x - tip.x, p.y - tip.y);
    const float a = std::atan2(p.y - tip.y, p.x - tip.x);
    EXPECT_GE(a, -0.5f - 0.1f);
    EXPECT_LE(a, 0.9f + 0.1f);
    // Stroke vertices lie beside the arc's centre line, so a point may be up to 0.9 pixels nearer
    // or farther than the radius of 10 or 20.
    if (std::fabs(r - 10 * k) <= 0.9f * k + 0.05f) ++inner;
    else if (std::fabs(r - 20 * k) <= 0.9f * k + 0.05f) ++outer;
    else ADD_FAILURE() << "stray accent point at distance " << r;
  }
  // Without these counts the loop would also pass on a picture that has no waves.
  EXPECT_GT(inner, 0);
  EXPECT_GT(outer, 0);
}

TEST_F(VisualiserTest, RadioSetBodyScalesWithK) {
  for (const float k : {0.8f, 1.0f, 2.0f}) {
    std::vector<ImVec2> body;
    overlay_.frame([&] {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      // The foreground list may already hold vertices, so only those added from this index on are
      // examined.
      const int first = dl->VtxBuffer.Size;
      ondrix::audioviz_detail::drawRadioIcon(dl, ImVec2(300, 200), k, 0xFF6DC6F2, 0xFF281810);
      for (int i = first; i < dl->VtxBuffer.Size; ++i)
        if (dl->VtxBuffer[i].col == 0xFF281810) body.push_back(dl->VtxBuffer[i].pos);
    });
    Box box;
    for (const ImVec2 p : body) box.add(p);
    EXPECT_NEAR(box.width(), 92 * k, 1e-3f) << k;
    EXPECT_NEAR(box.height(), 62 * k, 1e-3f) << k;
  }
}

}  // namespace
