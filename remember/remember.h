// What --remember keeps for one channel server between runs, and its file:
// a small line-based text a person can read. Pure functions over values and
// text; no file access, no clock, no SDL or mpv (the fuzz build compiles it
// alone). The file layer is remember/state_file.h, the run's part remember/remembered.h.
//
//   ondrix-client-state 1
//   last 3 News\x09Desk       the channel watched last: number, then name
//   volume 80                 percent, 0 to 100
//   mute 0                    0 or 1
//   audio 3 2                 channel number, mpv's audio track id (>= 1)
//   subtitles 3 0             channel number, mpv's subtitle id (0: off)
//   favourite 3               channel number
//   end
//
// Every line ends in a line feed and the last one is "end", so a file cut
// anywhere does not read. Names escape "\", bytes below 0x20 and 0x7f as \xHH.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/channels.h"
#include "player/player.h"

namespace ondrix {

inline constexpr int kStateVersion = 1;

struct RememberedState {
  bool hasLast = false;  // a channel was watched; lastNumber and lastName hold it
  int lastNumber = 0;
  std::string lastName;
  int volume = kFullVolume;
  bool muted = false;
  std::map<int, std::int64_t> audioTracks;     // channel number -> mpv track id
  std::map<int, std::int64_t> subtitleTracks;  // channel number -> mpv sid, or 0 for off
  std::set<int> favourites;                    // channel numbers

  bool operator==(const RememberedState&) const = default;
};

enum class StateRead {
  Read,            // the state was filled from the text
  Corrupt,         // cut short, a line that does not parse, a bad or repeated value
  UnknownVersion,  // a well-formed first line naming another version
};

// The text of the state, as writeState makes it; readState of it gives it back.
std::string writeState(const RememberedState& state);

// Fills `state` from `text`; leaves it alone unless the result is Read.
StateRead readState(std::string_view text, RememberedState& state);

// The state file's name for a server: host and port with every byte but
// letters, digits, "-" and a "." that does not start the name escaped as
// %HH, so no outside host can make a path separator, ".." or a hidden file;
// a long host is cut and given a hash of the whole, so the name stays short.
std::string stateFileName(std::string_view host, int port);

// The list index of the channel watched last: the one with its number and
// name; else the first with its name (the server renumbered it); else the
// one with its number (renamed); -1 when none or nothing was watched.
int rememberedIndex(const std::vector<ClientChannel>& channels, const RememberedState& state);

}  // namespace ondrix
