// The rules of an overlay that steps aside (--tv-keys): the hints line and
// the mouse pointer go after a few seconds without input and come back at
// the next key, button or move. Pure: the clock and the events are the
// caller's (quiet_overlay/quiet_overlay_extension.h).
#pragma once

#include <SDL3/SDL_events.h>

namespace ondrix {

// How long the viewer leaves keys and mouse alone before the hints line and
// the pointer go.
inline constexpr double kOverlayIdleSeconds = 5.0;

// The last input was at `lastInput`: the hints line and the pointer are gone at `now`.
bool overlayIdle(double lastInput, double now);

// What the viewer does: a key (repeats too), a mouse move, button or wheel,
// a gamepad button. Not a gamepad's axes, which drift, nor the window's own events.
bool isViewerInput(const SDL_Event& event);

}  // namespace ondrix
