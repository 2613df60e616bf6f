// The states the kill test's writer (tests/tools/state_writer.cpp) writes one
// after the other: each number gives a state of its own, of a length that
// varies with it, so a file that held a part of one or a mix of two would
// read as neither.
#pragma once

#include "remember/remember.h"

namespace testsupport {

inline ondrix::RememberedState numberedState(int n) {
  ondrix::RememberedState state;
  state.hasLast = true;
  state.lastNumber = n;
  state.lastName = "Channel " + std::to_string(n);
  state.volume = n % (ondrix::kFullVolume + 1);
  state.muted = n % 2 == 1;
  for (int i = 0; i <= n % 40; ++i) state.favourites.insert(n + i);
  state.audioTracks[n] = 1 + n % 3;
  return state;
}

// The file name the writer writes in its folder.
inline constexpr const char* kNumberedStateFile = "127.0.0.1_8090.state";

}  // namespace testsupport
