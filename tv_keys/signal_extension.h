// No signal, said plainly (--tv-keys): the shown player watches its loads,
// and while the shown channel's stream cannot be opened or has stopped a
// "No signal" card with the reason lies over the black, until a picture or
// sound comes; a load that has shown nothing for half a second shows a
// small "Tuning" mark (tv_keys/signal.h holds the rules).
#pragma once

#include "app/extension.h"
#include "tv_keys/signal.h"

class SignalExtension : public Extension {
 public:
  void start(Host& host) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;
  void streamComing(App& app) override;

  ondrix::SignalWatch watch;

 private:
  // Takes in what the shown player reports now.
  void follow(App& app);
};
