// The TV keys as an extension of the run (--tv-keys): the table of the TV
// habits (tv_keys/tv_keys.h) before every other key, gamepads, the typed
// number's timer and its box under the server badge, the longer hints line,
// and the glyphs its badges need.
#pragma once

#include "app/extension.h"

class TvKeysExtension : public Extension {
 public:
  void start(Host& host) override;
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void event(Host& host, const SDL_Event& event) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;
};
