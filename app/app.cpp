/*
 * Sets the toast and looks things up in App's state: rows and guides go by list index, favourites
 * by channel number.
 */
#include "app/app.h"

#include <string>
#include <utility>
#include <vector>

void showToast(App& app, std::string text, double seconds) {
  app.toast = std::move(text);
  app.toastUntil = app.clock() + seconds;
}

std::string channelTitle(const App& app, const ClientChannel& channel) {
  if (!app.channelLook.numbers) return channel.name;
  return std::to_string(channel.number) + "  " + channel.name;
}

bool isFavourite(const App& app, int index) {
  // The range check must come first, as it keeps the subscript inside the list.
  return isChannelIndex(app, index) &&
         app.viewer.favourites.contains(app.channels[static_cast<std::size_t>(index)].number);
}

std::vector<int> favouriteRows(const App& app) {
  std::vector<int> rows;
  for (int i = 0; i < channelCount(app); ++i)
    if (isFavourite(app, i)) rows.push_back(i);
  return rows;
}

const ChannelGuide* channelGuide(const App& app, int index) {
  if (index < 0) return nullptr;
  const auto at = static_cast<std::size_t>(index);
  const auto has = [](const ChannelGuide& guide) { return guide.now || guide.next; };
  const std::vector<ChannelGuide>& stream = app.guides.streamGuide;
  // A stream guide holding only a next programme yields here, so an XMLTV entry with either
  // programme beats it. The pointer refers into app.guides and lasts only while those vectors stay
  // unchanged.
  if (at < stream.size() && stream[at].now) return &stream[at];
  const std::vector<ChannelGuide>& xmltv = app.guides.guide;
  if (at < xmltv.size() && has(xmltv[at])) return &xmltv[at];
  if (at < stream.size() && has(stream[at])) return &stream[at];
  return nullptr;
}
