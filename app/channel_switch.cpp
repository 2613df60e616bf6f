// Channel fetch and switch: the server's answers turned into App state,
// player loads and toasts.
#include "app/channel_switch.h"

#include <string>

#include "app/app.h"
#include "app/shown_stream.h"
#include "net/channels.h"
#include "net/http.h"
#include "net/switch.h"

namespace {

constexpr double kFetchToastSeconds = 5.0;
constexpr double kSwitchFailedToastSeconds = 4.0;
constexpr double kChannelToastSeconds = 2.5;

}  // namespace

bool fetchChannels(App& app, Http& http) {
  std::string body;
  std::string error;
  // A failed request returns before app.channels and app.online are touched, so an earlier list
  // stays usable.
  if (!http.request("GET", kChannelListPath, body, &error)) {
    showToast(app, "Server unreachable: " + error, kFetchToastSeconds);
    return false;
  }
  parseChannels(body, app.channels);
  keepOnlineOnly(app.channels);
  app.online = true;
  if (app.channels.empty()) showToast(app, "No online channels - is the server online?", kFetchToastSeconds);
  return true;
}

void playIndex(App& app, Http& http, ShownStream& shown, int index) {
  if (!isChannelIndex(app, index)) return;
  const ClientChannel& channel = app.channels[static_cast<std::size_t>(index)];

  std::string body;
  std::string error;
  const bool exchanged = http.request("POST", switchPath(channel.number), body, &error);
  if (!exchanged || !switchAccepted(body)) {
    // The server's own reply is shown when there is one, the transport error only when the body is
    // empty.
    showToast(app, "Switch failed: " + (body.empty() ? error : trim(body)), kSwitchFailedToastSeconds);
    return;
  }

  // Stopping waits for the server's acceptance, so a refused switch leaves the running stream
  // alone.
  shown.stopForSwitch();
  app.audioOnly = false;
  // A channel's stream address is its url, unchanged.
  if (!shown.start(channel, &error)) {
    showToast(app, "Playback: " + error, kSwitchFailedToastSeconds);
    return;
  }
  // The indices move only after a successful start, and previous must be taken before current is
  // overwritten. With current 3 and previous 1, playing 5 gives previous 3; playing 3 again keeps
  // previous 1.
  if (index != app.current) app.previous = app.current;
  app.current = index;
  app.selected = index;
  showToast(app, channelTitle(app, channel), kChannelToastSeconds);
}
