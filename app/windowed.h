// The windowed run: start-up, main loop and shutdown on the one App record.
// Everything runs on the calling thread, which owns the GL context from
// start-up to shutdown. runWindowed is the whole run; the three steps below
// are its parts, for tools that drive the loop themselves.
#pragma once

#include <SDL3/SDL_stdinc.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "fast_zap/fast_zap.h"
#include "fast_zap/list_preview.h"
#include "remember/remembered.h"
#include "app/shown_stream.h"
#include "net/http.h"
#include "player/standby_pool.h"

// Opens the window, plays, and returns the exit status (0 normally, 1 when a
// start-up step failed). serverUrl is the address exactly as given. With
// app.fastZap the neighbouring channels wait in standby cores (fast_zap/fast_zap.h).
int runWindowed(App& app, const std::string& serverUrl);

// What the windowed run keeps beside App from start-up to shutdown.
struct WindowedRun {
  explicit WindowedRun(App& runApp);
  WindowedRun(const WindowedRun&) = delete;  // switchTo refers to this one
  WindowedRun& operator=(const WindowedRun&) = delete;

  App& app;
  Http http;               // the one server client, built from app.host and app.port
  ShownStream shown;       // every load of app.player goes through it
  SwitchToIndex switchTo;  // playIndex through http and shown, for the keys and the overlay
  std::unique_ptr<ondrix::StandbyPool> standbys;  // with app.fastZap, from start-up to shutdown
  ondrix::PreviewTarget preview;                  // with app.fastZap, made once the list shows
  CursorDwell cursorDwell;                        // with app.fastZap: where the list's cursor rests
  std::unique_ptr<RememberedServer> remembered;   // with app.remember, from start-up to shutdown
  std::string error;  // the player's messages: start-up failures, stream restarts
  SDL_FunctionPointer bindFramebuffer = nullptr;  // glBindFramebuffer, looked up on the first frame
  bool bindFramebufferLookedUp = false;
};

// Start-up up to the first loop iteration. False after a failing step printed
// its line ("SDL: ", "window: ", "GL: ", "player: "); nothing is released then.
bool startWindowed(WindowedRun& run, const std::string& serverUrl);

// One main-loop iteration: events, player events, timers, video, overlay,
// screenshot, buffer swap. Sets app.quit when the run should end.
void runFrame(WindowedRun& run);

// Releases the player, the overlay library, the GL context, the window and SDL.
void shutDownWindowed(WindowedRun& run);
