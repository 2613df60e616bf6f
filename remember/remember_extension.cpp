#include "remember/remember_extension.h"

#include "app/platform.h"

// Before the first load, so its first sound has the volume and mute kept.
// Read before the window: the list may come before it too (fast zapping's
// taps), and the channel to start on is then asked for.
void RememberExtension::beforeWindow(Host& host) {
  remembered = std::make_unique<RememberedServer>(ondrix::stateFolder(host.app.environment), host.app);
  remembered->read(host.app);
}

void RememberExtension::start(Host& host) { remembered->applySound(host.app); }

int RememberExtension::firstChannel(const App& app) const { return remembered->startIndex(app); }

void RememberExtension::started(Host& host) { remembered->showStartToast(host.app); }

void RememberExtension::frame(Host& host, double now) { remembered->keep(host.app, now); }

void RememberExtension::shutdown(Host& host) { remembered->flush(host.app); }
