// Placeholder until the window, player and overlay start-up lands: the
// windowed run is not available yet and ends with the start-up failure status.
#include "app/windowed.h"

int runWindowed(App&, const std::string&) { return 1; }
