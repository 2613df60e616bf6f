// The picture a window is about to present, read from the back buffer inside
// the buffer swap: programs linked with -Wl,--wrap=SDL_GL_SwapWindow (see
// bench/CMakeLists.txt) have every swap, the client's and a bare player's
// alike, pass through swap_watch.cpp first. A read costs a GL round trip, so
// it happens only while armed. Main thread only, with the window's context
// current, as every swap is.
#pragma once

#include "support/colours.h"

namespace bench {

// Reads the centre pixel at every following swap (armed) or at none.
void watchSwaps(bool armed);

// The centre of the frame presented by the last watched swap, and how many
// swaps were watched.
testsupport::Rgb lastSwappedCentre();
// The red of the pixel at (64, 360) from the top-left of the same frame: the
// middle of the box whose grey changes every frame in the live-tick media
// (tests/make-media), so two swaps that differ there showed two frames.
int lastSwappedTicker();
long watchedSwaps();
// When the last watched swap returned (testsupport::monotonicSeconds()): the
// intervals between two are the frame times the viewer saw.
double lastSwapReturned();

}  // namespace bench
