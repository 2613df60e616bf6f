/*
 * Ties a loss to the address it happened on and ranks it above a slow load; signalMark only reads
 * what followSignal last stored in the watch.
 */
#include "tv_keys/signal.h"

namespace ondrix {

void followSignal(SignalWatch& watch, bool channelShown, const std::string& address, const StreamEnd& end,
                  bool played) {
  if (!channelShown || watch.lostAddress != address) watch.lost = false;
  if (!channelShown) return;
  if (end.ended) {
    watch.lost = true;
    watch.lostAddress = address;
    watch.reason = streamEndReason(address, end, played);
  } else if (played) {
    watch.lost = false;
  }
}

SignalMark signalMark(const SignalWatch& watch, bool channelShown, const std::string& address, bool loading,
                      bool played, double now) {
  if (!channelShown) return SignalMark::None;
  if (watch.lost && watch.lostAddress == address) return SignalMark::NoSignal;
  // With joinSince at 10.0, nothing shows at 10.5 and Tuning shows at 10.6; a negative joinSince
  // never does.
  if (loading && !played && watch.joinSince >= 0 && now - watch.joinSince > kTuningAfterSeconds)
    return SignalMark::Tuning;
  return SignalMark::None;
}

}  // namespace ondrix
