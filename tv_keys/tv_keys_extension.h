// The TV keys as an extension of the run (--tv-keys): the table of the TV
// habits (tv_keys/tv_keys.h) before every other key, gamepads, the typed
// number's timer and its box under the server badge, the sound badge (the
// level while the volume changes, a lasting mark while muted), channel
// numbers and shortened names in the overlay, the longer hints line, and the
// glyphs its badges need.
#pragma once

#include "app/extension.h"

class TvKeysExtension : public Extension {
 public:
  void start(Host& host) override;
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void event(Host& host, const SDL_Event& event) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;

 private:
  double levelUntil_ = 0.0;  // the volume level shows while the clock is below this
};
