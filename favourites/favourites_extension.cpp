/*
 * While only favourites are shown, a step is tried before the two toggle keys; a handled key
 * becomes SDLK_UNKNOWN, and others are returned unchanged.
 */
#include "favourites/favourites_extension.h"

#include "favourites/favourites.h"

SDL_Keycode FavouritesExtension::key(Host& host, SDL_Keycode key) {
  App& app = host.app;
  if (app.viewer.favouritesOnly && stepFavourites(app, favouritesStep(key), host.switchTo)) return SDLK_UNKNOWN;
  switch (key) {
    case ondrix::kFavouriteKey:
      toggleFavourite(app);
      return SDLK_UNKNOWN;
    case ondrix::kFavouritesOnlyKey:
      toggleFavouritesOnly(app);
      return SDLK_UNKNOWN;
    default:
      return key;
  }
}
