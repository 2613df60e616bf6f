// Recording as an extension of the run (with --tv-keys): R and the media
// record key start and stop a copy of the shown channel's stream
// (recording/recorder.h), each frame ends it when the channel changed or the
// copy ended, and a red badge shows top centre while it runs. The recording
// is its own.
#pragma once

#include "app/extension.h"
#include "recording/recorder.h"

class RecordingExtension : public Extension {
 public:
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;

  Recording recording;
};
