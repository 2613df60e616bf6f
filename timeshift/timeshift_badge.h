// The timeshift badge of --tv-keys: centred, its top edge at `top`, "PAUSED  −1:42" while the
// shown channel is paused, "BEHIND LIVE  −1:42" while it plays behind live,
// nothing at the live edge. Drawn from the timeshift state only; call inside
// the overlay's frame.
#pragma once

#include "timeshift/timeshift.h"

void drawTimeshiftBadge(const Timeshift& state, float displayWidth, float top);
