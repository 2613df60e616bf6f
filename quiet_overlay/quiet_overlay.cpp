/*
 * Two stateless checks: the seconds since the last input, and which events restart that count.
 */
#include "quiet_overlay/quiet_overlay.h"

namespace ondrix {

// The limit itself counts as idle: input at 10.0 gives false at 14.9, true at 15.0.
bool overlayIdle(double lastInput, double now) { return now - lastInput >= kOverlayIdleSeconds; }

bool isViewerInput(const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      return true;
    // Key and button releases land here too, so letting go does not restart the wait.
    default:
      return false;
  }
}

}  // namespace ondrix
