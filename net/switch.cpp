// Channel fetch and switch: the server's answers turned into App state,
// player loads and toasts.
#include "net/switch.h"

#include <string>

#include "app/app.h"
#include "net/channels.h"
#include "net/http.h"

namespace {

constexpr double kFetchToastSeconds = 5.0;
constexpr double kSwitchFailedToastSeconds = 4.0;
constexpr double kChannelToastSeconds = 2.5;

// The server accepts a switch with a body that begins with "ok".
bool switchAccepted(const std::string& body) { return body.size() >= 2 && body.compare(0, 2, "ok") == 0; }

}  // namespace

bool fetchChannels(App& app, Http& http) {
  std::string body;
  std::string error;
  if (!http.request("GET", "/channels.txt?iptv=1", body, &error)) {
    showToast(app, "Server unreachable: " + error, kFetchToastSeconds);
    return false;
  }
  parseChannels(body, app.channels);
  keepOnlineOnly(app.channels);
  app.online = true;
  if (app.channels.empty()) showToast(app, "No online channels - is the server online?", kFetchToastSeconds);
  return true;
}

void playIndex(App& app, Http& http, int index) {
  playIndex(app, http, index,
            [&app](const ClientChannel& channel, std::string* error) { return app.player.playUrl(channel.url, error); });
}

void playIndex(App& app, Http& http, int index, const StartStream& start) {
  if (index < 0 || index >= static_cast<int>(app.channels.size())) return;
  const ClientChannel& channel = app.channels[static_cast<std::size_t>(index)];

  std::string body;
  std::string error;
  const bool exchanged = http.request("POST", "/play?index=" + std::to_string(channel.number), body, &error);
  if (!exchanged || !switchAccepted(body)) {
    showToast(app, "Switch failed: " + (body.empty() ? error : trim(body)), kSwitchFailedToastSeconds);
    return;
  }

  app.audioOnly = false;
  // Loading replaces the playing stream by itself; the player is stopped only
  // when the load is rejected, which ends in the same state as stopping first.
  // Stopping first would make the load (a blocking call on this thread, which
  // also renders) wait while the core tears the old stream down, and that
  // teardown waits for a frame to be rendered: the switch would now and then
  // hang for libmpv's 0.2 s render time-out.
  // A channel's stream address is its url, unchanged.
  if (!start(channel, &error)) {
    app.player.stop();
    showToast(app, "Playback: " + error, kSwitchFailedToastSeconds);
    return;
  }
  if (index != app.current) app.previous = app.current;
  app.current = index;
  app.selected = index;
  showToast(app, channel.name, kChannelToastSeconds);
}
