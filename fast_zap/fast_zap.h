// Fast zapping (--fast-zap): the channels the viewer is likeliest to switch to
// next wait in standby cores, and a switch to one of them shows its running
// stream instead of loading it (ShownStream::start). Every switch still asks
// the server first, exactly as without it; a refused switch, or a channel
// with no standby worth taking over, takes the usual path with its usual
// toasts.
#pragma once

#include <string>
#include <vector>

#include "net/channels.h"

struct App;
class ShownStream;

namespace ondrix {
class StandbyPool;

// How long the list's cursor rests on a channel before it opens in a standby:
// long enough that a key held down (some 30 rows a second) opens nothing on
// the way, short because a live join waits up to a GOP for its key frame and
// every tenth of a second of head start counts by the Enter.
inline constexpr double kCursorDwellSeconds = 0.15;
}  // namespace ondrix

// The way the viewer zaps: +1 one step down the list (wrapping), -1 one step
// up, 0 when not known (nothing played before, the same channel, a jump of
// more than one step).
int zapDirection(int previous, int current, int count);

// Where the viewer may go from the shown channel, as list indexes (-1: none).
struct ZapOutlook {
  int current = -1;    // the shown channel
  int direction = 0;   // zapDirection from last to current
  int last = -1;       // the channel the last switch left (Backspace goes back)
  int target = -1;     // the channel being typed, or under the list's resting cursor
  bool operator==(const ZapOutlook&) const = default;
};

// Why a channel holds a standby.
enum class StandbyRole { Target, Ahead, Last, Behind };

struct StandbySlot {
  std::string address;
  StandbyRole role;
  bool operator==(const StandbySlot&) const = default;
};

// The standbys worth holding, at most kMaxStandbys, the one to keep longest
// first (a full pool drops from the end): the target (the viewer has as good
// as asked for it), the next channel the way the viewer zaps (the next one
// down when not known), the last channel, the second one ahead (zapping in a
// direction) or the one above (not known), and the one behind. Channels wrap
// around the list; only those with an address of their own that differs from
// the shown one's count, each address once, under its first role.
std::vector<StandbySlot> planStandbySlots(const std::vector<ClientChannel>& channels, const ZapOutlook& outlook);

// The channels worth a stream tap, likeliest first: those planStandbySlots
// names, then `likely` (list indexes, likelyChannels), then every other one
// by its distance from the shown one (the one below before the one above);
// each address once, never the shown one's: that stream already has its
// connection (its own, or its tap's).
std::vector<std::string> planTaps(const std::vector<ClientChannel>& channels, const ZapOutlook& outlook,
                                  const std::vector<int>& likely = {});

// How many rows either side of the list's cursor count as in view.
inline constexpr int kTapRowsAroundCursor = 7;

// The channels the viewer is likelier to go to than a neighbour's
// neighbour, as list indexes, likeliest first, each once: those a number
// being typed can still become (its digits begin their numbers), the list's
// rows about the cursor while it is open (of the favourites alone while the
// list shows only them), then the favourites.
std::vector<int> likelyChannels(const App& app);

// Where the list's cursor rests, for kCursorDwellSeconds.
struct CursorDwell {
  int index = -1;  // the row the cursor was last seen on; -1: the list is closed
  double since = 0.0;
};

// The channel the viewer is heading for, or -1: the channel whose number is
// being typed (--tv-keys), else with the list open the row under the cursor
// once it has rested there kCursorDwellSeconds (dwell follows the cursor).
// The shown channel is never a target.
int zapTarget(const App& app, CursorDwell& dwell, double now);

// Once a frame: points the standbys at planStandbySlots for the viewer's
// outlook, not while the shown player loads a stream afresh, so they never
// delay its first picture; and advances them. The outlook they followed.
ZapOutlook keepStandbysFollowing(const App& app, const ShownStream& shown, ondrix::StandbyPool& pool, CursorDwell& dwell,
                           double now);
