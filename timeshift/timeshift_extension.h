// Timeshift as an extension of the run (with --tv-keys): P and the media
// keys pause and resume, Left/Right replay, End goes back to live, on the
// shown channel (timeshift/timeshift.h); the badge top centre tells how far
// behind live the picture is. Its state is its own. Its cores decode with
// few threads, so that End's seek to the live edge moves at once.
#pragma once

#include "app/extension.h"
#include "timeshift/timeshift.h"

class TimeshiftExtension : public Extension {
 public:
  std::span<const ondrix::CoreOption> coreOptions() const override;
  void beforeEvents(Host& host) override;
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;
  void streamLeaving(App& app) override;
  void streamComing(App& app) override;

  Timeshift state;
};
