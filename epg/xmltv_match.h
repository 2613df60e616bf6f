// The client's channels matched to the channels of one or more XMLTV guides,
// and the programme on now and the one after it. Pure functions over values.
// - A channel is matched by the guide id its list gives it, exactly, then
//   ignoring case; then by its name against every display-name, ignoring
//   case and white space. Several channels may share one guide channel.
// - Guides are taken in the order given: a later one fills only what the
//   earlier ones lack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epg/xmltv.h"

// A channel of the client's list as matching sees it: its name, and the guide
// id the list gives it (empty where the list has none).
struct GuideKey {
  std::string_view name;
  std::string_view id;
};

// Where a channel's programmes are: guides[guide].channels[channel].
struct GuideMatch {
  std::size_t guide = 0;
  std::uint32_t channel = 0;
  friend bool operator==(const GuideMatch&, const GuideMatch&) = default;
};

// What names are compared by: ASCII letters in lower case, ASCII white space
// left out, every other byte as it is (so names in other scripts match only
// as written).
std::string nameKey(std::string_view name);

// One guide's channels looked up by id and by name; the guide must outlive it.
class XmltvIndex {
 public:
  explicit XmltvIndex(const XmltvGuide& guide);
  // The guide channel for a client channel; where several fit, the first in
  // the guide's order.
  std::optional<std::uint32_t> find(const GuideKey& key) const;

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::unordered_map<std::string, std::uint32_t> foldedIds_;
  std::unordered_map<std::string, std::uint32_t> names_;
};

// For each channel, in its order: the first guide whose match has programmes,
// else the first guide that matches at all, else nothing.
std::vector<std::optional<GuideMatch>> matchGuideChannels(std::span<const GuideKey> channels,
                                                          std::span<const XmltvGuide> guides);

struct NowAndNext {
  const XmltvProgramme* now = nullptr;   // on at the time asked; one without a known stop counts as on
  const XmltvProgramme* next = nullptr;  // the first that starts after that time
};

// A channel's programme at a UTC time (seconds since 1970) and the one after.
NowAndNext nowAndNext(const XmltvGuide& guide, std::uint32_t channel, std::int64_t utc);
