// The channel row icons, drawn into a headless overlay without anti-aliasing
// so that every stroke comes back as one quad: its centre line and thickness
// are read from the vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "support/headless_overlay.h"
#include "ui/icons.h"

namespace {

using ondrix::ChannelIcon;

// Draws single channel icons into the foreground draw list and measures the strokes that come
// back. The fixture's draw() runs one frame and keeps just what the icon added; strokes() then
// turns each group of four vertices into a centre line and a thickness. The tests compare these
// with expected extents, widths and positions around kCentre, and check that kinds without an icon
// add nothing.
constexpr ImU32 kColour = 0xFFF2CC8C;
const ImVec2 kCentre(200.0f, 150.0f);

struct Stroke {
  ImVec2 from, to;  // centre line
  float thickness;
};

// What one icon call added: the index and command numbers are differences from the list's sizes
// before the call, not totals.
struct Drawn {
  std::vector<ImDrawVert> vertices;
  int indices = 0;
  int commands = 0;
};

class IconTest : public ::testing::Test {
 protected:
  Drawn draw(float size, ChannelIcon kind) {
    Drawn drawn;
    overlay_.frame([&] {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      const int firstVertex = dl->VtxBuffer.Size;
      const int firstIndex = dl->IdxBuffer.Size;
      const int firstCommand = dl->CmdBuffer.Size;
      ondrix::drawChannelTypeIcon(dl, kCentre, size, kind, kColour);
      // Copied while the frame is still open, so the result does not depend on the draw list being
      // kept for later frames.
      drawn.vertices.assign(dl->VtxBuffer.begin() + firstVertex, dl->VtxBuffer.end());
      drawn.indices = dl->IdxBuffer.Size - firstIndex;
      drawn.commands = dl->CmdBuffer.Size - firstCommand;
    });
    return drawn;
  }

  // A plain thick line segment is four vertices: start and end on one side,
  // then end and start on the other.
  static std::vector<Stroke> strokes(const Drawn& drawn) {
    EXPECT_EQ(drawn.vertices.size() % 4, 0u) << "not made of stroke quads only";
    std::vector<Stroke> result;
    // The start is the midpoint of the first and last vertex, the end that of the middle two. A
    // level line from (0,0) to (10,0), 2 thick, comes as (0,-1), (10,-1), (10,1), (0,1) and gives
    // back those ends and a distance of 2 between first and last.
    for (size_t q = 0; q + 3 < drawn.vertices.size(); q += 4) {
      const ImVec2 a = drawn.vertices[q].pos, b = drawn.vertices[q + 1].pos;
      const ImVec2 c = drawn.vertices[q + 2].pos, d = drawn.vertices[q + 3].pos;
      result.push_back({ImVec2((a.x + d.x) / 2, (a.y + d.y) / 2), ImVec2((b.x + c.x) / 2, (b.y + c.y) / 2),
                        std::hypot(a.x - d.x, a.y - d.y)});
    }
    return result;
  }

  testsupport::HeadlessOverlay overlay_;
};

// Expected measurements for one icon at one size. The base thickness t is 0.15 of the size but at
// least 1.4: size 9 would give 1.35 and is raised to 1.4, so the globe's ellipses at 0.8 t are
// 1.12; size 20 gives 3.0 and 2.4. The level bars do without t and use 0.3 of the size.
struct IconCase {
  const char* what;
  ChannelIcon kind;
  float size;
  std::set<float> thicknesses;  // rounded to 1/100 pixel
  float left, right, top, bottom;  // centre-line extent around the centre
};

// ImGui places strokes on pixel centres (half-pixel shifts of lines, rects and
// circle radii), so extents are compared to within 0.6 pixels.
const IconCase kIconCases[] = {
    {"globe at 9: t floors at 1.4, ellipses 0.8 t", ChannelIcon::Iptv, 9, {1.40f, 1.12f}, 9, 9, 9, 9},
    {"globe at 20: t = 0.15 s = 3.0", ChannelIcon::Iptv, 20, {3.00f, 2.40f}, 20, 20, 20, 20},
    {"television at 9: rods 0.85 t", ChannelIcon::Tv, 9, {1.40f, 1.19f}, 8.55f, 8.55f, 9.45f, 8.55f},
    {"television at 20", ChannelIcon::Tv, 20, {3.00f, 2.55f}, 19, 19, 21, 19},
    {"level bars at 9: 0.3 s, no floor", ChannelIcon::Radio, 9, {2.70f}, 7.02f, 7.02f, 9, 9},
    {"level bars at 4: thinner than the floor", ChannelIcon::Radio, 4, {1.20f}, 3.12f, 3.12f, 4, 4},
    {"star at 9: 0.9 t", ChannelIcon::Star, 9, {1.26f}, 9, 9, 9, 9},
    {"star at 20", ChannelIcon::Star, 20, {2.70f}, 20, 20, 20, 20},
};

TEST_F(IconTest, EachKindHasItsExtentThicknessesAndOneColour) {
  for (const IconCase& c : kIconCases) {
    SCOPED_TRACE(c.what);
    const Drawn drawn = draw(c.size, c.kind);
    const std::vector<Stroke> lines = strokes(drawn);
    ASSERT_FALSE(lines.empty());
    std::set<float> thicknesses;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Stroke& s : lines) {
      // Rounding merges strokes that differ by float error alone; otherwise the set would hold
      // several near-equal entries and the exact comparison below would fail.
      thicknesses.insert(std::round(s.thickness * 100.0f) / 100.0f);
      for (const ImVec2 p : {s.from, s.to}) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
    }
    EXPECT_EQ(thicknesses, c.thicknesses);
    // Measured to the centre line, so half the stroke's thickness reaches beyond these extents.
    EXPECT_NEAR(kCentre.x - minX, c.left, 0.6f);
    EXPECT_NEAR(maxX - kCentre.x, c.right, 0.6f);
    EXPECT_NEAR(kCentre.y - minY, c.top, 0.6f);
    EXPECT_NEAR(maxY - kCentre.y, c.bottom, 0.6f);
    for (const ImDrawVert& v : drawn.vertices) ASSERT_EQ(v.col, kColour);
  }
}

TEST_F(IconTest, GlobeSpans18By18AtListSize) {
  const std::vector<Stroke> lines = strokes(draw(9, ChannelIcon::Iptv));
  float width = 0, height = 0;
  for (const Stroke& s : lines) {
    // The farthest start point on either side is doubled, so 9 pixels from the centre counts as a
    // width of 18.
    width = std::max(width, 2 * std::fabs(s.from.x - kCentre.x));
    height = std::max(height, 2 * std::fabs(s.from.y - kCentre.y));
  }
  EXPECT_NEAR(width, 18.0f, 0.5f);
  EXPECT_NEAR(height, 18.0f, 0.5f);
}

TEST_F(IconTest, StarRunsClockwiseFromTheTopTipWithInnerCornersAtAThird) {
  const float s = 9;
  const std::vector<Stroke> lines = strokes(draw(s, ChannelIcon::Star));
  ASSERT_EQ(lines.size(), 8u);  // one closed outline of eight points
  EXPECT_NEAR(lines[0].from.x, kCentre.x, 1e-4f);
  EXPECT_NEAR(lines[0].from.y, kCentre.y - s, 1e-4f);
  EXPECT_NEAR(lines[2].from.x, kCentre.x + s, 1e-4f);  // right tip, so clockwise on screen
  EXPECT_NEAR(lines[2].from.y, kCentre.y, 1e-4f);
  for (size_t k = 0; k < 8; ++k) {
    const float r = std::hypot(lines[k].from.x - kCentre.x, lines[k].from.y - kCentre.y);
    // Even points are the tips at radius 9, odd ones the inner corners at 0.34 x 9 = 3.06.
    EXPECT_NEAR(r, k % 2 == 0 ? s : 0.34f * s, 1e-4f) << "point " << k;
    EXPECT_NEAR(lines[k].to.x, lines[(k + 1) % 8].from.x, 1e-4f) << "outline is closed";
  }
}

TEST_F(IconTest, LevelBarsStandAtFourPositionsWithTheirHeights) {
  const float s = 10;
  const std::vector<Stroke> lines = strokes(draw(s, ChannelIcon::Radio));
  ASSERT_EQ(lines.size(), 4u);
  // Positions are 0.78 and 0.26 of the size to either side, which puts the bars an even 5.2 pixels
  // apart at size 10.
  const float xs[4] = {-7.8f, -2.6f, 2.6f, 7.8f};
  const float halves[4] = {4.5f, 9.0f, 6.0f, 10.0f};
  for (int j = 0; j < 4; ++j) {
    // Lines sit on pixel centres: the library shifts them by half a pixel.
    EXPECT_NEAR(lines[j].from.x, kCentre.x + xs[j] + 0.5f, 1e-4f) << j;
    EXPECT_NEAR(lines[j].to.x, lines[j].from.x, 1e-4f) << j;
    // The difference is signed, so a bar drawn from bottom to top would fail even with the right
    // length.
    EXPECT_NEAR((lines[j].to.y - lines[j].from.y) / 2, halves[j], 1e-4f) << j;
  }
}

TEST_F(IconTest, UnknownKindsLeaveTheDrawListUnchanged) {
  for (const int kind : {4, -1}) {
    const Drawn drawn = draw(9, static_cast<ChannelIcon>(kind));
    EXPECT_TRUE(drawn.vertices.empty()) << kind;
    // Indices and commands are checked as well, since a list can change without gaining a vertex.
    EXPECT_EQ(drawn.indices, 0) << kind;
    EXPECT_EQ(drawn.commands, 0) << kind;
  }
}

}  // namespace
