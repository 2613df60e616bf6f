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

// The stream addresses worth a standby while `current` plays: those of the
// next and the previous channel (wrapping), when they have an address of
// their own that differs from the current one's. Next first, no repeats.
std::vector<std::string> neighbourAddresses(const std::vector<ClientChannel>& channels, int current);

// Once a frame: points the standbys at the current neighbours (not while the
// shown player loads a stream afresh, so they never delay its first picture)
// and advances them.
void keepStandbysFollowing(const App& app, const ShownStream& shown, ondrix::StandbyPool& pool, double now);
