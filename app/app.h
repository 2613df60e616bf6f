// The application state record: one instance lives in main for the whole run
// and every other part receives it by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/clock.h"
#include "app/platform.h"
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
  // The sound is off: the M key's choice, given to the shown core, never
  // read back from one.
  bool muted = false;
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

// How the overlay and the switch's toast name a channel. The described run
// shows the name alone, clipped at a list row's edge; --tv-keys turns both on.
struct ChannelLook {
  bool numbers = false;   // the server's channel number before the name
  bool ellipsis = false;  // a name too long for its place ends in an ellipsis
};

// A programme as the overlay shows it, from whichever guide gave it.
struct GuideProgramme {
  std::int64_t start = 0;  // UTC seconds since 1970; 0 where the guide gives none (a stream's event)
  std::int64_t stop = 0;   // UTC seconds since 1970; 0 where the guide gives no end
  std::string title;
  std::string description;
  bool operator==(const GuideProgramme&) const = default;
};

// A channel's programme now and the one after it.
struct ChannelGuide {
  std::optional<GuideProgramme> now;
  std::optional<GuideProgramme> next;
  bool operator==(const ChannelGuide&) const = default;
};

// What the guides say, by list index, for the overlay to show: empty, and
// nothing drawn, without one. The XMLTV guides (--epg) fill `guide`; the
// streams' own present/following, read by the taps of --fast-zap under
// --tv-keys, fill `streamGuide`, which wins where it has a programme now.
struct Guides {
  std::vector<ChannelGuide> guide;
  std::vector<ChannelGuide> streamGuide;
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
  // The channel server's host and port, held here alone: every request of
  // the run goes through this client, and the badge and the state file name
  // read it.
  Http server{kDefaultServerHost, kDefaultServerPort};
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
  // The capture options.screenshotPath asks for is done, its file written or
  // not: one per run.
  bool screenshotTaken = false;
  double startTime = 0.0;
  // Every time value above is on this clock, in seconds: SDL's tick counter in
  // the program, a clock of their own in tests.
  std::function<double()> clock = ondrix::clockSeconds;
  // The calendar time, in UTC seconds since 1970, for what the guides say:
  // the system's in the program, a time of their own in tests. Read only
  // where a guide has a programme to show.
  std::function<std::int64_t()> utcNow = ondrix::utcSeconds;
  // The environment the user's folders are found through: the process's own
  // in the program, a table of its own in tests. Read only when an extension
  // needs a folder.
  ondrix::Environment environment = ondrix::processEnvironment();
  Viewer viewer;
  ChannelEntry entry;
  ChannelLook channelLook;
  Guides guides;
  // Members are destroyed in reverse order: toast, channels, the server
  // client, the command line, the player, then the GL context and the window
  // last.
};

// How many channels the list holds, and whether `index` names one of them.
inline int channelCount(const App& app) { return static_cast<int>(app.channels.size()); }
inline bool isChannelIndex(const App& app, int index) { return index >= 0 && index < channelCount(app); }

// Replaces the current toast; it shows until the clock reaches now + seconds.
void showToast(App& app, std::string text, double seconds);

// The channel as the switch's toast names it: its name, with its server
// number before it when channelLook.numbers is on ("12  News").
std::string channelTitle(const App& app, const ClientChannel& channel);

// The channel at `index` is one of the viewer's favourites.
bool isFavourite(const App& app, int index);

// The guide of the channel at `index` as the overlay shows it: the stream's
// own where it has a programme now, else the XMLTV guides'; null when
// neither has anything for it.
const ChannelGuide* channelGuide(const App& app, int index);

// The list's rows while favourites only: the indices of the favourites in
// list order.
std::vector<int> favouriteRows(const App& app);
