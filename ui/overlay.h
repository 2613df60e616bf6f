// The overlay drawn over the video each frame with Dear ImGui. Call between
// ImGui::NewFrame and ImGui::Render. A click on a channel row selects it and
// calls switchTo with its index; drawing itself does no I/O. Time is read
// from app.clock.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"

// A badge of the row at the top centre that the run's extensions fill
// (recording, timeshift): the overlay draws the row once all of them have
// had their turn, side by side, so no badge lies over another.
struct TopBadge {
  const char* id = "";  // its window's name, "##recording"
  std::string text;
  float textSize = 22.0f;
  ImU32 textColour = 0xFFFFFFFF;
  ImU32 background = 0xFF000000;  // with its alpha
};

// Where the overlay's own windows ended, for what the run's extensions
// (app/extension.h) draw around them.
struct OverlayPlace {
  float width = 0.0f;              // the display's
  float height = 0.0f;
  double now = 0.0;                // app.clock() for this frame
  bool listShown = false;          // and where the channel list lies then
  float listMinX = 0.0f;
  float listMinY = 0.0f;
  float listMaxX = 0.0f;
  float listMaxY = 0.0f;
  const char* hints = nullptr;     // the hints line; an extension may name more keys
  const char* moreHints = nullptr; // a second line under it, for keys the first has no room for
  bool hintsHidden = false;        // an extension may leave it out this frame
  std::vector<TopBadge> topBadges; // in the order they stand, left to right

  // Where the server badge (top right) and the now-playing panel (top left)
  // lie as drawn this frame: measured when asked, so a frame no extension
  // asks in measures nothing. 0 for a window not drawn this frame.
  float serverBadgeBottom() const;
  float serverBadgeLeft() const;
  float nowPlayingRight() const;
  float nowPlayingBottom() const;
};

namespace ondrix {
// The look the overlay's badges and rows share with the windows extensions draw.
inline constexpr ImGuiWindowFlags kOverlayBadgeFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
inline constexpr float kOverlayMargin = 24.0f;  // from the display's edges
inline constexpr float kOverlayGap = 12.0f;     // between two badges
// How wide the badges under the server badge may be (--tv-keys' number box
// and sound badge): the now-playing panel ends before them.
inline constexpr float kOverlayRightColumn = 340.0f;
inline constexpr ImU32 kOverlayRowColour = 0xFFF2CC8C;
inline constexpr float kOverlayRowTextSize = 22.0f;
}  // namespace ondrix

// Where the top row of `width` pixels starts: centred at the top, or, when
// it would reach the now-playing panel or the server badge there, centred
// below the lower of the two.
ImVec2 topRowOrigin(const OverlayPlace& place, float width);

// `extend` is called once the overlay's own windows are drawn and before
// the top row of badges and the hints line, with where they lie.
void drawOverlay(App& app, const SwitchToIndex& switchTo, const std::function<void(OverlayPlace&)>& extend = {});
