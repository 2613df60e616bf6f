// The one seam between the described run and its extensions (--fast-zap,
// --tv-keys, --remember). Each extension is one Extension in a folder of its
// own; the windowed run builds the list once from the command line
// (app/extensions.h) and calls every one at a few moments of its own, in list
// order. Every moment does nothing unless an extension overrides it, so an
// empty list leaves the described run as it is. Main thread only.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "app/app.h"
#include "player/core_options.h"
#include "ui/overlay.h"

class ShownStream;

// What the moments reach of the run: the App record, the one way a stream
// reaches the shown player, the switch, and the whole key path (every
// extension's key moment, then the key table) for keys an extension makes.
struct Host {
  App& app;
  ShownStream& shown;
  const SwitchToIndex& switchTo;
  const std::function<void(SDL_Keycode)>& press;
};

class Extension {
 public:
  virtual ~Extension() = default;

  // Options every core of the shown player loads with, asked once before the
  // player starts.
  virtual std::span<const ondrix::CoreOption> coreOptions() const { return {}; }
  // Start-up, before the window opens: only the command line is read.
  virtual void beforeWindow(Host&) {}
  // True when the extension opens streams while the window, GL and the
  // player start (fast zapping's taps): the list is then fetched before the
  // window, the same fetch made earlier, and listBeforeWindow follows.
  virtual bool wantsListBeforeWindow(const App&) const { return false; }
  // That list has arrived; `first` is the index the run will start on.
  virtual void listBeforeWindow(Host&, int /*first*/) {}
  // Start-up: the player has its core and the overlay its fonts; before the
  // first fetch and load.
  virtual void start(Host&) {}
  // The list index to start on, or -1 to leave it to the others (the first
  // channel when none names one).
  virtual int firstChannel(const App&) const { return -1; }
  // After the first switch, whose toast would hide one of an extension's.
  virtual void started(Host&) {}

  // Each frame, before its events are read.
  virtual void beforeEvents(Host&) {}
  // A key press: returns SDLK_UNKNOWN once acted on, else the key for the
  // next extension and then the key table (possibly the key it stands for).
  virtual SDL_Keycode key(Host&, SDL_Keycode key) { return key; }
  // Any event that is neither a key press nor the window's close.
  virtual void event(Host&, const SDL_Event&) {}
  // Each frame, with the timers, before the video is drawn.
  virtual void frame(Host&, double) {}
  // The overlay's frame, once its own windows are drawn.
  virtual void overlay(Host&, OverlayPlace&) {}

  // The shown stream is about to give way to another channel's.
  virtual void streamLeaving(App&) {}
  // A core is about to show a stream: before its load, or once taken over.
  virtual void streamComing(App&) {}

  // Shutdown, while the player and the GL context are still there.
  virtual void shutdown(Host&) {}
};

using Extensions = std::vector<std::unique_ptr<Extension>>;
