/*
 * Toggles marks by channel number and finds marked rows by index. Turning favourites only on and
 * stepping both search with nextFavourite, whose -1 means no row is marked; they answer that with
 * a toast and move nothing. A step moves app.selected while the list is shown and otherwise calls
 * switchTo.
 */
#include "favourites/favourites.h"

#include <string>

namespace {

constexpr double kFavouriteToastSeconds = 2.5;

// The next favourite from `from` (-1: before the first) `step` rows on,
// wrapping round; -1 when the list holds none.
int nextFavourite(const App& app, int from, int step) {
  const int count = channelCount(app);
  // Up from nowhere starts at the last row, as Up does.
  if (from < 0 && step < 0) from = count;
  // The last k comes back round to the starting row, so a lone favourite is found again; with no
  // rows the loop, and its division by count, never runs.
  for (int k = 1; k <= count; ++k) {
    // The second % lifts a negative remainder: from 0 with step -1 and 5 rows gives -1, then 4.
    const int index = ((from + step * k) % count + count) % count;
    if (isFavourite(app, index)) return index;
  }
  return -1;
}

}  // namespace

void toggleFavourite(App& app) {
  if (!isChannelIndex(app, app.current)) return;
  const ClientChannel& channel = app.channels[static_cast<std::size_t>(app.current)];
  if (app.viewer.favourites.erase(channel.number) > 0) {
    showToast(app, "Removed from favourites: " + channel.name, kFavouriteToastSeconds);
    return;
  }
  app.viewer.favourites.insert(channel.number);
  showToast(app, "Added to favourites: " + channel.name, kFavouriteToastSeconds);
}

void toggleFavouritesOnly(App& app) {
  // Turning the mode off needs no favourite, so it works even after the last one was unmarked.
  if (app.viewer.favouritesOnly) {
    app.viewer.favouritesOnly = false;
    showToast(app, "All channels", kFavouriteToastSeconds);
    return;
  }
  const int first = nextFavourite(app, -1, +1);
  if (first < 0) {
    showToast(app, "No favourites yet - H marks the shown channel", kFavouriteToastSeconds);
    return;
  }
  app.viewer.favouritesOnly = true;
  // The cursor goes to a row the list still shows.
  if (!isFavourite(app, app.selected)) app.selected = isFavourite(app, app.current) ? app.current : first;
  app.scrollToSelected = true;
  showToast(app, "Favourites only", kFavouriteToastSeconds);
}

bool stepFavourites(App& app, int step, const SwitchToIndex& switchTo) {
  if (step == 0 || app.channels.empty()) return false;
  const int next = nextFavourite(app, app.showList ? app.selected : app.current, step);
  if (next < 0) {
    showToast(app, "No favourites - H marks the shown channel", kFavouriteToastSeconds);
    // Still true: the key then counts as handled and is not passed on.
    return true;
  }
  if (app.showList) {
    app.selected = next;
    app.scrollToSelected = true;
    return true;
  }
  switchTo(next);
  return true;
}

int favouritesStep(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
    case SDLK_PAGEUP:
    case SDLK_CHANNEL_DECREMENT:
      return -1;
    case SDLK_DOWN:
    case SDLK_PAGEDOWN:
    case SDLK_CHANNEL_INCREMENT:
      return +1;
    default:
      return 0;
  }
}

