// The options the player gives its mpv core, in the order it applies them,
// before mpv_initialize. One table for the player and for every program that
// compares itself with it (the benchmarks' bare libmpv side), so a baseline
// cannot drift from what the client really runs.
#pragma once

#include <string_view>

#include "player/cache_profiles.h"

namespace ondrix {

struct CoreOption {
  const char* name;
  const char* value;
};

inline constexpr CoreOption kCoreOptions[] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"vo", "libmpv"},
    {"hwdec", "auto-safe"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"osc", "no"},
    {"osd-level", "0"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"terminal", "no"},
    {"msg-level", "all=warn"},
    {"audio-client-name", "Ondrix"},
    {"cache", "yes"},
    // The shown profile's ahead size; its behind size is mpv's own.
    {kCacheAheadProperty, kShownAheadText.c_str()},
    // Without a working audio device mpv ends every stream that has sound with
    // an error: a radio channel would never play and the restart timer would
    // reload it for ever. The null output plays such streams silently, in
    // real time; with a working device nothing changes.
    {"audio-fallback-to-null", "yes"},
    // mpv's built-in youtube-dl hook is a script that "load-scripts" does not
    // cover: it would hand every stream address that fails to load to an
    // external program. The client plays stream addresses as they are.
    {"ytdl", "no"},
};

// Two decoding threads instead of one per processor core plus one (16 at
// most). FFmpeg's frame threads hold back about a frame each before the
// first picture of a load or a seek, and at a live stream's edge those frames
// arrive only in real time: a seek to the newest moment held (End) stood
// still for up to 16 frames, 3.2 s of a 5 fps channel, 0.64 s at 25 fps.
// Two still decode a 1080p channel many times faster than it plays.
inline constexpr CoreOption kLiveEdgeDecoding{"vd-lavc-threads", "2"};

// What fast zapping adds to every core it governs (the shown one and the
// standbys), so that a join shows the stream's first key frame as it
// arrives instead of after the probe and a cache wait, and once its picture
// moves, keeps moving:
// - the stream-info probe waits for about 20 timestamped video frames
//   (about 0.9 s of a live stream) to guess a frame rate that the
//   container's own timestamps make needless;
// - no pause for the cache while joining: at the live edge there is nothing
//   cached, and a pause there holds picture and sound for a second (or, with
//   a short cache wait, still 0.3 s). It holds for the join only
//   (kJoinSeconds): a stream that runs dry later pauses as usual, and the
//   pause refills the cache so it does not run dry again at once;
// - a sound queue of 0.4 s instead of mpv's 0.2 s. Playback starts once the
//   queue is full, so the sound starts that far ahead of the picture however
//   far behind the picture it is muxed. Sound arrives in packets that each
//   hold a few tenths of a second (0.32 s in the test channels), so a lead of
//   0.2 s ran dry a few tenths in, in most joins, and the picture, timed by
//   the sound, stood still until the queue was full again. The picture shows
//   before (the first key frame, held); it starts moving that much later;
// - two decoding threads (kLiveEdgeDecoding): with five cores at once
//   16 threads each held each other up on a busy machine until a joined
//   stream, with next to nothing cached at the live edge, ran dry and paused
//   for a second; two hold back one frame, not 16, before the first picture.
inline constexpr CoreOption kJoinOptions[] = {
    {"demuxer-lavf-o", "fpsprobesize=0"},
    {"cache-pause", "no"},
    {"audio-buffer", "0.4"},
    kLiveEdgeDecoding,
};

// Playback that has run this long since a load's first picture or sound has
// joined its stream.
inline constexpr double kJoinSeconds = 3.0;

// mpv's own "cache-pause" (libmpv 0.35), which the join options change.
inline constexpr const char* kMpvDefaultCachePause = "yes";

// The value the table gives `name`; null for an option it leaves at mpv's
// default. Code that sets an option again later takes its value from here.
constexpr const char* coreOptionValue(std::string_view name) {
  for (const CoreOption& option : kCoreOptions)
    if (name == option.name) return option.value;
  return nullptr;
}

}  // namespace ondrix
