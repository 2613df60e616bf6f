// The main loop's key table: what one non-repeated key press does to App,
// once every extension has had it (app/extensions.h, pressKey).
// Pure apart from two window-system calls it makes through App (fullscreen on
// app.window, mute on app.player) and the channel switch, which the caller
// passes in so the table can be driven without a server or a window.
#pragma once

#include <SDL3/SDL_keycode.h>

#include "app/app.h"

// Acts on one key press by its layout key code. Unknown keys do nothing.
void handleKey(App& app, SDL_Keycode key, const SwitchToIndex& switchTo);
