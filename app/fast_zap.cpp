#include "app/fast_zap.h"

#include <algorithm>

#include "app/app.h"
#include "app/shown_stream.h"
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

void keepStandbysFollowing(const App& app, const ShownStream& shown, ondrix::StandbyPool& pool, double now) {
  // After a take-over nothing is loading, and the next neighbour opens at
  // once, so that zapping on finds it ready.
  if (!shown.loadingAfresh()) pool.follow(neighbourAddresses(app.channels, app.current), now);
  pool.tick(now);
}
