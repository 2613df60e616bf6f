// The timeshift badge of --tv-keys: centred, its top edge at `top`, "PAUSED  −1:42" while the
// shown channel is paused, "BEHIND LIVE  −1:42" while it plays behind live,
// nothing at the live edge. Drawn from app.tv.timeshift only; call inside
// the overlay's frame.
#pragma once

#include "app/app.h"

void drawTimeshiftBadge(const App& app, float displayWidth, float top);
