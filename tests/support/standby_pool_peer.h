// What tests and benchmarks ask of the standby pool about its standbys; the
// program only follows, ticks, draws and takes over.
#pragma once

#include <string>
#include <vector>

#include "player/standby_pool.h"
#include "support/player_peer.h"

namespace ondrix {

class StandbyPoolTestPeer {
 public:
  // What a switch to `address` would find now: no standby worth taking over,
  // one still opening, or a ready one.
  enum class Held { None, Opening, Ready };

  static Held held(const StandbyPool& pool, const std::string& address, double now) {
    for (const auto& standby : pool.standbys_) {
      if (standby->address.empty() || standby->address != address) continue;
      if (!standbyWorthTakingOver(standby->progress, now)) return Held::None;
      return standbyReady(standby->progress, now) ? Held::Ready : Held::Opening;
    }
    return Held::None;
  }

  static bool ready(const StandbyPool& pool, const std::string& address, double now) {
    return held(pool, address, now) == Held::Ready;
  }

  // The standby holding `address` has drawn a picture of its stream.
  static bool drewPicture(const StandbyPool& pool, const std::string& address) {
    for (const auto& standby : pool.standbys_)
      if (!standby->address.empty() && standby->address == address) return standby->progress.pictureDrawn;
    return false;
  }

  // The player of the standby holding `address`; null when none holds it.
  static const Player* player(const StandbyPool& pool, const std::string& address) {
    for (const auto& standby : pool.standbys_)
      if (!standby->address.empty() && standby->address == address) return &standby->player;
    return nullptr;
  }

  // Every standby's player, in slot order.
  static std::vector<const Player*> players(const StandbyPool& pool) {
    std::vector<const Player*> players;
    for (const auto& standby : pool.standbys_) players.push_back(&standby->player);
    return players;
  }

  // The sound output the pool has learnt; "" before.
  static std::string soundOutput(const StandbyPool& pool) { return pool.soundOutput_; }

  // True when every standby core is muted, what a standby must always be.
  static bool silent(const StandbyPool& pool) {
    for (const auto& standby : pool.standbys_)
      if (testsupport::coreOf(standby->player) && !testsupport::flagOf(standby->player, "mute")) return false;
    return true;
  }
};

}  // namespace ondrix
