// When the main loop's periodic work is due. Pure tests on App and a clock
// value, so the intervals can be checked without a window or a server.
#pragma once

#include "player/player.h"

struct App;

namespace ondrix {

// More than the poll interval has passed since the last audio-only poll.
bool audioPollDue(const App& app, double now);

// The server has never answered and the current toast has expired.
bool refetchDue(const App& app, double now);

// A channel is current, its stream is not playing, and the last restart is
// more than the restart interval ago.
bool streamRestartDue(const App& app, bool playing, double now);

// A screenshot was asked for, is not taken yet, and its delay since the loop
// started has passed.
bool screenshotDue(const App& app, double now);

}  // namespace ondrix
