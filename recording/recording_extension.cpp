#include "recording/recording_extension.h"

#include <imgui.h>

#include "recording/recording.h"
#include "ui/overlay.h"

namespace {

constexpr float kBadgeTextSize = 28.0f;
constexpr ImU32 kBadgeColour = 0xFF1E1ED2;  // red 210, green 30, blue 30

}  // namespace

SDL_Keycode RecordingExtension::key(Host& host, SDL_Keycode key) {
  if (key != SDLK_R && key != SDLK_MEDIA_RECORD) return key;
  handleRecordKey(host.app, recording);
  return SDLK_UNKNOWN;
}

void RecordingExtension::frame(Host& host, double) { keepRecording(host.app, recording); }

// "REC 0:42" in white on red, in the row at the top centre.
void RecordingExtension::overlay(Host& host, OverlayPlace& place) {
  if (!recording.core) return;
  place.topBadges.push_back({"##recording", ondrix::recordingBadge(host.app.clock() - recording.startedAt),
                             kBadgeTextSize, IM_COL32_WHITE, kBadgeColour});
}
