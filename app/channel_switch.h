// Channel fetch and switch: the server client joined to the application state
// and the shown player. Both block for one HTTP exchange and report through
// toasts; nothing is thrown.
#pragma once

struct App;
struct Http;
class ShownStream;

// Fetches the list into app.channels (filtered). True when the exchange
// succeeded, also when the list turned out empty.
bool fetchChannels(App& app, Http& http);

// Asks the server to switch to app.channels[index]; once it accepts, stops
// what plays (unless fast zapping keeps it for a take-over) and starts the
// channel's stream through `shown`. An index out of range does nothing.
void playIndex(App& app, Http& http, ShownStream& shown, int index);
