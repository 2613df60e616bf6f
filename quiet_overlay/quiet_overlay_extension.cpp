#include "quiet_overlay/quiet_overlay_extension.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "quiet_overlay/quiet_overlay.h"

SDL_Keycode QuietOverlayExtension::key(Host& host, SDL_Keycode key) {
  lastInput = host.app.clock();
  return key;
}

void QuietOverlayExtension::event(Host& host, const SDL_Event& event) {
  if (ondrix::isViewerInput(event)) lastInput = host.app.clock();
}

void QuietOverlayExtension::overlay(Host& host, OverlayPlace& place) {
  if (!lastInput) lastInput = place.now;
  if (ondrix::overlayIdle(*lastInput, place.now)) {
    place.hintsHidden = true;
    // The SDL back-end hides the system pointer from the next frame on, and
    // shows it again once a frame asks for any other.
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);
  }
  // The list took the front when it opened, over a toast window made
  // earlier; the toast is the newer news, so it goes on top.
  const App& app = host.app;
  if (app.toast.empty() || app.toastUntil <= place.now) return;
  if (ImGuiWindow* toast = ImGui::FindWindowByName("##toast")) ImGui::BringWindowToDisplayFront(toast);
}
