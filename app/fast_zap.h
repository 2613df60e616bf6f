// Fast zapping (--fast-zap): the neighbours of the playing channel wait in
// standby cores, and a switch to one of them shows its running stream instead
// of loading it (ShownStream::start). Every switch still asks the server
// first, exactly as without it; a refused switch, or a channel with no ready
// standby, takes the usual path with its usual toasts.
#pragma once

#include <string>
#include <vector>

#include "net/channels.h"

struct App;
class ShownStream;

namespace ondrix {
class StandbyPool;
}

// The way the viewer zaps: +1 one step down the list (wrapping), -1 one step
// up, 0 when not known (nothing played before, the same channel, a jump of
// more than one step).
int zapDirection(int previous, int current, int count);

// The stream addresses worth a standby while `current` plays, the likeliest
// next first. Zapping in a direction: the next kStandbysAhead channels that
// way, then kStandbysBehind behind; direction unknown: the next and the
// previous channel. Channels
// wrap around the list; only those with an address of their own that differs
// from the current one's count, each address once.
std::vector<std::string> neighbourAddresses(const std::vector<ClientChannel>& channels, int current,
                                            int direction = 0);

// Once a frame: points the standbys at the current channel's neighbours in
// the way the viewer zaps (from app.previous to app.current), not while the
// shown player loads a stream afresh, so they never delay its first picture;
// and advances them.
void keepStandbysFollowing(const App& app, const ShownStream& shown, ondrix::StandbyPool& pool, double now);
