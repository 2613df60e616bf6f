/*
 * Steps the shown channel through its audio tracks and puts its earlier pick back after a load.
 * Both functions fetch a fresh track list from the player and meet in app.viewer.audioTracks,
 * which a key press writes and keepAudioChoice only reads.
 */
#include "tracks/audio_tracks.h"

#include <algorithm>

#include "tracks/subtitles.h"

namespace {

constexpr double kAudioToastSeconds = 2.5;

}  // namespace

void cycleAudioTrack(App& app) {
  if (!isChannelIndex(app, app.current)) return;
  const std::vector<ondrix::Track> tracks = app.player.audioTracks();
  if (tracks.size() < 2) {
    showToast(app, tracks.empty() ? "No audio track" : "Only one audio track", kAudioToastSeconds);
    return;
  }
  // With three tracks and the last one selected, (2 + 1) % 3 gives 0, so the step wraps round
  // without an off state.
  const auto selected = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.selected; });
  // With none selected (sound switched off) the first track comes next.
  const std::size_t next =
      selected == tracks.end() ? 0 : (static_cast<std::size_t>(selected - tracks.begin()) + 1) % tracks.size();
  // A refused selection returns here, so neither the kept choice nor the toast names it.
  if (!app.player.selectAudioTrack(tracks[next].id)) return;
  app.viewer.audioTracks[app.channels[static_cast<std::size_t>(app.current)].number] = tracks[next].id;
  showToast(app, audioTrackLabel(tracks, next), kAudioToastSeconds);
}

std::string audioTrackLabel(const std::vector<ondrix::Track>& tracks, std::size_t index) {
  return ondrix::trackLabel("Audio", tracks, index);
}

void keepAudioChoice(App& app) {
  if (!isChannelIndex(app, app.current)) return;
  const auto choice = app.viewer.audioTracks.find(app.channels[static_cast<std::size_t>(app.current)].number);
  if (choice == app.viewer.audioTracks.end()) return;
  const std::vector<ondrix::Track> tracks = app.player.audioTracks();
  // The lookup goes by id, so a reordered list still finds the track.
  const ondrix::Track* chosen = ondrix::trackWithId(tracks, choice->second);
  // A stream that no longer carries the track keeps what mpv chose.
  if (!chosen || chosen->selected) return;
  app.player.selectAudioTrack(chosen->id);
}
