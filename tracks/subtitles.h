// Subtitles under --tv-keys: S steps through the shown stream's subtitle
// tracks and then off, and each channel keeps its choice for the run, as with
// the audio track. DVB subtitles are bitmaps that mpv draws as they come;
// teletext subtitles sit on a page of the teletext service that has to be
// named. The teletext descriptor names it, but libmpv 0.35 passes none of it
// on (FFmpeg keeps the page in the stream's codec extradata, which mpv's
// track list leaves out), so the pages that broadcasters commonly use are
// tried in turn until one shows a subtitle. Everything here runs only with
// the flag; time comes from app.clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "player/player.h"

// The look for the teletext page with a chosen teletext track's subtitles:
// one channel's at a time.
struct TeletextSearch {
  int channel = -1;           // the channel's number; -1: no search
  std::int64_t track = 0;     // mpv's id of its teletext track
  std::size_t page = 0;       // index of the page tried, in kTeletextSubtitlePages
  double since = 0.0;         // when that page was set
  bool found = false;         // a subtitle showed on it: the search is over
};

// What the tracks extension keeps of teletext for the run.
struct Teletext {
  std::map<int, int> pages;  // the page found to carry a channel's subtitles, by channel number
  TeletextSearch search;
};

namespace ondrix {

inline constexpr double kSubtitleToastSeconds = 2.5;

// The pages that teletext subtitles are most often on, in the order tried.
inline constexpr int kTeletextSubtitlePages[] = {888, 777, 150};
// How long a page is watched for a subtitle before the next is tried: a
// compromise between finding the page soon and catching a page that is sent
// only now and then. While nobody speaks every page is blank, and the search
// goes round the pages until one shows something.
inline constexpr double kTeletextPageDwell = 2.0;

// The choice S makes next among `tracks` (mpv's order): the track after the
// selected one, the first when none is selected, and off (nullopt) after the
// last. Only meaningful when tracks is not empty.
std::optional<std::size_t> nextSubtitleChoice(const std::vector<Track>& tracks);

// The toast naming the track at `index` of `tracks` for `kind` ("Audio",
// "Subtitles"): "Audio 2/3: deu", the track's title when it names no
// language, or just "Audio 2/3".
std::string trackLabel(const char* kind, const std::vector<Track>& tracks, std::size_t index);

// The toast for a choice: "Subtitles 2/3: deu" (the language, else the
// title, else just "Subtitles 2/3"), "Subtitles off" for nullopt, "No
// subtitles" when tracks is empty.
std::string subtitleLabel(const std::vector<Track>& tracks, std::optional<std::size_t> choice);

// One look at a teletext search at `now`, `shown` telling whether the page
// tried shows a subtitle: ends it on a shown one, else moves on to the next
// page (round to the first after the last) once kTeletextPageDwell has
// passed. Returns the page to set when it moved on.
std::optional<int> stepTeletextSearch(TeletextSearch& search, bool shown, double now);

}  // namespace ondrix

// S: the next subtitle choice of the shown stream, with its toast; the
// choice is kept for the current channel.
void cycleSubtitles(App& app, Teletext& teletext);

// Shows the subtitles chosen for the current channel again when a load (a
// switch back to it, a restart) has brought back mpv's own choice, and looks
// for the page of a chosen teletext track. Called from the main loop's audio
// poll once the stream has opened.
void keepSubtitleChoice(App& app, Teletext& teletext);
