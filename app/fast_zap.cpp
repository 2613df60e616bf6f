#include "app/fast_zap.h"

#include <algorithm>

#include "app/app.h"
#include "player/standby_pool.h"

std::vector<std::string> neighbourAddresses(const std::vector<ClientChannel>& channels, int current) {
  const int count = static_cast<int>(channels.size());
  if (current < 0 || current >= count || count < 2) return {};
  const std::string& shown = channels[static_cast<std::size_t>(current)].url;
  std::vector<std::string> addresses;
  for (const int step : {+1, -1}) {
    const std::string& url = channels[static_cast<std::size_t>((current + step + count) % count)].url;
    if (url.empty() || url == shown) continue;
    if (std::find(addresses.begin(), addresses.end(), url) == addresses.end()) addresses.push_back(url);
  }
  return addresses;
}

StartStream startFromStandby(App& app, ondrix::StandbyPool& pool) {
  return [&app, &pool](const ClientChannel& channel, std::string* error) {
    const bool hasCurrent = app.current >= 0 && app.current < static_cast<int>(app.channels.size());
    const std::string shownAddress = hasCurrent ? app.channels[static_cast<std::size_t>(app.current)].url : "";
    if (pool.takeOver(app.player, channel.url, shownAddress, app.clock())) return true;
    // The standbys hold the neighbours of the channel left; the new load gets
    // the link and the processor to itself, and its own neighbours open once
    // it shows.
    pool.forgetTakeOver();
    pool.follow({}, app.clock());
    return app.player.playUrl(channel.url, error);
  };
}

void keepStandbysFollowing(App& app, ondrix::StandbyPool& pool, double now) {
  // A stream the shown player is loading itself gets the link and the
  // processor to itself until it shows; after a take-over nothing is loading,
  // and the next neighbour opens at once, so that zapping on finds it ready.
  const bool loading = app.player.playing.load() && !app.player.fileLoaded.load() && !pool.shownFromStandby();
  if (!loading) pool.follow(neighbourAddresses(app.channels, app.current), now);
  pool.tick(now);
}
