// Another way in for a load than its address: a source that may hold the
// stream's newest bytes in memory (the stream taps of fast zapping). The
// pool and the shown stream ask it at every load; without one every load
// opens its address, as always.
#pragma once

#include <string>

namespace ondrix {

class Player;

class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Once for each core a player is given: makes it able to play the targets
  // memoryTarget names.
  virtual void serveOn(Player& player) = 0;
  // A target that plays the stream of `address` from what the source holds
  // and receives (for Player::playFromMemory), or "" when it holds nothing
  // of it: then the load opens the address.
  virtual std::string memoryTarget(const std::string& address) = 0;
  // The source is about to hold `address` (its connection is opening): a
  // load that can wait a moment (a standby's) waits, rather than open a
  // second connection to the same stream.
  virtual bool opening(const std::string& address) = 0;
};

}  // namespace ondrix
