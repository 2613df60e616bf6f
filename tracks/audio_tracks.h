// The audio track of the shown stream: A steps to the next one (with
// --tv-keys), and each channel keeps its choice (app.viewer.audioTracks),
// applied again whenever a load brings back mpv's own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/app.h"

// A: the next audio track of the shown stream, with its toast; the choice is
// kept for the current channel.
void cycleAudioTrack(App& app);

// The toast for the audio track at `index` of `tracks`: "Audio 2/3: deu",
// the track's title when it names no language, or just "Audio 2/3".
std::string audioTrackLabel(const std::vector<ondrix::Track>& tracks, std::size_t index);

// Plays the audio track chosen for the current channel again when a load
// (a switch back to it, a restart) has brought back mpv's own choice. Called
// once the stream has opened.
void keepAudioChoice(App& app);
