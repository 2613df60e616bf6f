// An overlay that steps aside, as an extension of the run (with --tv-keys):
// the hints line and the mouse pointer go after kOverlayIdleSeconds without
// input (quiet_overlay/quiet_overlay.h) and come back at the next one; a
// toast lies above the channel list and every other window. It sees every
// key before the other extensions and takes none.
#pragma once

#include <optional>

#include "app/extension.h"

class QuietOverlayExtension : public Extension {
 public:
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void event(Host& host, const SDL_Event& event) override;
  void overlay(Host& host, OverlayPlace& place) override;

  // The last input on app.clock; none before the first frame, which counts
  // as one, so the hints show for the run's first seconds.
  std::optional<double> lastInput;
};
