/*
 * Converts SDL's millisecond ticks to seconds, keeping the fraction.
 */
#include "app/clock.h"

#include <SDL3/SDL_timer.h>

namespace ondrix {

double clockSeconds() { return static_cast<double>(SDL_GetTicks()) / 1000.0; }

}  // namespace ondrix
