/*
 * Turns a ChannelIcon into a few lines and curves on the caller's draw list. drawChannelTypeIcon
 * derives one stroke width from the size and passes it to the helper for that kind, except the
 * level bars, which set their own. The helpers place every point as a multiple of s from the
 * centre, so a shape scales as a whole.
 */
#include "ui/icons.h"

#include <cmath>

#include <imgui.h>

namespace ondrix {
namespace {

// Strokes thinner than this vanish into anti-aliasing at the list's size.
constexpr float kMinStroke = 1.4f;

void drawGlobe(ImDrawList* dl, ImVec2 c, float s, float t, ImU32 col) {
  dl->AddCircle(c, s, col, 0, t);
  dl->AddEllipse(c, ImVec2(s, 0.44f * s), col, 0.0f, 0, 0.8f * t);
  dl->AddEllipse(c, ImVec2(0.44f * s, s), col, 0.0f, 0, 0.8f * t);
}

void drawTelevision(ImDrawList* dl, ImVec2 c, float s, float t, ImU32 col) {
  // The screen is wider than s suggests, 1.9 s by 0.95 s; with aerials and legs the set spans 2 s
  // in height.
  dl->AddRect(ImVec2(c.x - 0.95f * s, c.y - 0.5f * s), ImVec2(c.x + 0.95f * s, c.y + 0.45f * s), col,
              0.24f * s, ImDrawFlags_None, t);
  dl->AddLine(ImVec2(c.x - 0.32f * s, c.y + 0.45f * s), ImVec2(c.x - 0.42f * s, c.y + 0.95f * s), col, t);
  dl->AddLine(ImVec2(c.x + 0.32f * s, c.y + 0.45f * s), ImVec2(c.x + 0.42f * s, c.y + 0.95f * s), col, t);
  dl->AddLine(ImVec2(c.x - 0.18f * s, c.y - 0.5f * s), ImVec2(c.x - 0.5f * s, c.y - 1.05f * s), col,
              0.85f * t);
  dl->AddLine(ImVec2(c.x + 0.18f * s, c.y - 0.5f * s), ImVec2(c.x + 0.5f * s, c.y - 1.05f * s), col,
              0.85f * t);
}

// The level bars keep their thickness proportional at every size (no floor).
void drawLevelBars(ImDrawList* dl, ImVec2 c, float s, ImU32 col) {
  constexpr float kHalfHeights[4] = {0.45f, 0.9f, 0.6f, 1.0f};
  for (int j = 0; j < 4; ++j) {
    // The bars stand at -0.78, -0.26, 0.26 and 0.78 s, evenly about the centre.
    const float x = (c.x - 0.78f * s) + static_cast<float>(j) * 0.52f * s;
    const float h = kHalfHeights[j] * s;
    dl->AddLine(ImVec2(x, c.y - h), ImVec2(x, c.y + h), col, 0.3f * s);
  }
}

void drawStar(ImDrawList* dl, ImVec2 c, float s, float t, ImU32 col) {
  ImVec2 points[8];
  for (int k = 0; k < 8; ++k) {
    // Steps of 45 degrees starting at -90, which is straight up as y grows downwards. Even points
    // lie at s and odd ones at 0.34 s, giving four tips and four notches.
    const float a = static_cast<float>(k) * 0.7853982f - 1.5707963f;
    const float r = (k % 2 == 0) ? s : 0.34f * s;
    points[k] = ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r);
  }
  dl->AddPolyline(points, 8, col, ImDrawFlags_Closed, 0.9f * t);
}

}  // namespace

void drawChannelTypeIcon(ImDrawList* drawList, ImVec2 centre, float size, ChannelIcon kind,
                         std::uint32_t colour) {
  // The floor applies below a size of about 9.3: size 9 would give 1.35 and gets 1.4.
  const float t = 0.15f * size > kMinStroke ? 0.15f * size : kMinStroke;
  switch (kind) {
    case ChannelIcon::Iptv:
      drawGlobe(drawList, centre, size, t, colour);
      break;
    case ChannelIcon::Tv:
      drawTelevision(drawList, centre, size, t, colour);
      break;
    case ChannelIcon::Radio:
      drawLevelBars(drawList, centre, size, colour);
      break;
    case ChannelIcon::Star:
      drawStar(drawList, centre, size, t, colour);
      break;
  }
}

}  // namespace ondrix
