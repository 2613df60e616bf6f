// XMLTV guides, plain or gzip: read whole and in two pieces cut at a drawn
// byte, which must give the same guide and report. Beyond the sanitizers'
// own checks, every guide must hold together: channels with unique, trimmed,
// non-empty ids, each channel's programmes in one run in start order, stops
// unknown or not before their start, texts inside the arena; each channel is
// found again by its id and by its first name, and now and next of any time
// are programmes of that channel in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "epg/xmltv.h"
#include "epg/xmltv_match.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool trimmedText(std::string_view text) { return !text.empty() && !isBlank(text.front()) && !isBlank(text.back()); }

bool sameTexts(const XmltvGuide& a, XmltvText x, const XmltvGuide& b, XmltvText y) { return a.text(x) == b.text(y); }

bool sameGuides(const XmltvResult& a, const XmltvResult& b) {
  if (a.report.error.empty() != b.report.error.empty() || a.report.skippedBadTime != b.report.skippedBadTime ||
      a.report.skippedUnknownChannel != b.report.skippedUnknownChannel ||
      a.report.skippedChannels != b.report.skippedChannels)
    return false;
  if (a.guide.channels.size() != b.guide.channels.size() || a.guide.programmes.size() != b.guide.programmes.size())
    return false;
  for (std::size_t i = 0; i < a.guide.channels.size(); ++i) {
    const XmltvChannel& x = a.guide.channels[i];
    const XmltvChannel& y = b.guide.channels[i];
    if (x.id != y.id || x.names != y.names || x.first != y.first || x.count != y.count) return false;
  }
  for (std::size_t i = 0; i < a.guide.programmes.size(); ++i) {
    const XmltvProgramme& x = a.guide.programmes[i];
    const XmltvProgramme& y = b.guide.programmes[i];
    if (x.start != y.start || x.stop != y.stop || x.channel != y.channel ||
        !sameTexts(a.guide, x.title, b.guide, y.title) || !sameTexts(a.guide, x.subTitle, b.guide, y.subTitle) ||
        !sameTexts(a.guide, x.desc, b.guide, y.desc))
      return false;
  }
  return true;
}

bool inArena(const XmltvGuide& guide, XmltvText piece) {
  return piece.offset <= guide.texts.size() && piece.size <= guide.texts.size() - piece.offset;
}

void checkGuide(const XmltvGuide& guide, std::int64_t probe) {
  const XmltvIndex index(guide);
  std::set<std::string> ids;
  std::size_t covered = 0;
  for (std::uint32_t c = 0; c < guide.channels.size(); ++c) {
    const XmltvChannel& channel = guide.channels[c];
    require(trimmedText(channel.id) && ids.insert(channel.id).second);
    std::set<std::string> names;
    for (const std::string& name : channel.names) require(trimmedText(name) && names.insert(name).second);
    require(channel.count == 0 || channel.first == covered);
    covered += channel.count;
    require(covered <= guide.programmes.size());
    const auto programmes = guide.programmesOf(c);
    for (std::size_t k = 0; k < programmes.size(); ++k) {
      const XmltvProgramme& p = programmes[k];
      require(p.channel == c);
      require(k == 0 || programmes[k - 1].start <= p.start);
      require(p.stop == kXmltvNoStop || p.stop >= p.start);
      require(inArena(guide, p.title) && inArena(guide, p.subTitle) && inArena(guide, p.desc));
    }
    const std::optional<std::uint32_t> byId = index.find(GuideKey{"", channel.id});
    require(byId && guide.channels[*byId].id == channel.id);
    for (const std::string& name : channel.names) {
      const std::string key = nameKey(name);
      if (key.empty()) continue;
      const std::optional<std::uint32_t> byName = index.find(GuideKey{name, ""});
      require(byName && *byName <= c);  // this channel, or an earlier one of the same name
      bool same = false;
      for (const std::string& other : guide.channels[*byName].names) same = same || nameKey(other) == key;
      require(same);
    }
    const NowAndNext found = nowAndNext(guide, c, probe);
    const XmltvProgramme* const begin = programmes.data();
    const XmltvProgramme* const end = begin + programmes.size();
    if (found.now != nullptr) require(found.now >= begin && found.now < end && found.now->start <= probe);
    if (found.next != nullptr) require(found.next >= begin && found.next < end && found.next->start > probe);
  }
  require(covered == guide.programmes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  XmltvReader whole;
  whole.feed(bytes);
  const XmltvResult once = whole.finish();

  const std::size_t cut = size == 0 ? 0 : (data[size - 1] * 7919U + size) % (size + 1);
  XmltvReader halves;
  if (halves.feed(bytes.substr(0, cut))) halves.feed(bytes.substr(cut));
  const XmltvResult twice = halves.finish();
  require(sameGuides(once, twice));

  const std::int64_t probe = 1799064000 + static_cast<std::int64_t>(size) * 1800;
  checkGuide(once.guide, probe);
  return 0;
}
