/*
 * Turns the viewer's state into ordered lists of channels to prepare for the next switch. In each
 * frame keepStandbysFollowing works out the target and direction, has planStandbySlots rank the
 * neighbours and hands their addresses to the pool. planTaps starts from that same ranking and
 * extends it with the result of likelyChannels and then the rest of the list. The order of a list
 * is its priority, and an address already in it is not added again. Apart from the pool, the only
 * state changed here is the CursorDwell that the caller keeps between frames.
 */
#include "fast_zap/fast_zap.h"

#include <algorithm>

#include "app/app.h"
#include "app/shown_stream.h"
#include "tv_keys/tv_keys.h"
#include "player/standby_pool.h"

// With 10 channels, 9 to 0 gives +1 and 0 to 9 gives -1. With two channels both tests would hold,
// and the first one makes it +1.
int zapDirection(int previous, int current, int count) {
  if (previous < 0 || current < 0 || count < 2 || previous == current) return 0;
  if ((previous + 1) % count == current) return +1;
  if ((current + 1) % count == previous) return -1;
  return 0;
}

std::vector<StandbySlot> planStandbySlots(const std::vector<ClientChannel>& channels, const ZapOutlook& outlook) {
  const int count = static_cast<int>(channels.size());
  const int current = outlook.current;
  if (current < 0 || current >= count || count < 2) return {};
  const std::string& shown = channels[static_cast<std::size_t>(current)].url;
  // The remainder of a negative number is negative in C++, so count is added and the remainder
  // taken again: with 5 channels, one step up from 0 is (-1 + 5) % 5 = 4.
  const auto step = [&](int steps) { return ((current + steps) % count + count) % count; };
  const int way = outlook.direction != 0 ? outlook.direction : +1;

  std::vector<StandbySlot> slots;
  const auto add = [&](int index, StandbyRole role) {
    // A target or last of -1 drops out here, so the calls below need no checks of their own.
    if (index < 0 || index >= count || slots.size() >= static_cast<std::size_t>(ondrix::kMaxStandbys)) return;
    const std::string& url = channels[static_cast<std::size_t>(index)].url;
    if (url.empty() || url == shown) return;
    if (std::any_of(slots.begin(), slots.end(), [&](const StandbySlot& slot) { return slot.address == url; }))
      return;
    slots.push_back({url, role});
  };
  // The order of these calls is the priority. At channel 4 of 10 with direction +1, last 3 and no
  // target, they give 5, 3 and 6 if the addresses differ and the limit allows; the final call
  // finds 3 again and adds nothing.
  add(outlook.target, StandbyRole::Target);
  add(step(way), StandbyRole::Ahead);
  add(outlook.last, StandbyRole::Last);
  if (outlook.direction != 0) add(step(2 * way), StandbyRole::Ahead);
  add(step(-way), StandbyRole::Behind);
  return slots;
}

int zapTarget(const App& app, CursorDwell& dwell, double now) {
  int target = typedChannelIndex(app);
  if (!app.showList || !isChannelIndex(app, app.selected)) {
    // Forgetting the row makes the rest start anew when the list is opened again, even on the same
    // row.
    dwell = CursorDwell{};
  } else if (app.selected != dwell.index) {
    // A move of the cursor restarts the clock, so this frame yields no target from the cursor.
    dwell = CursorDwell{app.selected, now};
  } else if (target < 0 && now - dwell.since >= ondrix::kCursorDwellSeconds) {
    // A typed channel wins over the cursor, but the rest goes on being timed meanwhile.
    target = app.selected;
  }
  return target == app.current ? -1 : target;
}

std::vector<int> likelyChannels(const App& app) {
  const int count = static_cast<int>(app.channels.size());
  std::vector<int> likely;
  const auto add = [&](int index) {
    if (index >= 0 && index < count && std::find(likely.begin(), likely.end(), index) == likely.end())
      likely.push_back(index);
  };
  // A typed "1" takes in channels 1, 12 and 103, in list order.
  if (!app.entry.typed.empty())
    for (int i = 0; i < count; ++i)
      if (std::to_string(app.channels[static_cast<std::size_t>(i)].number).starts_with(app.entry.typed)) add(i);
  if (app.showList) {
    // Distance is counted in the rows on display, not in channel indexes, so among favourites the
    // neighbours are favourites too.
    std::vector<int> rows;
    if (app.viewer.favouritesOnly) {
      rows = favouriteRows(app);
    } else {
      rows.resize(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = i;
    }
    const auto cursor = std::find(rows.begin(), rows.end(), app.selected);
    if (cursor != rows.end()) {
      const int at = static_cast<int>(cursor - rows.begin());
      const int size = static_cast<int>(rows.size());
      // Goes outwards from the cursor: its own row, then one below, one above, two below and so
      // on, without wrapping at the ends.
      for (int distance = 0; distance <= kTapRowsAroundCursor; ++distance) {
        if (at + distance < size) add(rows[static_cast<std::size_t>(at + distance)]);
        if (at - distance >= 0) add(rows[static_cast<std::size_t>(at - distance)]);
      }
    }
  }
  for (int i = 0; i < count; ++i)
    if (isFavourite(app, i)) add(i);
  return likely;
}

std::vector<std::string> planTaps(const std::vector<ClientChannel>& channels, const ZapOutlook& outlook,
                                  const std::vector<int>& likely) {
  const int count = static_cast<int>(channels.size());
  const int current = outlook.current;
  if (current < 0 || current >= count) return {};
  const std::string& shown = channels[static_cast<std::size_t>(current)].url;
  std::vector<std::string> addresses;
  const auto add = [&](const std::string& url) {
    if (url.empty() || url == shown) return;
    if (std::find(addresses.begin(), addresses.end(), url) == addresses.end()) addresses.push_back(url);
  };
  for (const StandbySlot& slot : planStandbySlots(channels, outlook)) add(slot.address);
  for (const int index : likely)
    if (index >= 0 && index < count) add(channels[static_cast<std::size_t>(index)].url);
  // Half the count reaches every other channel: with 5 channels, distances 1 and 2 on both sides
  // cover the other four. With 4, distance 2 meets the same channel from both sides, and add keeps
  // it once.
  for (int distance = 1; distance <= count / 2; ++distance) {
    add(channels[static_cast<std::size_t>((current + distance) % count)].url);
    add(channels[static_cast<std::size_t>(((current - distance) % count + count) % count)].url);
  }
  return addresses;
}

ZapOutlook keepStandbysFollowing(const App& app, const ShownStream& shown, ondrix::StandbyPool& pool,
                                 CursorDwell& dwell, double now) {
  // Runs before the loading check, so the cursor's rest is timed during a load too.
  const int target = zapTarget(app, dwell, now);
  const int count = channelCount(app);
  const ZapOutlook outlook{app.current, zapDirection(app.previous, app.current, count), app.previous, target};
  pool.learnSoundOutput(app.player, now);
  // After a take-over nothing is loading, and the next standby opens at
  // once, so that zapping on finds it ready.
  if (!shown.loadingAfresh()) {
    std::vector<std::string> addresses;
    // The pool is given no roles, only the addresses in order of priority.
    for (const StandbySlot& slot : planStandbySlots(app.channels, outlook)) addresses.push_back(slot.address);
    pool.follow(addresses, now);
  }
  // Needed in every frame, also while a fresh load holds back the new plan.
  pool.tick(now);
  return outlook;
}
