#include "timeshift/timeshift_badge.h"

#include <string>

#include <imgui.h>

namespace {

constexpr float kPausedSize = 32.0f;  // the toast's size: paused is the one thing to notice
constexpr float kBehindSize = 22.0f;  // a small reminder while the picture moves
constexpr ImU32 kPausedColour = 0xFFFFFFFF;
constexpr ImU32 kBehindColour = 0xFF4CB4F2;  // amber: not live
constexpr float kBackgroundAlpha = 0.7f;

}  // namespace

std::optional<TopBadge> timeshiftBadge(const Timeshift& state) {
  std::string text = timeshiftBadgeText(state);
  if (text.empty()) return std::nullopt;
  const bool paused = state.paused;
  ImVec4 background = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  background.w = kBackgroundAlpha;
  return TopBadge{"##timeshift", std::move(text), paused ? kPausedSize : kBehindSize,
                  paused ? kPausedColour : kBehindColour, ImGui::ColorConvertFloat4ToU32(background)};
}
