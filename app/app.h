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

#include "app/cli.h"
#include "app/clock.h"
#include "app/window_handles.h"
#include "net/channels.h"
#include "net/http.h"
#include "player/player.h"

// Switches to the channel at a list index: playIndex with the server client in
// the windowed run, so the key table and the overlay never do I/O themselves.
using SwitchToIndex = std::function<void(int index)>;

// What the viewer chose, applied to whichever core is shown and kept by
// --remember across runs; the extensions that change it are --tv-keys'.
struct Viewer {
  // The volume in percent; a core starts at full volume.
  int volume = ondrix::kFullVolume;
  // The audio track chosen for a channel, by channel number: mpv's track id.
  std::map<int, std::int64_t> audioTracks;
  // The subtitle track chosen for a channel, by channel number: mpv's track
  // id, or kSubtitlesOff.
  std::map<int, std::int64_t> subtitleTracks;
  // The favourite channels, by channel number (favourites/favourites.h), and
  // whether Up/Down and the list keep to them.
  std::set<int> favourites;
  bool favouritesOnly = false;
};

// A channel number being typed on the digits (tv_keys/tv_keys.h); fast
// zapping reads it too, to open that channel ahead.
struct ChannelEntry {
  std::string typed;     // its digits; empty: none
  double typedAt = 0.0;  // when the last of them was typed or removed
};

// A channel whose subtitles the viewer switched off (mpv's track ids start at 1).
inline constexpr std::int64_t kSubtitlesOff = 0;

struct App {
  // Destroyed after the player (members go in reverse order): its render
  // context is freed while the GL context lives.
  ondrix::OwnedWindow window;
  ondrix::OwnedGlContext glContext;
  ondrix::Player player;
  CommandLine options;  // the whole command line, as read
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
  // The shown channel's stream could not be opened or stopped, and nothing of
  // it has shown since (found with --tv-keys): the panel does not say ONLINE.
  bool signalLost = false;
  double lastAudioCheck = 0.0;
  double lastReconnect = 0.0;
  std::string toast;
  double toastUntil = 0.0;
  std::string screenshotPath;
  double screenshotAfter = ondrix::kDefaultScreenshotAfter;
  double startTime = 0.0;
  // Every time value above is on this clock, in seconds: SDL's tick counter in
  // the program, a clock of their own in tests.
  std::function<double()> clock = ondrix::clockSeconds;
  Viewer viewer;
  ChannelEntry entry;
  // Members are destroyed in reverse order: screenshotPath, toast, channels,
  // host, the player, then the GL context and the window last.
};

// How many channels the list holds, and whether `index` names one of them.
inline int channelCount(const App& app) { return static_cast<int>(app.channels.size()); }
inline bool isChannelIndex(const App& app, int index) { return index >= 0 && index < channelCount(app); }

// Replaces the current toast; it shows until the clock reaches now + seconds.
void showToast(App& app, std::string text, double seconds);

// The channel at `index` is one of the viewer's favourites.
bool isFavourite(const App& app, int index);

// The list's rows while favourites only: the indices of the favourites in
// list order.
std::vector<int> favouriteRows(const App& app);
