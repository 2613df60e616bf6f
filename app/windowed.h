// The windowed run: start-up, main loop and shutdown on the one App record.
// Everything runs on the calling thread, which owns the GL context from
// start-up to shutdown. runWindowed is the whole run; the three steps below
// are its parts, for tools that drive the loop themselves.
#pragma once

#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_stdinc.h>

#include <functional>

#include <memory>
#include <string>

#include "app/app.h"
#include "app/default_framebuffer.h"
#include "app/extension.h"
#include "app/shown_stream.h"

// Opens the window, plays, and returns the exit status (0 normally, 1 when a
// start-up step failed). serverUrl is the address exactly as given. The
// extensions app.options turns on (app/extensions.h) join it at its moments.
int runWindowed(App& app, const std::string& serverUrl);

// What the windowed run keeps beside App from start-up to shutdown.
struct WindowedRun {
  explicit WindowedRun(App& runApp);
  WindowedRun(const WindowedRun&) = delete;  // switchTo refers to this one
  WindowedRun& operator=(const WindowedRun&) = delete;

  App& app;
  ShownStream shown;       // every load of app.player goes through it
  SwitchToIndex switchTo;  // playIndex through app.server and shown, for the keys and the overlay
  std::function<void(SDL_Keycode)> press;  // pressKey down the extensions, for the keys they make
  Extensions extensions;   // from app.options, at start-up unless built before; in the order of their moments
  Host host;               // what the extensions' moments reach
  std::string error;  // the player's messages: start-up failures, stream restarts
  ondrix::DefaultFramebuffer defaultFramebuffer;  // bound again before the overlay
};

// One key press as the main loop takes it: the extensions, then the key table.
void pressKey(WindowedRun& run, SDL_Keycode key);

// Start-up up to the first loop iteration. False after a failing step printed
// its line ("SDL: ", "window: ", "GL: ", "player: "); nothing is released then.
bool startWindowed(WindowedRun& run, const std::string& serverUrl);

// One main-loop iteration: events, player events, timers, video, overlay,
// screenshot, buffer swap. Sets app.quit when the run should end.
void runFrame(WindowedRun& run);

// Releases the player, the overlay library, the GL context, the window and SDL.
void shutDownWindowed(WindowedRun& run);
