// The windowed run: start-up, main loop and shutdown on the one App record.
#pragma once

#include <string>

struct App;

// Opens the window, plays, and returns the exit status (0 normally, 1 when a
// start-up step failed). serverUrl is the address exactly as given.
int runWindowed(App& app, const std::string& serverUrl);
