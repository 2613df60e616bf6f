// How a stream's load ended by itself, as libmpv reported it, and the few
// words a viewer is told about it ("not found", "refused"). Pure: the player
// (player/player.h) fills the record from the core's events; the rule reads
// only it and the address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrix {

// The most of mpv's messages about one load that a record keeps: the reason
// comes within the first few.
inline constexpr std::size_t kStreamEndLogLines = 8;

struct StreamEnd {
  bool ended = false;    // the current load ended by itself (not stopped or replaced)
  bool error = false;    // it ended in an error (else: the stream's end)
  int errorCode = 0;     // mpv's error code then (MPV_ERROR_*)
  // mpv's warnings and errors ("PREFIX: TEXT") since the load began, from a
  // player that watches its loads (Player::watchLoads); else empty.
  std::vector<std::string> log;
};

// The reason a viewer is told why `address` shows nothing, for a load that
// ended: "no address", "bad address", "unknown host", "refused",
// "no answer", "not found", "not allowed", "server error",
// "HTTP error N", "not a stream we can play", "the stream stopped" or
// "cannot be opened". `played` says the load had shown a picture or played
// sound before it ended. HTTP statuses and connection failures come from the
// log; without it such a load is "cannot be opened".
std::string streamEndReason(std::string_view address, const StreamEnd& end, bool played);

}  // namespace ondrix
