#include "app/shown_stream.h"

#include "app/app.h"
#include "player/standby_pool.h"

void ShownStream::stopForSwitch() {
  if (!standbys_) app_.player.stop();
}

bool ShownStream::start(const ClientChannel& channel, std::string* error) {
  if (!standbys_) return load(channel.url, error);
  const bool hasCurrent = app_.current >= 0 && app_.current < static_cast<int>(app_.channels.size());
  const std::string shownAddress = hasCurrent ? app_.channels[static_cast<std::size_t>(app_.current)].url : "";
  const bool viewerMuted = app_.player.muted.load();
  if (standbys_->takeOver(app_.player, channel.url, shownAddress, app_.clock())) {
    fromStandby_ = true;
    // The core that came from the pool was a muted standby at the core's own
    // volume: the viewer's sound is applied to it now.
    app_.player.setMute(viewerMuted);
    app_.player.setVolume(app_.tv.volume);
    return true;
  }
  if (load(channel.url, error)) return true;
  // Not stopped before the load: a rejected one ends as it would have.
  app_.player.stop();
  return false;
}

bool ShownStream::load(const std::string& url, std::string* error) {
  fromStandby_ = false;
  // The standbys hold the neighbours of what showed before; the stream's own
  // neighbours open once it shows.
  if (standbys_) standbys_->follow({}, app_.clock());
  return app_.player.playUrl(url, error);
}

bool ShownStream::loadingAfresh() const {
  return app_.player.playing.load() && !app_.player.fileLoaded.load() && !fromStandby_;
}
