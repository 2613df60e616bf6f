#include "tracks/tracks_extension.h"

#include "tracks/audio_tracks.h"

SDL_Keycode TracksExtension::key(Host& host, SDL_Keycode key) {
  if (!keys_) return key;
  switch (key) {
    case SDLK_A:
      cycleAudioTrack(host.app);
      return SDLK_UNKNOWN;
    case SDLK_S:
      cycleSubtitles(host.app, teletext);
      return SDLK_UNKNOWN;
    default:
      return key;
  }
}

// The track lists are read as often as the run's audio poll reads them, in
// the frame it does, and only once the stream has opened.
void TracksExtension::frame(Host& host, double) {
  App& app = host.app;
  if (app.lastAudioCheck == lastAudioCheck_) return;
  lastAudioCheck_ = app.lastAudioCheck;
  if (!app.player.fileLoaded.load()) return;
  keepAudioChoice(app);
  keepSubtitleChoice(app, teletext);
}
