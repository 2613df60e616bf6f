// The application state record: one instance lives in main for the whole run
// and every other part receives it by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/clock.h"
#include "recording/recorder.h"
#include "app/screenshot.h"
#include "timeshift/timeshift.h"
#include "net/channels.h"
#include "net/http.h"
#include "player/player.h"

struct SDL_Window;
struct SDL_GLContextState;

// Switches to the channel at a list index: playIndex with the server client in
// the windowed run, so the key table and the overlay never do I/O themselves.
using SwitchToIndex = std::function<void(int index)>;

// The look for the teletext page with a chosen teletext track's subtitles
// (tracks/subtitles.h): one channel's at a time.
struct TeletextSearch {
  int channel = -1;           // the channel's number; -1: no search
  std::int64_t track = 0;     // mpv's id of its teletext track
  std::size_t page = 0;       // index of the page tried, in kTeletextSubtitlePages
  double since = 0.0;         // when that page was set
  bool found = false;         // a subtitle showed on it: the search is over
};

// What the TV habits of --tv-keys (tv_keys/tv_keys.h) keep for the run; without
// the flag `on` stays false and nothing else here changes.
struct TvKeys {
  bool on = false;
  std::string typed;     // digits of a channel number being typed; empty: none
  double typedAt = 0.0;  // when the last of them was typed or removed
  // The viewer's volume in percent, applied to whichever core is shown; a
  // core starts at full volume.
  int volume = ondrix::kFullVolume;
  // The audio track chosen with A for a channel, by channel number: mpv's
  // track id. Kept for the run only.
  std::map<int, std::int64_t> audioTracks;
  // The subtitle track chosen with S for a channel, by channel number: mpv's
  // track id, or kSubtitlesOff. Kept for the run only.
  std::map<int, std::int64_t> subtitleTracks;
  // The viewer's favourite channels, by channel number (favourites/favourites.h),
  // and whether Up/Down and the list keep to them.
  std::set<int> favourites;
  bool favouritesOnly = false;
  // The recording of the shown channel started with R (recording/recorder.h).
  Recording recording;
  // Paused or replaying the shown channel (timeshift/timeshift.h).
  Timeshift timeshift;
  // The teletext page found to carry a channel's subtitles, by channel number
  // (tracks/subtitles.h). Kept for the run only.
  std::map<int, int> teletextPages;
  TeletextSearch teletext;
};

// A channel whose subtitles the viewer switched off (mpv's track ids start at 1).
inline constexpr std::int64_t kSubtitlesOff = 0;

struct App {
  SDL_Window* window = nullptr;
  SDL_GLContextState* glContext = nullptr;
  ondrix::Player player;
  std::string host = kDefaultServerHost;
  int port = kDefaultServerPort;
  std::vector<ClientChannel> channels;  // online channels only, server order
  int current = -1;                     // index last switched to; -1: none yet
  int previous = -1;                    // index current held before its last change; -1: none
  int selected = 0;                     // channel list cursor
  bool showList = false;
  bool scrollToSelected = false;
  bool fullscreen = false;
  bool quit = false;
  bool online = false;  // a channel fetch has succeeded; never reset
  bool audioOnly = false;
  double lastAudioCheck = 0.0;
  bool listOpenAtStart = false;
  double lastReconnect = 0.0;
  std::string toast;
  double toastUntil = 0.0;
  std::string screenshotPath;
  double screenshotAfter = ondrix::kDefaultScreenshotAfter;
  double startTime = 0.0;
  // Every time value above is on this clock, in seconds: SDL's tick counter in
  // the program, a clock of their own in tests.
  std::function<double()> clock = ondrix::clockSeconds;
  TvKeys tv;
  // --fast-zap: the neighbouring channels wait in standby cores (fast_zap/fast_zap.h).
  bool fastZap = false;
  // --remember: what the viewer chose lasts across runs (remember/remembered.h).
  bool remember = false;
  // Members are destroyed in reverse order: screenshotPath, toast, channels,
  // host, and the player last.
};

// How many channels the list holds, and whether `index` names one of them.
inline int channelCount(const App& app) { return static_cast<int>(app.channels.size()); }
inline bool isChannelIndex(const App& app, int index) { return index >= 0 && index < channelCount(app); }

// Replaces the current toast; it shows until the clock reaches now + seconds.
void showToast(App& app, std::string text, double seconds);
