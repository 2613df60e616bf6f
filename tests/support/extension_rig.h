// The extensions app.options turns on, without a window: keys go down the
// same path as in the windowed run (app/extensions.h, pressKey), gamepad
// buttons through the extensions' event moment, the overlay with their parts,
// so key-table and overlay tests drive the extensions as a run does.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include "app/app.h"
#include "app/extensions.h"
#include "app/shown_stream.h"
#include "ui/overlay.h"

namespace testsupport {

class ExtensionRig {
 public:
  // Builds the list from app.options as they are now.
  explicit ExtensionRig(App& runApp) : app(runApp), shown(runApp), extensions(makeExtensions(runApp.options)) {
    shown.setExtensions(&extensions);
  }
  ExtensionRig(const ExtensionRig&) = delete;
  ExtensionRig& operator=(const ExtensionRig&) = delete;

  void press(SDL_Keycode key, const SwitchToIndex& switchTo) {
    const std::function<void(SDL_Keycode)> again = [&](SDL_Keycode next) { press(next, switchTo); };
    Host host{app, shown, switchTo, again};
    pressKey(extensions, host, key);
  }

  void pressButton(SDL_GamepadButton button, const SwitchToIndex& switchTo) {
    const std::function<void(SDL_Keycode)> again = [&](SDL_Keycode next) { press(next, switchTo); };
    Host host{app, shown, switchTo, again};
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    event.gbutton.button = static_cast<Uint8>(button);
    for (const auto& extension : extensions) extension->event(host, event);
  }

  // The start-up and frame moments, as the windowed run calls them.
  void start(const SwitchToIndex& switchTo) {
    const std::function<void(SDL_Keycode)> again = [&](SDL_Keycode next) { press(next, switchTo); };
    Host host{app, shown, switchTo, again};
    for (const auto& extension : extensions) extension->start(host);
  }
  void frame(const SwitchToIndex& switchTo) {
    const std::function<void(SDL_Keycode)> again = [&](SDL_Keycode next) { press(next, switchTo); };
    Host host{app, shown, switchTo, again};
    for (const auto& extension : extensions) extension->frame(host, app.clock());
  }

  // The overlay as the windowed run draws it, with every extension's part.
  void drawOverlay(const SwitchToIndex& switchTo) {
    const std::function<void(SDL_Keycode)> again = [&](SDL_Keycode next) { press(next, switchTo); };
    Host host{app, shown, switchTo, again};
    ::drawOverlay(app, switchTo, [&](OverlayPlace& place) {
      for (const auto& extension : extensions) extension->overlay(host, place);
    });
  }

  App& app;
  ShownStream shown;
  Extensions extensions;
};

}  // namespace testsupport
