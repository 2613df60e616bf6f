// Favourites as an extension of the run (with --tv-keys): H marks or unmarks
// the shown channel, O keeps Up/Down and the list to the favourites
// (favourites/favourites.h). The favourites themselves are the viewer's
// (app.viewer), which --remember keeps across runs.
#pragma once

#include "app/extension.h"

class FavouritesExtension : public Extension {
 public:
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
};
