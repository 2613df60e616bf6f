/*
 * Paints a still radio set, two lines of text and a moving row of bars over a dark gradient, all
 * in one ImGui window of w by h pixels. drawAudioVisualizer picks a Layout from the width and
 * passes it to the helpers; they share one draw list, so later calls paint over earlier ones.
 * Nothing is kept between frames: the bars' motion comes from the seconds argument alone.
 */
#include "ui/audioviz.h"

#include <cfloat>
#include <cmath>

#include <imgui.h>

namespace ondrix {
namespace {

// ImGui's default packing is 0xAABBGGRR, with red in the lowest byte: kAccent is red 242, green
// 198, blue 109, the same amber as kAmber below.
constexpr ImU32 kBackgroundTop = 0xFF1A0F0A;
constexpr ImU32 kBackgroundBottom = 0xFF2D1B11;
constexpr ImU32 kLargeGlow = 0x0EE8B87C;
constexpr ImU32 kSmallGlow = 0x0C6DC6F2;
constexpr ImU32 kAccent = 0xFF6DC6F2;
constexpr ImU32 kRadioBody = 0xFF281810;
constexpr ImU32 kDialCentre = 0xFF24160F;
constexpr ImU32 kTitleColour = 0xFFEBE7E5;
constexpr ImU32 kSubtitleColour = 0xDC6DC6F2;
constexpr ImU32 kBaselineColour = 0x3CE8B87C;

constexpr int kBarCount = 56;
constexpr int kBarAlpha = 200;
constexpr int kHaloAlpha = 26;
constexpr float kAmber[3] = {242.0f, 198.0f, 109.0f};
constexpr float kLightBlue[3] = {124.0f, 184.0f, 232.0f};

// Narrow windows get a smaller radio set, smaller fonts and a wider bar row.
constexpr float kCompactBelowWidth = 900.0f;

// Without NoMouseInputs a panel this large would take clicks meant for what lies under the
// pointer, and without NoBringToFrontOnFocus a focus could lift it over the channel list.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

struct Layout {
  float radioScale;
  float titleSize;
  float subtitleSize;
  float barSpan;  // fraction of the width
};

// The limit itself counts as wide: 899 pixels give a bar row of about 701, 900 give 558.
Layout layoutFor(float w) {
  if (w < kCompactBelowWidth) return {0.8f, 34.0f, 17.0f, 0.78f};
  return {1.0f, 44.0f, 20.0f, 0.62f};
}

// FLT_MAX and 0 switch off the width limit and wrapping, so the result is the text's full extent,
// which centring needs.
ImVec2 textSize(ImFont* font, float size, const std::string& text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Amber at u = 0 to light blue at u = 1, each channel truncated to an integer.
ImU32 barColour(float u, int alpha) {
  // The clamp keeps the result between the two end colours; u = 0.5 gives 183, 191, 170, the last
  // cut from 170.5.
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  int rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<int>(kAmber[c] * (1.0f - u) + kLightBlue[c] * u);
  return IM_COL32(rgb[0], rgb[1], rgb[2], alpha);
}

void drawTitles(ImDrawList* dl, const Layout& layout, const std::string& title,
                const std::string& subtitle, float w, float h) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 titleExtent = textSize(font, layout.titleSize, title);
  dl->AddText(font, layout.titleSize, ImVec2((w - titleExtent.x) / 2.0f, 0.33f * h), kTitleColour,
              title.data(), title.data() + title.size());
  // The subtitle is centred by its own width and starts 12 pixels below the title's measured
  // height, so it moves along with titleSize.
  const float subtitleWidth = textSize(font, layout.subtitleSize, subtitle).x;
  dl->AddText(font, layout.subtitleSize,
              ImVec2((w - subtitleWidth) / 2.0f, 0.33f * h + titleExtent.y + 12.0f), kSubtitleColour,
              subtitle.data(), subtitle.data() + subtitle.size());
}

// Level bars that move by a sum of three sines of time; no audio is analysed.
void drawBars(ImDrawList* dl, const Layout& layout, float w, float h, double seconds) {
  const float span = layout.barSpan * w;
  const float x0 = (w - span) / 2.0f;
  const float slot = span / static_cast<float>(kBarCount);
  const float b = 0.46f * slot;
  // Half of the slot's unused 54 % goes on each side of the bar, which keeps the whole row centred
  // in the window.
  const float inset = (slot - b) / 2.0f;
  const float y0 = 0.62f * h;
  const float amplitude = 0.13f * h;
  // Phases in radians: the three waves repeat after about 2.0, 3.2 and 1.1 seconds. As they are
  // added to the bar's index term, the waves travel to the left.
  const float p1 = 3.1f * static_cast<float>(seconds);
  const float p2 = 0.63f * p1;
  const float p3 = p1 * 1.9f;
  constexpr float kPi = 3.14159265358979f;
  // Dividing by the last index, 55, makes u reach exactly 1 on the last bar; kBarCount must stay
  // above 1.
  constexpr float kLast = static_cast<float>(kBarCount - 1);

  dl->AddLine(ImVec2(x0, y0), ImVec2(x0 + span, y0), kBaselineColour, 1.5f);
  for (int i = 0; i < kBarCount; ++i) {
    const float fi = static_cast<float>(i);
    const float u = fi / kLast;
    const float s1 = sinf(0.42f * fi + p1);
    const float s2 = sinf(1.13f * fi + p2 + 1.7f);
    const float s3 = sinf(0.21f * fi + p3 + 4.2f);
    // Each sine is mapped to 0..1 and the weights add up to 1, so level stays within 0.16..1.
    const float level = 0.16f + 0.4f * (0.5f * s1 + 0.5f) + 0.28f * (0.5f * s2 + 0.5f) +
                        0.16f * (0.5f * s3 + 0.5f);
    // The envelope is 0 at both ends of the row and near 1 in the middle, so outer bars get 55 %
    // of the swing. At h = 720 the amplitude is 93.6, and no bar reaches further than 103.6 pixels
    // from the baseline.
    const float envelope = sinf(kPi * fi / kLast);
    const float half = 10.0f + (0.55f + 0.45f * envelope) * level * amplitude;
    const float x = x0 + fi * slot + inset;
    dl->AddRectFilled(ImVec2(x, y0 - half), ImVec2(x + b, y0 + half), barColour(u, kBarAlpha), b / 2.0f);
    // The halo is 1.5 pixels larger on every side, and its corner radius grows by the same amount
    // to stay parallel to the bar's.
    dl->AddRectFilled(ImVec2(x - 1.5f, y0 - half - 1.5f), ImVec2(x + b + 1.5f, y0 + half + 1.5f),
                      barColour(u, kHaloAlpha), b / 2.0f + 1.5f);
  }
}

}  // namespace

void drawAudioVisualizer(const std::string& title, const std::string& subtitle, float w, float h,
                         double seconds) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.0f);
  ImGui::Begin("##audioviz", nullptr, kPanelFlags);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Layout layout = layoutFor(w);

  dl->AddRectFilledMultiColor(ImVec2(0.0f, 0.0f), ImVec2(w, h), kBackgroundTop, kBackgroundTop,
                              kBackgroundBottom, kBackgroundBottom);
  // The glows share the height of the bars' baseline, 0.62 h; change it here and in drawBars
  // together.
  const ImVec2 glowCentre(0.5f * w, 0.62f * h);
  dl->AddCircleFilled(glowCentre, 0.34f * w, kLargeGlow, 64);
  dl->AddCircleFilled(glowCentre, 0.22f * w, kSmallGlow, 64);
  audioviz_detail::drawRadioIcon(dl, ImVec2(0.5f * w, 0.22f * h), layout.radioScale, kAccent, kRadioBody);
  drawTitles(dl, layout, title, subtitle, w, h);
  drawBars(dl, layout, w, h, seconds);
  ImGui::End();
}

namespace audioviz_detail {

void drawRadioIcon(ImDrawList* drawList, ImVec2 centre, float k, std::uint32_t accent,
                   std::uint32_t body) {
  const float bodyWidth = 92.0f * k;
  const float bodyHeight = 62.0f * k;
  const ImVec2 p0(centre.x - bodyWidth / 2.0f, centre.y - bodyHeight / 2.0f);
  const ImVec2 p1(centre.x + bodyWidth / 2.0f, centre.y + bodyHeight / 2.0f);
  drawList->AddRectFilled(p0, p1, body, 12.0f * k);
  drawList->AddRect(p0, p1, accent, 12.0f * k, ImDrawFlags_None, 2.5f * k);

  const ImVec2 dial(p0.x + 0.26f * bodyWidth, centre.y + 0.08f * bodyHeight);
  drawList->AddCircleFilled(dial, 11.0f * k, accent);
  drawList->AddCircleFilled(dial, 4.5f * k, kDialCentre);

  // The three lines lie at -6, +2 and +10 times k from the centre.
  for (int j = 0; j < 3; ++j) {
    const float y = centre.y - 6.0f * k + 8.0f * static_cast<float>(j) * k;
    drawList->AddLine(ImVec2(p1.x - 30.0f * k, y), ImVec2(p1.x - 10.0f * k, y), accent, 2.0f * k);
  }

  const ImVec2 tip(centre.x + 0.34f * bodyWidth, p0.y - 34.0f * k);
  drawList->AddLine(ImVec2(centre.x + 0.16f * bodyWidth, p0.y + 2.0f * k), tip, accent, 2.5f * k);
  drawList->AddCircleFilled(tip, 3.5f * k, accent);

  // Y grows downwards, so each arc opens to the right of the tip, from about 29 degrees above the
  // horizontal to 52 below. AddPolyline leaves the path's points in place; without PathClear the
  // second arc would be joined to the first.
  for (const float radius : {10.0f * k, 20.0f * k}) {
    drawList->PathArcTo(tip, radius, -0.5f, 0.9f, 16);
    drawList->AddPolyline(drawList->_Path.Data, drawList->_Path.Size, accent, ImDrawFlags_None, 1.8f * k);
    drawList->PathClear();
  }
}

}  // namespace audioviz_detail

}  // namespace ondrix
