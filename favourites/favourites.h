// Favourite channels (--tv-keys): one key marks or unmarks the shown channel,
// another keeps Up/Down and the list to the favourites, as a TV's favourites
// mode does. Favourites are channel numbers in app.viewer.favourites; they last
// for the run, and across runs with --remember (remember/remembered.h). Pure
// rules over App; switches go through the caller's switchTo.
#pragma once

#include <SDL3/SDL_keycode.h>

#include <vector>

#include "app/app.h"

namespace ondrix {

inline constexpr SDL_Keycode kFavouriteKey = SDLK_H;       // marks or unmarks the shown channel
inline constexpr SDL_Keycode kFavouritesOnlyKey = SDLK_O;  // all channels / favourites only

}  // namespace ondrix


// Marks the shown channel as a favourite, or unmarks it, with a toast.
// Nothing without a shown channel.
void toggleFavourite(App& app);

// Between all channels and favourites only, with a toast; with no favourite
// in the list it stays on all channels and the toast says so.
void toggleFavouritesOnly(App& app);

// Up/Down (step -1 or +1) while favourites only: with the list shown the
// cursor moves to the next favourite that way, else the next favourite plays
// (wrapping round, as Up and Down do). False, with nothing done, for a step
// of 0 or an empty list, which the key table then handles.
bool stepFavourites(App& app, int step, const SwitchToIndex& switchTo);

// The step of a key that stands for Up (-1) or Down (+1) under --tv-keys; 0
// for any other key.
int favouritesStep(SDL_Keycode key);

