// The timeshift badge of --tv-keys, for the row at the top centre:
// "PAUSED  −1:42" while the shown channel is paused, "BEHIND LIVE  −1:42"
// while it plays behind live, none at the live edge. Made from the timeshift
// state only; call inside the overlay's frame (it reads the style).
#pragma once

#include <optional>

#include "timeshift/timeshift.h"
#include "ui/overlay.h"

std::optional<TopBadge> timeshiftBadge(const Timeshift& state);
