// What tests and benchmarks read of a player's libmpv core, which the program
// itself reaches only through Player's own operations.
#pragma once

#include <mpv/client.h>

#include "player/player.h"

namespace ondrix {

class PlayerTestPeer {
 public:
  // The player's core; null before init and after shutdown.
  static mpv_handle* core(const Player& player) { return player.mpv(); }
  // Where the current load's join began (its position at the first restart);
  // < 0 before it or without the join options.
  static double joinStart(const Player& player) { return player.core_.joinStart; }
};

}  // namespace ondrix

namespace testsupport {

inline mpv_handle* coreOf(const ondrix::Player& player) { return ondrix::PlayerTestPeer::core(player); }

// The core's flag property `name`; false without a core or when unreadable.
inline bool flagOf(const ondrix::Player& player, const char* name) {
  int value = 0;
  mpv_handle* core = coreOf(player);
  return core && mpv_get_property(core, name, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
}

}  // namespace testsupport
