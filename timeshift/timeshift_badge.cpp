#include "timeshift/timeshift_badge.h"

#include <string>

#include <imgui.h>

#include "timeshift/timeshift.h"

namespace {

constexpr ImGuiWindowFlags kBadgeFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus |
    ImGuiWindowFlags_NoInputs;
constexpr float kPausedSize = 32.0f;  // the toast's size: paused is the one thing to notice
constexpr float kBehindSize = 22.0f;  // a small reminder while the picture moves
constexpr ImU32 kPausedColour = 0xFFFFFFFF;
constexpr ImU32 kBehindColour = 0xFF4CB4F2;  // amber: not live

}  // namespace

void drawTimeshiftBadge(const Timeshift& state, float displayWidth, float top) {
  const std::string text = timeshiftBadgeText(state);
  if (text.empty()) return;
  const bool paused = state.paused;
  ImGui::SetNextWindowPos(ImVec2(0.5f * displayWidth, top), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.7f);
  ImGui::Begin("##timeshift", nullptr, kBadgeFlags);
  ImGui::PushFont(nullptr, paused ? kPausedSize : kBehindSize);
  ImGui::PushStyleColor(ImGuiCol_Text, paused ? kPausedColour : kBehindColour);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::End();
}
