// The one clock of the program: SDL's millisecond tick counter in seconds.
#pragma once

namespace ondrix {

// Seconds since SDL's tick counter started; every time value in App is on it.
double clockSeconds();

}  // namespace ondrix
