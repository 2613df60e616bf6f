// Channel fetch and switch: join the server client to the application state
// and the player. Both block for one HTTP exchange and report through toasts.
#pragma once

#include <functional>
#include <string>

struct App;
struct ClientChannel;
struct Http;

// Starts an accepted channel's stream on app.player; false with the player's
// message in *error when it cannot.
using StartStream = std::function<bool(const ClientChannel& channel, std::string* error)>;

// Fetches the list into app.channels (filtered). True when the exchange
// succeeded, also when the list turned out empty.
bool fetchChannels(App& app, Http& http);

// Asks the server to switch to app.channels[index], then plays its url.
// An index out of range does nothing.
void playIndex(App& app, Http& http, int index);
// The same, with the stream started by `start` instead of a load of its url.
void playIndex(App& app, Http& http, int index, const StartStream& start);
