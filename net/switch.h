// Channel fetch and switch: join the server client to the application state
// and the player. Both block for one HTTP exchange and report through toasts.
#pragma once

struct App;
struct Http;

// Fetches the list into app.channels (filtered). True when the exchange
// succeeded, also when the list turned out empty.
bool fetchChannels(App& app, Http& http);

// Asks the server to switch to app.channels[index], then plays its url.
// An index out of range does nothing.
void playIndex(App& app, Http& http, int index);
