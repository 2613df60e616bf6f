/*
 * Reads an XMLTV guide, plain or gzipped, from chunks of any size into channels, programmes and
 * one string that holds the programmes' texts. feed keeps back the first two bytes until decide
 * can tell the format; from then on route passes data to parseXml, through inflateInto when it is
 * gzip. Expat's callbacks startElement, characters and endElement build the guide in State,
 * steered by depth and inside. finish ends the parse, lets settle drop, sort and complete the
 * programmes, and moves the result out. The first failure is kept, and feeding stops there.
 */
#include "epg/xmltv.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// XML_Parse and zlib take int and uInt lengths: longer chunks go in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
// Marks "no channel" both in the reading state and in settle's renumbering table.
constexpr std::uint32_t kNoChannel = std::numeric_limits<std::uint32_t>::max();
// Beyond any real guide; keeps the shift in seconds far from overflow.
constexpr double kMaxShiftHours = 1e6;

// Plain ASCII tests: unlike std::isdigit and its kin, they ignore the locale and accept negative
// char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The caller must have checked that the range lies inside the text and holds digits. With the four
// digits at most used here the value cannot overflow.
int number(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// By this rule 2024 and 2000 are leap years, 1900 and 2023 are not.
bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; parseXmltvTime tests it earlier in the same
// condition.
int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, counted
// in 400-year eras of 146097 days from a year that starts in March, so the
// leap day falls at a year's end.
std::int64_t daysFromCivil(int year, int month, int day) {
  // January and February count as the end of the year before, so a leap day comes last.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Division rounds toward zero, so negative years are moved down first: y = -1 belongs to era -1,
  // not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // The term with 153 gives the days before a month counted from March: 0 for March, 31 for April,
  // 61 for May.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-03-01 the era is 5 and
  // the day of the era 24 * 365 + 6 = 8766, so the result is 730485 + 8766 - 719468 = 19783.
  return era * 146097 + dayOfEra - 719468;
}

// "+hhmm", "-hh:mm", "Z", "UTC", "GMT" or nothing, in seconds east of UTC.
std::optional<std::int64_t> zoneOffset(std::string_view zone) {
  // A time without a zone is taken as UTC.
  if (zone.empty() || zone == "Z" || equalsIgnoringCase(zone, "UTC") || equalsIgnoringCase(zone, "GMT")) return 0;
  if (zone.front() != '+' && zone.front() != '-') return std::nullopt;
  const int sign = zone.front() == '-' ? -1 : 1;
  std::string_view rest = zone.substr(1);
  std::string digits;
  if (rest.size() == 5 && rest[2] == ':') {
    digits = std::string(rest.substr(0, 2)) + std::string(rest.substr(3));
  } else if (rest.size() == 4) {
    digits = std::string(rest);
  } else {
    return std::nullopt;
  }
  // Needed before number(), which turns any character into a value unchecked.
  if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
  const int hours = number(digits, 0, 2);
  const int minutes = number(digits, 2, 2);
  if (hours > 23 || minutes > 59) return std::nullopt;
  // "+0130" gives 5400 and "-05:00" gives -18000.
  return sign * (hours * 3600 + minutes * 60);
}

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserFree>;

// A zlib inflate stream, ended with its owner.
struct Inflater {
  // zlib's inner state belongs to this one z_stream. A copy would make inflateEnd free it twice,
  // hence the deleted copy operations.
  z_stream stream{};
  bool open = false;
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
};

// Heterogeneous lookup, so a channel attribute is found without a copy.
struct TextHash {
  using is_transparent = void;
  // The standard gives a string and a string_view of the same characters the same hash, which
  // lookup by view depends on.
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Title, SubTitle and Desc must stay next to each other in this order: endField subtracts Title to
// get the index into best and bestRank.
enum class Field { DisplayName, Title, SubTitle, Desc, None };
enum class Inside { Nothing, Channel, Programme };
// Worse than the ranks 0 to 2 that rankOf gives, so the first text found fills an empty slot
// whatever its language.
constexpr int kNoRank = 3;

}  // namespace

// Takes a date alone or one with hours, minutes and seconds added in pairs; what is left out
// counts as 0. "20240301183000 +0100" is day 19783 plus 66600 seconds less 3600: 1709314200.
std::optional<std::int64_t> parseXmltvTime(std::string_view text) {
  text = trimmed(text);
  std::size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) ++digits;
  // An odd or other count would cut a field in half, so it is refused. This also guarantees the
  // digits that the number() calls below read.
  if (digits != 8 && digits != 10 && digits != 12 && digits != 14) return std::nullopt;
  const int year = number(text, 0, 4);
  const int month = number(text, 4, 2);
  const int day = number(text, 6, 2);
  const int hour = digits >= 10 ? number(text, 8, 2) : 0;
  const int minute = digits >= 12 ? number(text, 10, 2) : 0;
  const int second = digits >= 14 ? number(text, 12, 2) : 0;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;  // 60: a leap second
  const std::optional<std::int64_t> offset = zoneOffset(trimmed(text.substr(digits)));
  if (!offset) return std::nullopt;
  // The offset is subtracted because a zone east of UTC is ahead of it. A second of 60 runs over
  // into the next minute.
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - *offset;
}

struct XmltvReader::State {
  XmltvOptions options;
  std::int64_t shiftSeconds = 0;
  ParserHandle parser;
  XmltvGuide guide;
  XmltvReport report;
  bool failed = false;
  bool finished = false;

  // The first two bytes tell gzip from plain text.
  std::string head;
  bool decided = false;
  bool gzip = false;
  bool gzipEnded = false;
  Inflater inflater;
  std::vector<char> inflated;

  // Channel id to index in guide.channels. The indices hold until settle renumbers the channels.
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> channelIds;
  std::vector<bool> declared;  // per channel: a <channel> element names it, not only a programme
  // Programmes of one channel often follow each other, so the last answer is tried before the map.
  std::uint32_t lastChannel = kNoChannel;

  int depth = 0;
  Inside inside = Inside::Nothing;
  std::uint32_t channel = kNoChannel;  // of the <channel> being read
  bool skipProgramme = false;
  XmltvProgramme programme;
  Field field = Field::None;  // the element whose text is being gathered, at depth 3
  int fieldRank = kNoRank;
  std::string gathered;
  std::array<std::string, 3> best;  // title, sub-title, desc of the programme being read
  std::array<int, 3> bestRank{kNoRank, kNoRank, kNoRank};

  // Keeps the first reason. Stopping the parser makes XML_Parse return an error, for which
  // parseXml calls fail again; the early return stops that from replacing the real cause.
  void fail(std::string why) {
    if (failed) return;
    failed = true;
    report.error = std::move(why);
    if (parser) XML_StopParser(parser.get(), XML_FALSE);
  }

  // Also enters channels that a programme names before, or without, their <channel> element;
  // settle later removes those still undeclared. guide.channels and declared grow together so that
  // one index serves both.
  std::uint32_t channelFor(std::string_view id) {
    if (lastChannel != kNoChannel && guide.channels[lastChannel].id == id) return lastChannel;
    auto found = channelIds.find(id);
    if (found == channelIds.end()) {
      const auto index = static_cast<std::uint32_t>(guide.channels.size());
      guide.channels.push_back(XmltvChannel{std::string(id), {}, 0, 0});
      declared.push_back(false);
      found = channelIds.emplace(std::string(id), index).first;
    }
    lastChannel = found->second;
    return lastChannel;
  }

  // 0 for the chosen language, 1 for none given, 2 for another.
  int rankOf(const char* lang) const {
    const std::string_view given = lang != nullptr ? trimmed(lang) : std::string_view();
    if (given.empty()) return 1;
    const std::string_view wanted = options.language;
    // With no language chosen, a text without a lang attribute (rank 1) wins over one that has it.
    if (wanted.empty()) return 2;
    if (equalsIgnoringCase(given, wanted)) return 0;
    // A chosen "en" also matches "en-GB", but not "eng", where no hyphen follows.
    if (given.size() > wanted.size() && given[wanted.size()] == '-' &&
        equalsIgnoringCase(given.substr(0, wanted.size()), wanted))
      return 0;
    return 2;
  }

  void startProgramme(const char** attributes) {
    const char* start = nullptr;
    const char* stop = nullptr;
    const char* channelId = nullptr;
    // Expat passes names and values in turn, ended by a null name.
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
      if (std::strcmp(a[0], "start") == 0) start = a[1];
      else if (std::strcmp(a[0], "stop") == 0) stop = a[1];
      else if (std::strcmp(a[0], "channel") == 0) channelId = a[1];
    }
    // Set first, so that each early return below leaves the programme skipped and its child
    // elements ignored.
    skipProgramme = true;
    for (std::string& text : best) text.clear();
    bestRank = {kNoRank, kNoRank, kNoRank};
    const std::optional<std::int64_t> startTime = start != nullptr ? parseXmltvTime(start) : std::nullopt;
    const bool stopGiven = stop != nullptr && !trimmed(stop).empty();
    const std::optional<std::int64_t> stopTime = stopGiven ? parseXmltvTime(stop) : std::nullopt;
    // A missing or blank stop is allowed and filled in later. One that cannot be read, or lies
    // before the start, rejects the programme; a stop equal to the start passes.
    if (!startTime || (stopGiven && (!stopTime || *stopTime < *startTime))) {
      ++report.skippedBadTime;
      return;
    }
    const std::string_view id = channelId != nullptr ? trimmed(channelId) : std::string_view();
    if (id.empty()) {
      ++report.skippedUnknownChannel;
      return;
    }
    skipProgramme = false;
    programme = XmltvProgramme{};
    programme.start = *startTime + shiftSeconds;
    programme.stop = stopGiven ? *stopTime + shiftSeconds : kXmltvNoStop;
    // Looked up last, so a rejected programme does not create a channel.
    programme.channel = channelFor(id);
  }

  // Texts are kept as offset and length into one shared string, both 32 bits wide, hence the
  // limit. An empty text becomes a piece of length 0.
  XmltvText keep(std::string_view text) {
    if (guide.texts.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
      fail("the guide's texts pass 4 GiB");
      return {};
    }
    const XmltvText piece{static_cast<std::uint32_t>(guide.texts.size()), static_cast<std::uint32_t>(text.size())};
    guide.texts.append(text);
    return piece;
  }

  void endProgramme() {
    programme.title = keep(best[0]);
    programme.subTitle = keep(best[1]);
    programme.desc = keep(best[2]);
    // keep may have failed just above, and a programme that lost a text is not added.
    if (!failed) guide.programmes.push_back(programme);
  }

  // Depth 1 is the document element, depth 2 a channel or programme, depth 3 the fields with text.
  // Deeper elements are counted but otherwise ignored.
  void startElement(const char* name, const char** attributes) {
    ++depth;
    if (depth == 1) {
      if (std::strcmp(name, "tv") != 0) fail(std::string("not an XMLTV guide: its document is <") + name + ">");
      return;
    }
    if (depth == 2) {
      if (std::strcmp(name, "programme") == 0) {
        inside = Inside::Programme;
        startProgramme(attributes);
      } else if (std::strcmp(name, "channel") == 0) {
        inside = Inside::Channel;
        const char* id = nullptr;
        for (const char** a = attributes; a[0] != nullptr; a += 2)
          if (std::strcmp(a[0], "id") == 0) id = a[1];
        const std::string_view given = id != nullptr ? trimmed(id) : std::string_view();
        if (given.empty()) {
          ++report.skippedChannels;
          // Makes the display names inside this element pass unused.
          channel = kNoChannel;
        } else {
          channel = channelFor(given);
          declared[channel] = true;
        }
      }
      return;
    }
    if (depth != 3) return;
    field = Field::None;
    if (inside == Inside::Channel && channel != kNoChannel && std::strcmp(name, "display-name") == 0) {
      field = Field::DisplayName;
    } else if (inside == Inside::Programme && !skipProgramme) {
      if (std::strcmp(name, "title") == 0) field = Field::Title;
      else if (std::strcmp(name, "sub-title") == 0) field = Field::SubTitle;
      else if (std::strcmp(name, "desc") == 0) field = Field::Desc;
      if (field == Field::None) return;
      const char* lang = nullptr;
      for (const char** a = attributes; a[0] != nullptr; a += 2)
        if (std::strcmp(a[0], "lang") == 0) lang = a[1];
      fieldRank = rankOf(lang);
    }
    gathered.clear();
  }

  void endField() {
    const std::string_view text = trimmed(gathered);
    // An empty element does not take the slot, so a blank title in the chosen language leaves one
    // in another language standing.
    if (text.empty()) return;
    if (field == Field::DisplayName) {
      std::vector<std::string>& names = guide.channels[channel].names;
      if (std::find(names.begin(), names.end(), text) == names.end()) names.emplace_back(text);
      return;
    }
    const auto slot = static_cast<std::size_t>(field) - static_cast<std::size_t>(Field::Title);
    // Strictly less, so the first of equally ranked texts stays. With "en" chosen, titles marked
    // "de", unmarked and "en" have ranks 2, 1 and 0, and each replaces the one before.
    if (fieldRank < bestRank[slot]) {
      best[slot].assign(text);
      bestRank[slot] = fieldRank;
    }
  }

  // Tests the depth before lowering it, so it sees the same number as the matching startElement.
  void endElement() {
    if (depth == 3 && field != Field::None) {
      endField();
      field = Field::None;
    } else if (depth == 2) {
      if (inside == Inside::Programme && !skipProgramme) endProgramme();
      inside = Inside::Nothing;
    }
    --depth;
  }

  void characters(const char* text, int length) {
    // Expat may deliver one text in several calls, so they are joined. Text of nested elements is
    // left out: "a<b>c</b>d" gathers "ad".
    if (depth == 3 && field != Field::None) gathered.append(text, static_cast<std::size_t>(length));
  }

  // The loop body runs once even for size 0, because finish ends the document with an empty last
  // piece. That call is where expat reports elements left open.
  void parseXml(const char* data, std::size_t size, bool last) {
    do {
      const std::size_t piece = std::min(size, kMaxPiece);
      if (XML_Parse(parser.get(), data, static_cast<int>(piece), last && piece == size ? XML_TRUE : XML_FALSE) !=
          XML_STATUS_OK) {
        fail("line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
             XML_ErrorString(XML_GetErrorCode(parser.get())));
        return;
      }
      data += piece;
      size -= piece;
    } while (size > 0 && !failed);
  }

  void inflateInto(const char* data, std::size_t size) {
    if (gzipEnded && size > 0) {
      // Another member follows, as a guide made of concatenated gzip files has.
      inflateReset(&inflater.stream);
      gzipEnded = false;
    }
    while (size > 0 && !failed) {
      const std::size_t piece = std::min(size, kMaxPiece);
      z_stream& z = inflater.stream;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      z.avail_in = static_cast<uInt>(piece);
      data += piece;
      size -= piece;
      // Each turn empties the output buffer into the parser, so memory stays bounded however far
      // the data expands.
      while (!failed) {
        z.next_out = reinterpret_cast<Bytef*>(inflated.data());
        z.avail_out = static_cast<uInt>(inflated.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        // What came out before a fault is read first, so the guide does not
        // depend on how the bytes were cut.
        const std::size_t produced = inflated.size() - z.avail_out;
        if (produced > 0) parseXml(inflated.data(), produced, false);
        if (failed) return;
        // Z_BUF_ERROR means only that no progress was possible, not that the data is bad.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
          fail(std::string("the gzip data is bad: ") + (z.msg != nullptr ? z.msg : "error " + std::to_string(rc)));
          return;
        }
        // A member may end inside the input. inflateReset leaves next_in and avail_in alone, so
        // the next turn goes on with the bytes behind it.
        if (rc == Z_STREAM_END) {
          if (z.avail_in == 0) {
            gzipEnded = true;
            break;
          }
          inflateReset(&z);
          continue;
        }
        // A full output buffer may mean that zlib holds more, so running out of input alone does
        // not end the loop.
        if (z.avail_in == 0 && z.avail_out != 0) break;  // all taken in, all given out
        if (rc == Z_BUF_ERROR) break;
      }
    }
  }

  void route(const char* data, std::size_t size) {
    if (gzip) inflateInto(data, size);
    else if (size > 0) parseXml(data, size, false);
  }

  void decide() {
    decided = true;
    // The size test matters when finish calls this for input shorter than two bytes.
    gzip = head.size() == 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
    if (gzip) {
      // 15 + 32: the largest window, with the gzip header found by zlib.
      if (inflateInit2(&inflater.stream, 15 + 32) != Z_OK) {
        fail("cannot start gzip decompression");
        return;
      }
      // Set only after zlib has started, since the destructor calls inflateEnd on the strength of
      // it.
      inflater.open = true;
      inflated.resize(kChunkSize);
    }
    // The bytes held back belong to the data and must go through before the rest of the chunk.
    route(head.data(), head.size());
  }

  // Channels no <channel> element declares go, with their programmes;
  // programmes are put in order and missing stops filled in.
  void settle() {
    // Old index to new: with channels A, B, C and B undeclared it holds 0, kNoChannel, 1. After
    // this the indices in channelIds and lastChannel no longer fit, so no more XML may be parsed.
    std::vector<std::uint32_t> renumbered(guide.channels.size(), kNoChannel);
    std::vector<XmltvChannel> kept;
    for (std::size_t i = 0; i < guide.channels.size(); ++i) {
      if (!declared[i]) continue;
      renumbered[i] = static_cast<std::uint32_t>(kept.size());
      kept.push_back(std::move(guide.channels[i]));
    }
    guide.channels = std::move(kept);
    std::size_t to = 0;
    for (XmltvProgramme& p : guide.programmes) {
      if (renumbered[p.channel] == kNoChannel) {
        ++report.skippedUnknownChannel;
        continue;
      }
      p.channel = renumbered[p.channel];
      // `to` never gets ahead of the element being read, so the list can be packed in place.
      guide.programmes[to++] = p;
    }
    guide.programmes.resize(to);
    const auto order = [](const XmltvProgramme& a, const XmltvProgramme& b) {
      return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
    };
    // The stable sort keeps programmes with the same channel and start in document order. Sorting
    // by channel makes each channel's programmes one run, which first and count describe below.
    if (!std::is_sorted(guide.programmes.begin(), guide.programmes.end(), order))
      std::stable_sort(guide.programmes.begin(), guide.programmes.end(), order);
    for (std::size_t i = 0; i < guide.programmes.size();) {
      const std::uint32_t c = guide.programmes[i].channel;
      std::size_t end = i;
      while (end < guide.programmes.size() && guide.programmes[end].channel == c) ++end;
      guide.channels[c].first = static_cast<std::uint32_t>(i);
      guide.channels[c].count = static_cast<std::uint32_t>(end - i);
      fillStops(i, end);
      i = end;
    }
    guide.programmes.shrink_to_fit();
    guide.texts.shrink_to_fit();
  }

  // A programme without a stop ends where the next one that starts later
  // begins; the last one's end stays unknown.
  void fillStops(std::size_t first, std::size_t end) {
    // Going backwards, this holds the nearest start that is truly later. With starts 100, 100, 200
    // and no stops, both first programmes end at 200, where taking the neighbour's start would
    // give the first one no length.
    std::int64_t laterStart = kXmltvNoStop;
    for (std::size_t i = end; i-- > first;) {
      XmltvProgramme& p = guide.programmes[i];
      if (i + 1 < end && guide.programmes[i + 1].start > p.start) laterStart = guide.programmes[i + 1].start;
      if (p.stop == kXmltvNoStop) p.stop = laterStart;
    }
  }
};

XmltvReader::XmltvReader(XmltvOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  const double shift = s.options.shiftHours;
  // A shift that is not finite or is out of range is ignored and leaves 0; 1.5 hours becomes 5400
  // seconds.
  if (std::isfinite(shift) && std::fabs(shift) <= kMaxShiftHours) s.shiftSeconds = std::llround(shift * 3600);
  s.parser.reset(XML_ParserCreate(nullptr));
  if (!s.parser) {
    s.fail("cannot start the XML parser");
    return;
  }
  // Expat keeps this pointer for the callbacks, so the State must stay at one address; it is
  // allocated on its own for the reader.
  XML_SetUserData(s.parser.get(), &s);
  XML_SetElementHandler(
      s.parser.get(),
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        static_cast<State*>(user)->startElement(name, attributes);
      },
      [](void* user, const XML_Char*) { static_cast<State*>(user)->endElement(); });
  XML_SetCharacterDataHandler(s.parser.get(), [](void* user, const XML_Char* text, int length) {
    static_cast<State*>(user)->characters(text, length);
  });
}

// Defined here because destroying state_ needs the complete State.
XmltvReader::~XmltvReader() = default;

bool XmltvReader::feed(std::string_view bytes) {
  State& s = *state_;
  if (s.failed || s.finished) return false;
  if (!s.decided) {
    const std::size_t take = std::min(bytes.size(), 2 - s.head.size());
    s.head.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // Too little to tell the format yet, which is no failure.
    if (s.head.size() < 2) return true;
    s.decide();
  }
  s.route(bytes.data(), bytes.size());
  return !s.failed;
}

XmltvResult XmltvReader::finish() {
  State& s = *state_;
  if (!s.finished && !s.failed) {
    if (!s.decided) s.decide();
    // A member was begun but its end did not come. Tested before the XML is ended, so a cut
    // download is reported as such and not as an XML error.
    if (s.gzip && !s.gzipEnded && !s.failed) s.fail("the gzip data ends early");
    if (!s.failed) s.parseXml("", 0, true);
  }
  s.finished = true;
  // Runs after a failure too, so what was read before the fault is returned in order along with
  // the error.
  s.settle();
  return XmltvResult{std::move(s.guide), std::move(s.report)};
}

XmltvResult readXmltvFile(const std::string& path, XmltvOptions options) {
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    XmltvResult result;
    result.report.error = "cannot open " + path + ": " + std::strerror(errno);
    return result;
  }
  XmltvReader reader(std::move(options));
  std::vector<char> buffer(kChunkSize);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // feed returns false after a fault, and reading on would be pointless; finish below still
    // collects the report.
    if (got > 0 && !reader.feed(std::string_view(buffer.data(), got))) break;
    // A short read means the end of the file or an error, told apart by ferror.
    if (got < buffer.size()) break;
  }
  const bool readError = std::ferror(file.get()) != 0;
  XmltvResult result = reader.finish();
  // The parser's word on a file cut short by the failed read would mislead.
  if (readError) result.report.error = "cannot read " + path;
  return result;
}
