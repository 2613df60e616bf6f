/*
 * Matches list channels to guides, then uses those matches to look up each channel's programmes at
 * a given time and copy them into display form. A match holds an index into the guides, so filling
 * needs the same guides in the same order as matching. Two further functions search one channel's
 * programmes by time and settle where an open-ended one stops. No state is kept between calls.
 */
#include "guide/guide_now.h"

#include <algorithm>

namespace ondrix {

namespace {

constexpr std::int64_t kUnknownLength = 3600;

}  // namespace

std::vector<std::optional<GuideMatch>> matchListChannels(std::span<const ClientChannel> channels,
                                                         std::span<const XmltvGuide> guides) {
  std::vector<GuideKey> keys;
  keys.reserve(channels.size());
  for (const ClientChannel& channel : channels) keys.push_back(GuideKey{channel.name, {}});
  return matchGuideChannels(keys, guides);
}

GuideProgramme shownProgramme(const XmltvGuide& guide, const XmltvProgramme& programme) {
  GuideProgramme shown;
  shown.start = programme.start;
  // The parser's no-stop marker becomes 0 here, so display code never meets it as a real time.
  shown.stop = programme.stop == kXmltvNoStop ? 0 : programme.stop;
  shown.title = guide.text(programme.title);
  const std::string_view subTitle = guide.text(programme.subTitle);
  const std::string_view desc = guide.text(programme.desc);
  shown.description = subTitle;
  if (!subTitle.empty() && !desc.empty()) shown.description += "\n";
  shown.description += desc;
  return shown;
}

FilledGuides fillChannelGuides(std::span<const XmltvGuide> guides, std::span<const std::optional<GuideMatch>> matches,
                               std::int64_t utc) {
  FilledGuides filled;
  // Sized up front so that an unmatched channel keeps an empty entry and indexes stay those of the
  // list.
  filled.channels.resize(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (!matches[i]) continue;
    const XmltvGuide& guide = guides[matches[i]->guide];
    const NowAndNext found = nowAndNext(guide, matches[i]->channel, utc);
    ChannelGuide& shown = filled.channels[i];
    if (found.now) {
      shown.now = shownProgramme(guide, *found.now);
      // A programme without a stop sets no change time itself; the start of the next one, if there
      // is one, does. With neither, kNoGuideChange remains.
      if (found.now->stop != kXmltvNoStop) filled.nextChange = std::min(filled.nextChange, found.now->stop);
    }
    if (found.next) {
      shown.next = shownProgramme(guide, *found.next);
      filled.nextChange = std::min(filled.nextChange, found.next->start);
    }
  }
  return filled;
}

// The binary search needs the programmes sorted by start. With programmes 100-150 and 200-250, utc
// 120 gives index 0, while 150 gives index 1, because a stop time is exclusive.
std::optional<std::size_t> programmeAtOrAfter(std::span<const XmltvProgramme> programmes, std::int64_t utc) {
  // The first that starts after utc; the one before it may still be on.
  const auto after = std::upper_bound(programmes.begin(), programmes.end(), utc,
                                      [](std::int64_t t, const XmltvProgramme& p) { return t < p.start; });
  const std::size_t index = static_cast<std::size_t>(after - programmes.begin());
  if (index > 0 && programmeEnd(programmes, index - 1) > utc) return index - 1;
  if (index < programmes.size()) return index;
  return std::nullopt;
}

std::int64_t programmeEnd(std::span<const XmltvProgramme> programmes, std::size_t index) {
  const XmltvProgramme& programme = programmes[index];
  if (programme.stop != kXmltvNoStop) return programme.stop;
  if (index + 1 < programmes.size()) return programmes[index + 1].start;
  return programme.start + kUnknownLength;
}

}  // namespace ondrix
