/*
 * Looks client channels up in hash maps built from each guide, and finds the programmes around a
 * given time by binary search. matchGuideChannels builds one XmltvIndex per guide and asks each in
 * turn through find; a GuideMatch it returns names the guide and channel to pass to nowAndNext.
 * The exact-id keys and the programme pointers handed out refer into the guides, so a guide must
 * stay in place and unchanged while either is in use.
 */
#include "epg/xmltv_match.h"

#include <algorithm>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string foldedCase(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), lowerAscii);
  return folded;
}

}  // namespace

// "News 24 HD" and "news24hd" both give "news24hd"; a name of nothing but white space gives an
// empty key, which counts as no name.
std::string nameKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (const char c : name)
    if (!isSpace(c)) key.push_back(lowerAscii(c));
  return key;
}

XmltvIndex::XmltvIndex(const XmltvGuide& guide) {
  // emplace keeps the first of equal keys: the guide's order decides.
  for (std::uint32_t i = 0; i < guide.channels.size(); ++i) {
    const XmltvChannel& channel = guide.channels[i];
    // The key is a view of the channel's own id string, so it dangles once that string is moved,
    // changed or destroyed.
    ids_.emplace(channel.id, i);
    foldedIds_.emplace(foldedCase(channel.id), i);
  }
  for (std::uint32_t i = 0; i < guide.channels.size(); ++i)
    for (const std::string& name : guide.channels[i].names) {
      std::string key = nameKey(name);
      if (!key.empty()) names_.emplace(std::move(key), i);
    }
}

std::optional<std::uint32_t> XmltvIndex::find(const GuideKey& key) const {
  // An id that matches nothing still falls through to the name below.
  if (!key.id.empty()) {
    if (const auto exact = ids_.find(key.id); exact != ids_.end()) return exact->second;
    if (const auto folded = foldedIds_.find(foldedCase(key.id)); folded != foldedIds_.end()) return folded->second;
  }
  const std::string name = nameKey(key.name);
  if (name.empty()) return std::nullopt;
  if (const auto named = names_.find(name); named != names_.end()) return named->second;
  return std::nullopt;
}

std::vector<std::optional<GuideMatch>> matchGuideChannels(std::span<const GuideKey> channels,
                                                          std::span<const XmltvGuide> guides) {
  std::vector<XmltvIndex> indexes;
  indexes.reserve(guides.size());
  for (const XmltvGuide& guide : guides) indexes.emplace_back(guide);
  std::vector<std::optional<GuideMatch>> matches;
  matches.reserve(channels.size());
  for (const GuideKey& key : channels) {
    std::optional<GuideMatch> chosen;
    for (std::size_t g = 0; g < guides.size(); ++g) {
      const std::optional<std::uint32_t> found = indexes[g].find(key);
      if (!found) continue;
      // The first match is only a fallback: if guide 0 matches with count 0 and guide 1 with count
      // 12, guide 1 is chosen; if both have 0, guide 0 stays.
      if (!chosen) chosen = GuideMatch{g, *found};
      if (guides[g].channels[*found].count > 0) {
        chosen = GuideMatch{g, *found};
        break;
      }
    }
    matches.push_back(chosen);
  }
  return matches;
}

NowAndNext nowAndNext(const XmltvGuide& guide, std::uint32_t channel, std::int64_t utc) {
  const std::span<const XmltvProgramme> programmes = guide.programmesOf(channel);
  // Relies on the channel's programmes being sorted by start. With starts 100 and 200, utc 200
  // makes the second one the candidate for now.
  const auto later = std::upper_bound(programmes.begin(), programmes.end(), utc,
                                      [](std::int64_t time, const XmltvProgramme& p) { return time < p.start; });
  NowAndNext found;
  if (later != programmes.begin()) {
    const XmltvProgramme& before = *(later - 1);
    // The stop itself is already outside the programme, so in a gap now stays null while next may
    // be set.
    if (before.stop == kXmltvNoStop || utc < before.stop) found.now = &before;
  }
  if (later != programmes.end()) found.next = &*later;
  return found;
}
