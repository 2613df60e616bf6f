// XMLTV programme guides read as a stream: bytes are fed in chunks of any
// size as they arrive (a download) or as a file is read (64 KiB at a time),
// plain or gzip (known by its first two bytes), through expat into a compact
// guide: channels with their display-names, and programmes with UTC start and
// stop and their title, sub-title and description kept in one text arena.
// - A bad or cut-off guide is an error in the report; the programmes read up
//   to that point are kept. Programmes skipped for a bad time or a channel
//   the guide does not declare are counted, never dropped unseen.
// - Pure over bytes apart from readXmltvFile; one reader per guide, not
//   shared between threads.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A piece of the guide's text arena.
struct XmltvText {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

inline constexpr std::int64_t kXmltvNoStop = std::numeric_limits<std::int64_t>::min();

struct XmltvProgramme {
  std::int64_t start = 0;           // UTC seconds since 1970
  std::int64_t stop = kXmltvNoStop;  // the next programme's start where the guide gave none
  std::uint32_t channel = 0;         // index into XmltvGuide::channels
  XmltvText title;
  XmltvText subTitle;
  XmltvText desc;
};

struct XmltvChannel {
  std::string id;
  std::vector<std::string> names;  // display-names, in the guide's order, each once
  std::uint32_t first = 0;         // its programmes: programmes[first, first + count)
  std::uint32_t count = 0;
};

struct XmltvGuide {
  std::vector<XmltvChannel> channels;      // in the guide's order
  std::vector<XmltvProgramme> programmes;  // by channel, then by start
  std::string texts;                       // the arena every XmltvText points into

  std::string_view text(XmltvText piece) const { return std::string_view(texts).substr(piece.offset, piece.size); }
  std::span<const XmltvProgramme> programmesOf(std::uint32_t channel) const {
    const XmltvChannel& c = channels[channel];
    return std::span<const XmltvProgramme>(programmes).subspan(c.first, c.count);
  }
};

struct XmltvReport {
  std::string error;                    // empty when the whole guide was read
  std::size_t skippedBadTime = 0;       // start missing or unreadable, stop unreadable or before start
  std::size_t skippedUnknownChannel = 0;  // no channel attribute, or one no <channel> declares
  std::size_t skippedChannels = 0;      // <channel> elements without an id
};

struct XmltvOptions {
  double shiftHours = 0;  // added to every start and stop (--epg-shift); may be fractional or negative
  // The language whose title, sub-title and description win; then those
  // without a lang attribute, then the first given.
  std::string language;
};

struct XmltvResult {
  XmltvGuide guide;
  XmltvReport report;
};

// A time as XMLTV writes it, "YYYYMMDDhhmmss +hhmm": seconds, minutes or the
// hour may be left off, the zone too (then UTC); the zone may also be
// "+hh:mm", "Z", "UTC" or "GMT". Seconds since 1970 in UTC, or nothing.
std::optional<std::int64_t> parseXmltvTime(std::string_view text);

class XmltvReader {
 public:
  explicit XmltvReader(XmltvOptions options = {});
  ~XmltvReader();
  XmltvReader(const XmltvReader&) = delete;
  XmltvReader& operator=(const XmltvReader&) = delete;

  // The next bytes of the guide. False once the guide is found bad (the
  // report of finish() says why); later bytes are then ignored.
  bool feed(std::string_view bytes);

  // The end of the guide: a guide cut short is an error. Returns what was
  // read; the reader is spent.
  XmltvResult finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a whole guide file, 64 KiB at a time. A file that cannot be opened
// or read is an error in the report.
XmltvResult readXmltvFile(const std::string& path, XmltvOptions options = {});
