// What the XMLTV guides say of the client's channels: the match of every list
// channel (the list gives no guide id, so by name alone), the programme now
// and next of each at a UTC time, and when that next changes. Pure functions
// over values.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "app/app.h"
#include "epg/xmltv.h"
#include "epg/xmltv_match.h"

namespace ondrix {

inline constexpr std::int64_t kNoGuideChange = std::numeric_limits<std::int64_t>::max();

// The list's channels matched to the guides, by list index.
std::vector<std::optional<GuideMatch>> matchListChannels(std::span<const ClientChannel> channels,
                                                         std::span<const XmltvGuide> guides);

// A guide's programme as the overlay shows it: the sub-title, where there is
// one, starts the description.
GuideProgramme shownProgramme(const XmltvGuide& guide, const XmltvProgramme& programme);

struct FilledGuides {
  std::vector<ChannelGuide> channels;    // by list index
  std::int64_t nextChange = kNoGuideChange;  // the first UTC time after `utc` when one of them changes
};

// Every matched channel's programme now and next at `utc`.
FilledGuides fillChannelGuides(std::span<const XmltvGuide> guides, std::span<const std::optional<GuideMatch>> matches,
                               std::int64_t utc);

// The programme of a channel's guide on at `utc`, or the first after it,
// as an index into its programmes; nothing when none is left.
std::optional<std::size_t> programmeAtOrAfter(std::span<const XmltvProgramme> programmes, std::int64_t utc);

// When a programme ends: its stop, else the next one's start, else an hour on.
std::int64_t programmeEnd(std::span<const XmltvProgramme> programmes, std::size_t index);

}  // namespace ondrix
