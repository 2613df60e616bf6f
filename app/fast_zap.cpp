/*
 * Picks the channels worth holding ready from the last two list positions and hands their
 * addresses to the standby pool.
 */
#include "app/fast_zap.h"

#include <algorithm>

#include "app/app.h"
#include "app/shown_stream.h"
#include "player/standby_pool.h"

// The list is a ring: with 5 channels, 4 to 0 gives +1 and 0 to 4 gives -1. With 2 channels both
// tests would match, and the first makes it +1. A longer jump gives 0.
int zapDirection(int previous, int current, int count) {
  if (previous < 0 || current < 0 || count < 2 || previous == current) return 0;
  if ((previous + 1) % count == current) return +1;
  if ((current + 1) % count == previous) return -1;
  return 0;
}

std::vector<std::string> neighbourAddresses(const std::vector<ClientChannel>& channels, int current,
                                            int direction) {
  const int count = static_cast<int>(channels.size());
  if (current < 0 || current >= count || count < 2) return {};
  const std::string& shown = channels[static_cast<std::size_t>(current)].url;
  std::vector<int> steps{+1, -1};
  if (direction != 0) {
    steps.clear();
    for (int ahead = 1; ahead <= ondrix::kStandbysAhead; ++ahead) steps.push_back(ahead * direction);
    for (int behind = 1; behind <= ondrix::kStandbysBehind; ++behind) steps.push_back(-behind * direction);
  }
  std::vector<std::string> addresses;
  for (const int step : steps) {
    // The remainder of a negative number is negative in C++, hence the added count: index 0, step
    // -1 of 5 gives 4.
    const int index = ((current + step) % count + count) % count;
    const std::string& url = channels[static_cast<std::size_t>(index)].url;
    if (url.empty() || url == shown) continue;
    // Steps can wrap onto the same channel in a short list; the first occurrence keeps its place
    // in the order.
    if (std::find(addresses.begin(), addresses.end(), url) == addresses.end()) addresses.push_back(url);
  }
  return addresses;
}

void keepStandbysFollowing(const App& app, const ShownStream& shown, ondrix::StandbyPool& pool, double now) {
  // After a take-over nothing is loading, and the next neighbour opens at
  // once, so that zapping on finds it ready.
  if (!shown.loadingAfresh()) {
    const int direction = zapDirection(app.previous, app.current, static_cast<int>(app.channels.size()));
    pool.follow(neighbourAddresses(app.channels, app.current, direction), now);
  }
  // The pool ticks even while the shown stream is loading; only its choice of neighbours waits.
  pool.tick(now);
}
