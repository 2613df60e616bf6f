// Subtitles and audio tracks as an extension of the run: with --tv-keys, A
// and S choose the shown stream's audio and subtitle track
// (tracks/audio_tracks.h, tracks/subtitles.h); with --tv-keys or --remember
// the choice each channel keeps is applied again once a load has opened, at
// the run's audio poll. The teletext search is its own.
#pragma once

#include <limits>

#include "app/extension.h"
#include "tracks/subtitles.h"

class TracksExtension : public Extension {
 public:
  explicit TracksExtension(bool keys) : keys_(keys) {}

  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void frame(Host& host, double now) override;

  Teletext teletext;

 private:
  bool keys_;                    // A and S act (--tv-keys)
  double lastAudioCheck_ = -std::numeric_limits<double>::infinity();  // the last audio poll followed
};
