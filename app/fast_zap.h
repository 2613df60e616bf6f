// Fast zapping (--fast-zap): the neighbours of the playing channel wait in
// standby cores, and a switch to one of them shows its running stream instead
// of loading it. Every switch still asks the server first, exactly as without
// it; a refused switch, or a channel with no ready standby, takes the usual
// path with its usual toasts.
#pragma once

#include <string>
#include <vector>

#include "net/channels.h"
#include "net/switch.h"

struct App;

namespace ondrix {
class StandbyPool;
}

// The stream addresses worth a standby while `current` plays: those of the
// next and the previous channel (wrapping), when they have an address of
// their own that differs from the current one's. Next first, no repeats.
std::vector<std::string> neighbourAddresses(const std::vector<ClientChannel>& channels, int current);

// The start of an accepted switch under fast zapping: a take-over of the
// channel's standby when one is ready, else app.player loads the url.
StartStream startFromStandby(App& app, ondrix::StandbyPool& pool);

// Once a frame: points the standbys at the current neighbours (not while the
// shown player loads a stream itself, so they never delay its first picture)
// and advances them.
void keepStandbysFollowing(App& app, ondrix::StandbyPool& pool, double now);
