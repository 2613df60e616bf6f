#include "recording/recording_extension.h"

#include <imgui.h>

#include "recording/recording.h"
#include "ui/overlay.h"

namespace {

constexpr float kBadgeTextSize = 28.0f;
constexpr ImU32 kBadgeColour = 0xFF1E1ED2;  // red 210, green 30, blue 30

// "REC 0:42" on red, top centre; returns the badge's bottom edge.
float drawRecordingBadge(const Recording& recording, const OverlayPlace& place, double now) {
  ImGui::SetNextWindowPos(ImVec2(0.5f * place.width, place.topCentre), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kBadgeColour);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
  ImGui::Begin("##recording", nullptr, ondrix::kOverlayBadgeFlags);
  ImGui::PushFont(nullptr, kBadgeTextSize);
  const std::string text = ondrix::recordingBadge(now - recording.startedAt);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
  ImGui::End();
  ImGui::PopStyleColor(2);
  return bottom;
}

}  // namespace

SDL_Keycode RecordingExtension::key(Host& host, SDL_Keycode key) {
  if (key != SDLK_R && key != SDLK_MEDIA_RECORD) return key;
  handleRecordKey(host.app, recording);
  return SDLK_UNKNOWN;
}

void RecordingExtension::frame(Host& host, double) { keepRecording(host.app, recording); }

// Whatever comes below it at the top centre goes under the badge.
void RecordingExtension::overlay(Host& host, OverlayPlace& place) {
  if (!recording.core) return;
  place.topCentre = drawRecordingBadge(recording, place, host.app.clock()) + ondrix::kOverlayGap;
}
