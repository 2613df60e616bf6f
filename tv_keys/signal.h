// What the viewer is told while the shown channel shows nothing (--tv-keys):
// a "No signal" card with the reason once its stream could not be opened or
// stopped, until a picture or sound comes; a small "Tuning" mark while a
// load has shown nothing for longer than kTuningAfterSeconds. Pure: the
// signal extension (tv_keys/signal_extension.h) feeds it what the shown
// player reports, on the program's clock.
#pragma once

#include <string>

#include "player/stream_end.h"

namespace ondrix {

// A join quicker than this (a standby taken over, a stream near its key
// frame) shows no mark at all.
inline constexpr double kTuningAfterSeconds = 0.5;

struct SignalWatch {
  bool lost = false;        // a stream ended and nothing of it showed since
  std::string lostAddress;  // that stream's address (a channel's may be empty)
  std::string reason;       // why, in a few words (streamEndReason)
  double joinSince = -1.0;  // when the shown player began its current load; < 0: none
};

// What the shown player reports of the shown channel's stream at `address`
// (nothing shown: channelShown false). A load that ended makes that stream
// lost with its reason; a picture or sound, or another channel, ends it.
void followSignal(SignalWatch& watch, bool channelShown, const std::string& address, const StreamEnd& end,
                  bool played);

enum class SignalMark { None, Tuning, NoSignal };

// What shows at `now`: the card while the shown channel's stream is lost,
// else the mark while its load (`loading`: handed to the core, not ended)
// has shown nothing for longer than kTuningAfterSeconds.
SignalMark signalMark(const SignalWatch& watch, bool channelShown, const std::string& address, bool loading,
                      bool played, double now);

}  // namespace ondrix
