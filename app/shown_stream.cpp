#include "app/shown_stream.h"

#include <vector>

#include "app/app.h"
#include "player/standby_pool.h"
#include "player/stream_source.h"

void ShownStream::stopForSwitch() {
  if (!standbys_) app_.player.stop();
}

bool ShownStream::start(const ClientChannel& channel, std::string* error) {
  streamLeaving();
  if (!standbys_) return load(channel.url, error);
  const bool hasCurrent = isChannelIndex(app_, app_.current);
  const std::string shownAddress = hasCurrent ? app_.channels[static_cast<std::size_t>(app_.current)].url : "";
  const double now = app_.clock();
  if (standbys_->takeOver(app_.player, channel.url, shownAddress, now)) {
    fromStandby_ = true;
    applyViewerSound();
    streamComing();
    return true;
  }
  // The channel left plays on in a standby, so that going back is instant;
  // the load goes to a spare core.
  std::string kept;
  if (shownAddress != channel.url && standbys_->keepShownStream(app_.player, shownAddress, now)) {
    kept = shownAddress;
    applyViewerSound();
  }
  if (loadAfresh(channel.url, kept, error)) return true;
  // Not stopped before the load: a rejected one ends as it would have.
  app_.player.stop();
  return false;
}

bool ShownStream::load(const std::string& url, std::string* error) { return loadAfresh(url, "", error); }

bool ShownStream::loadAfresh(const std::string& url, const std::string& kept, std::string* error) {
  fromStandby_ = false;
  // The other standbys hold the neighbours of what showed before: they stop
  // (without waiting for them) until the new stream shows, and then open
  // around it.
  if (standbys_) standbys_->follow(kept.empty() ? std::vector<std::string>{} : std::vector<std::string>{kept},
                                   app_.clock());
  streamComing();
  if (source_) {
    const std::string target = source_->memoryTarget(url);
    if (!target.empty() && app_.player.playFromMemory(target, error)) return true;
  }
  return app_.player.playUrl(url, error);
}

void ShownStream::applyViewerSound() {
  // The core that came from the pool was a muted standby at the core's own
  // volume.
  app_.player.setMute(app_.viewer.muted);
  app_.player.setVolume(app_.viewer.volume);
}

bool ShownStream::loadingAfresh() const {
  return app_.player.playing.load() && !app_.player.fileLoaded.load() && !fromStandby_;
}

void ShownStream::streamLeaving() {
  if (!extensions_) return;
  for (const auto& extension : *extensions_) extension->streamLeaving(app_);
}

void ShownStream::streamComing() {
  if (!extensions_) return;
  for (const auto& extension : *extensions_) extension->streamComing(app_);
}
