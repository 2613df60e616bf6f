// The reader of a stream's own programme guide: DVB times, sections
// gathered from packets however they are laid out, version numbers, bad
// sections of every kind, and a real constant-rate stream that carries the
// tables in its null packets and changes its present event mid-stream.
#include "epg/si_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/media.h"
#include "support/si_sections.h"

namespace {

using ondrix::SiReader;
using testsupport::Bytes;
using testsupport::SiEvent;
using testsupport::TsPacket;

constexpr std::uint16_t kSdt = 0x11;
constexpr std::uint16_t kEit = 0x12;
constexpr std::uint16_t kService = 0x0101;

void feed(SiReader& reader, const std::vector<TsPacket>& packets) {
  for (const TsPacket& packet : packets) reader.feed(packet);
}

SiEvent event(std::uint16_t id, const std::string& title, const std::string& text = "") {
  SiEvent e;
  e.eventId = id;
  e.start = testsupport::dvbTime(2027, 1, 4, 20, 15, 0);
  e.duration = testsupport::dvbDuration(1, 30, 0);
  e.title = testsupport::text(title);
  e.text = testsupport::text(text);
  return e;
}

std::string presentTitle(const SiReader& reader, std::uint16_t service = kService) {
  const ondrix::EpgService* s = reader.service(service);
  return s && s->present ? s->present->title : "(none)";
}

struct TimeCase {
  const char* name;
  std::uint64_t field;
  std::optional<std::int64_t> seconds;
};

TEST(DvbTime, UtcFromMjdAndBcd) {
  const TimeCase cases[] = {
      {"the worked example 93/10/13 12:45:00", 0xC079124500ull, testsupport::unixTime(1993, 10, 13, 12, 45, 0)},
      {"midnight of 1970-01-01", testsupport::dvbTime(1970, 1, 1, 0, 0, 0), 0},
      {"a leap day", testsupport::dvbTime(2028, 2, 29, 23, 59, 59), testsupport::unixTime(2028, 2, 29, 23, 59, 59)},
      {"undefined: all bits set", 0xFFFFFFFFFFull, std::nullopt},
      {"a hex digit in the hours", 0xC0791A4500ull, std::nullopt},
      {"hour 24", 0xC079244500ull, std::nullopt},
      {"minute 60", 0xC079126000ull, std::nullopt},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(ondrix::dvbUtcSeconds(c.field), c.seconds) << c.name;
}

TEST(DvbTime, DurationFromBcd) {
  const struct {
    std::uint32_t field;
    std::optional<std::int32_t> seconds;
  } cases[] = {
      {0x014530, 6330}, {0x000000, 0}, {0x993959, 99 * 3600 + 39 * 60 + 59},
      {0xFFFFFF, std::nullopt}, {0x0160FF, std::nullopt}, {0x00A000, std::nullopt}, {0x000060, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ondrix::dvbDurationSeconds(c.field), c.seconds) << std::hex << c.field;
}

// The same three tables, laid into packets in different ways, read alike.
struct LayoutCase {
  const char* name;
  std::function<std::vector<TsPacket>(const Bytes& present, const Bytes& following, const Bytes& sdt)> lay;
  std::string presentText;
};

std::vector<TsPacket> separately(const Bytes& present, const Bytes& following, const Bytes& sdt) {
  std::uint8_t eitCounter = 0x0F, sdtCounter = 0x0F;
  std::vector<TsPacket> packets = testsupport::packetise(kSdt, {sdt}, sdtCounter);
  for (const Bytes* s : {&present, &following}) {
    const std::vector<TsPacket> more = testsupport::packetise(kEit, {*s}, eitCounter);
    packets.insert(packets.end(), more.begin(), more.end());
  }
  return packets;
}

std::vector<TsPacket> together(const Bytes& present, const Bytes& following, const Bytes& sdt) {
  std::uint8_t eitCounter = 0x0F, sdtCounter = 0x0F;
  std::vector<TsPacket> packets = testsupport::packetise(kEit, {present, following}, eitCounter);
  const std::vector<TsPacket> more = testsupport::packetise(kSdt, {sdt}, sdtCounter);
  packets.insert(packets.end(), more.begin(), more.end());
  return packets;
}

const std::string kLongText(240, 'x');
// 37 bytes of EIT around the title and text: 145 of them make a section of
// 182 bytes, after which the next section's header has one byte in the
// packet and the rest in the next.
const std::string kSplitHeaderText(145 - 7, 'y');

const LayoutCase kLayouts[] = {
    {"each table in packets of its own", separately, "text"},
    {"present and following in one packet", together, "text"},
    {"a section over four packets", together, kLongText},
    {"a header cut between packets", together, kSplitHeaderText},
    {"every packet sent twice",
     [](const Bytes& p, const Bytes& f, const Bytes& s) {
       std::vector<TsPacket> twice;
       for (const TsPacket& packet : together(p, f, s)) twice.insert(twice.end(), {packet, packet});
       return twice;
     },
     "text"},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class SectionLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(SectionLayoutTest, ReadsPresentFollowingAndService) {
  const LayoutCase& c = GetParam();
  SiEvent now = event(7, "Evening", c.presentText);
  if (c.presentText == kLongText) {
    // Two extended event descriptors, passed over, to make it long.
    for (int i = 0; i < 2; ++i) {
      now.moreDescriptors.push_back(0x4E);
      now.moreDescriptors.push_back(200);
      now.moreDescriptors.insert(now.moreDescriptors.end(), 200, 'z');
    }
  }
  const Bytes present = testsupport::eitSection(kService, 3, 0, now);
  const Bytes following = testsupport::eitSection(kService, 3, 1, event(8, "Late"));
  const Bytes sdt = testsupport::sdtSection(1, 0, {{kService, testsupport::text("Ondrix"), testsupport::text("One")}});
  const std::vector<TsPacket> packets = c.lay(present, following, sdt);
  if (c.presentText == kSplitHeaderText) {
    ASSERT_EQ(present.size(), 182u);
    ASSERT_EQ(packets[0][3] & 0x0F, 0);
    ASSERT_EQ(packets[1][1] & 0x40, 0) << "the following section's start must not be marked in the second packet";
  }
  if (c.presentText == kLongText) {
    ASSERT_GE(present.size(), 3 * 184u);
  }

  SiReader reader;
  feed(reader, packets);
  const ondrix::EpgService* service = reader.service(kService);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(service->present && service->following);
  EXPECT_EQ(service->present->eventId, 7);
  EXPECT_EQ(service->present->title, "Evening");
  EXPECT_EQ(service->present->text, c.presentText);
  EXPECT_EQ(service->present->language, "eng");
  EXPECT_EQ(service->present->start, testsupport::unixTime(2027, 1, 4, 20, 15, 0));
  EXPECT_EQ(service->present->durationSeconds, 5400);
  EXPECT_EQ(service->present->running, static_cast<std::uint8_t>(ondrix::RunningStatus::Running));
  EXPECT_EQ(service->following->eventId, 8);
  EXPECT_EQ(service->following->title, "Late");
  EXPECT_EQ(service->name, "One");
  EXPECT_EQ(service->provider, "Ondrix");
  EXPECT_EQ(reader.badSections(), 0u);
  EXPECT_EQ(reader.sectionsParsed(), 3u);
}

std::string layoutName(const testing::TestParamInfo<LayoutCase>& info) { return testsupport::caseNameOf(info.param.name); }
INSTANTIATE_TEST_SUITE_P(Layouts, SectionLayoutTest, testing::ValuesIn(kLayouts), layoutName);

TEST(SiReader, FollowsVersionNumbers) {
  SiReader reader;
  std::uint8_t counter = 0x0F;
  const auto send = [&](std::uint8_t version, std::uint8_t section, const std::string& title) {
    feed(reader, testsupport::packetise(kEit, {testsupport::eitSection(kService, version, section, event(1, title))}, counter));
  };
  send(4, 0, "First");
  EXPECT_EQ(presentTitle(reader), "First");
  EXPECT_EQ(reader.changes(), 1u);
  EXPECT_EQ(reader.sectionsParsed(), 1u);

  send(4, 0, "Same version, other bytes");  // not parsed again
  EXPECT_EQ(presentTitle(reader), "First");
  EXPECT_EQ(reader.sectionsParsed(), 1u);
  EXPECT_EQ(reader.changes(), 1u);

  send(5, 0, "Second");
  EXPECT_EQ(presentTitle(reader), "Second");
  EXPECT_EQ(reader.changes(), 2u);

  send(5, 1, "Next");  // the following section has a version of its own
  EXPECT_EQ(reader.service(kService)->following->title, "Next");
  EXPECT_EQ(reader.changes(), 3u);

  send(4, 0, "Second");  // a new number with the same content: parsed, nothing changed
  EXPECT_EQ(reader.sectionsParsed(), 4u);
  EXPECT_EQ(reader.changes(), 3u);

  feed(reader, testsupport::packetise(kEit, {testsupport::eitSection(kService, 6, 0, std::nullopt)}, counter));
  EXPECT_FALSE(reader.service(kService)->present) << "an empty present section: nothing is running";
  EXPECT_EQ(reader.changes(), 4u);
  EXPECT_EQ(reader.badSections(), 0u);
}

TEST(SiReader, UndefinedTimesAreUnknownNotDates) {
  SiEvent e = event(9, "Open end");
  e.start = 0xFFFFFFFFFFull;
  e.duration = 0xFFFFFF;
  e.running = 2;
  e.language = "deu";
  SiReader reader;
  std::uint8_t counter = 0;
  feed(reader, testsupport::packetise(kEit, {testsupport::eitSection(kService, 0, 1, e)}, counter));
  const ondrix::EpgService* service = reader.service(kService);
  ASSERT_TRUE(service && service->following);
  EXPECT_EQ(service->following->start, std::nullopt);
  EXPECT_EQ(service->following->durationSeconds, std::nullopt);
  EXPECT_EQ(service->following->running, static_cast<std::uint8_t>(ondrix::RunningStatus::StartsSoon));
  EXPECT_EQ(service->following->language, "deu");
  EXPECT_FALSE(service->present);
}

TEST(SiReader, ServiceNamesInTheirTables) {
  SiReader reader;
  std::uint8_t counter = 0;
  feed(reader, testsupport::packetise(kSdt, {testsupport::sdtSection(1, 0, {
      {0x0001, testsupport::text("ARD"), testsupport::text("Das Erste")},
      {0x0002, testsupport::text("\x01\xBF\xD5\xE0\xD2\xEB\xD9"), testsupport::text("\x01\xBA\xD0\xDD\xD0\xDB")},
  })}, counter));
  ASSERT_NE(reader.service(1), nullptr);
  ASSERT_NE(reader.service(2), nullptr);
  EXPECT_EQ(reader.service(1)->name, "Das Erste");
  EXPECT_EQ(reader.service(1)->provider, "ARD");
  EXPECT_EQ(reader.service(2)->name, "Канал");
  EXPECT_EQ(reader.service(2)->provider, "Первый");
  EXPECT_EQ(reader.changes(), 2u);
}

TEST(SiReader, PassesOverOtherPacketsAndTables) {
  SiReader reader;
  std::uint8_t counter = 0;
  const Bytes present = testsupport::eitSection(kService, 0, 0, event(1, "Elsewhere"));
  feed(reader, testsupport::packetise(0x13, {present}, counter));  // another PID
  std::vector<TsPacket> errored = testsupport::packetise(kEit, {present}, counter);
  errored[0][1] |= 0x80;  // transport_error_indicator
  feed(reader, errored);
  Bytes schedule = present;
  schedule[0] = 0x50;  // a schedule table on the EIT PID
  testsupport::setCrc(schedule);
  Bytes next = present;
  next[5] &= 0xFE;  // current_next_indicator 0: not yet in force
  testsupport::setCrc(next);
  Bytes other = present;
  other[0] = 0x4F;  // present/following of another transport stream
  testsupport::setCrc(other);
  feed(reader, testsupport::packetise(kEit, {schedule, next, other}, counter));
  reader.feed(std::span<const std::uint8_t>(testsupport::packetise(kEit, {present}, counter)[0]).first(187));
  EXPECT_TRUE(reader.services().empty());
  EXPECT_EQ(reader.changes(), 0u);
  EXPECT_EQ(reader.badSections(), 0u);
}

// A good version first, then a bad section (with a newer version number),
// then a good one again: the bad one is counted and leaves what was read,
// and the reader reads on after it.
struct BadCase {
  const char* name;
  // Makes the packets of the bad section from a good one (a present EIT
  // section, version 1, title "Bad"); `counter` is the PID's continuity.
  std::function<std::vector<TsPacket>(Bytes section, std::uint8_t& counter)> bad;
};

std::vector<TsPacket> packed(const Bytes& section, std::uint8_t& counter) {
  return testsupport::packetise(kEit, {section}, counter);
}

// EIT offsets: the low byte of the event's descriptors_loop_length at 25,
// the short event descriptor's length at 27, its title's length at 31.
constexpr std::size_t kLoopLength = 25;
constexpr std::size_t kDescriptorLength = 27;
constexpr std::size_t kTitleLength = 31;

const BadCase kBadCases[] = {
    {"a wrong crc", [](Bytes s, std::uint8_t& c) { s.back() ^= 0x01; return packed(s, c); }},
    {"a body byte changed under its crc", [](Bytes s, std::uint8_t& c) { s[33] ^= 0x20; return packed(s, c); }},
    {"cut short by a lost packet",
     [](Bytes s, std::uint8_t& c) {
       s.insert(s.end() - 4, 400, 0);  // after the event: two more packets
       s[1] = static_cast<std::uint8_t>(0xF0 | ((s.size() - 3) >> 8));
       s[2] = static_cast<std::uint8_t>(s.size() - 3);
       testsupport::setCrc(s);
       std::vector<TsPacket> packets = packed(s, c);
       packets.erase(packets.begin() + 1);
       return packets;
     }},
    {"section_length longer than the data",
     [](Bytes s, std::uint8_t& c) {
       s[2] = static_cast<std::uint8_t>(s[2] + 40);
       return packed(s, c);
     }},
    {"section_length shorter than the header",
     [](Bytes s, std::uint8_t& c) {
       s[1] = 0xF0;
       s[2] = 9;
       testsupport::setCrc(s);
       return packed(Bytes(s.begin(), s.begin() + 12), c);
     }},
    {"section_length past the longest section",
     [](Bytes s, std::uint8_t& c) {
       s[1] = 0xFF;
       s[2] = 0xFF;
       return packed(s, c);
     }},
    {"the event's descriptors past the section",
     [](Bytes s, std::uint8_t& c) {
       s[kLoopLength] = static_cast<std::uint8_t>(s[kLoopLength] + 10);
       testsupport::setCrc(s);
       return packed(s, c);
     }},
    {"a descriptor past its event's loop",
     [](Bytes s, std::uint8_t& c) {
       s[kDescriptorLength] = static_cast<std::uint8_t>(s[kDescriptorLength] + 3);
       testsupport::setCrc(s);
       return packed(s, c);
     }},
    {"a title past its descriptor",
     [](Bytes s, std::uint8_t& c) {
       s[kTitleLength] = static_cast<std::uint8_t>(s[kTitleLength] + 30);
       testsupport::setCrc(s);
       return packed(s, c);
     }},
    {"a short event descriptor shorter than its fixed part",
     [](Bytes s, std::uint8_t& c) {
       // descriptor of length 3 (the language only): the event loop and
       // the section shrink with it
       const std::size_t cut = s[kDescriptorLength] - 3;
       s.erase(s.begin() + kDescriptorLength + 4, s.begin() + kDescriptorLength + 4 + static_cast<std::ptrdiff_t>(cut));
       s[kDescriptorLength] = 3;
       s[kLoopLength] = static_cast<std::uint8_t>(s[kLoopLength] - cut);
       s[2] = static_cast<std::uint8_t>(s[2] - cut);
       testsupport::setCrc(s);
       return packed(s, c);
     }},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadSectionTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadSectionTest, IsCountedAndChangesNothing) {
  SiReader reader;
  std::uint8_t counter = 0x0F;
  feed(reader, packed(testsupport::eitSection(kService, 0, 0, event(1, "Good")), counter));
  ASSERT_EQ(presentTitle(reader), "Good");
  const std::uint64_t changes = reader.changes();

  feed(reader, GetParam().bad(testsupport::eitSection(kService, 1, 0, event(2, "Bad")), counter));
  // The next section starts in a packet of its own: a section still
  // waiting for its end is found cut there.
  feed(reader, packed(testsupport::eitSection(kService, 2, 1, event(3, "Later")), counter));
  EXPECT_GE(reader.badSections(), 1u);
  EXPECT_EQ(presentTitle(reader), "Good");
  EXPECT_EQ(reader.service(kService)->present->eventId, 1);
  EXPECT_EQ(reader.changes(), changes + 1) << "only the following event was new";

  feed(reader, packed(testsupport::eitSection(kService, 3, 0, event(4, "After")), counter));
  EXPECT_EQ(presentTitle(reader), "After");
}

std::string badName(const testing::TestParamInfo<BadCase>& info) { return testsupport::caseNameOf(info.param.name); }
INSTANTIATE_TEST_SUITE_P(Bad, BadSectionTest, testing::ValuesIn(kBadCases), badName);

TEST(SiReader, BadServiceDescriptorLeavesTheName) {
  SiReader reader;
  std::uint8_t counter = 0;
  feed(reader, testsupport::packetise(kSdt, {testsupport::sdtSection(1, 0, {{1, testsupport::text("P"), testsupport::text("Good")}})}, counter));
  Bytes bad = testsupport::sdtSection(1, 1, {{1, testsupport::text("P"), testsupport::text("Bad")}});
  bad[19] = static_cast<std::uint8_t>(bad[19] + 20);  // the provider's length, past the descriptor
  testsupport::setCrc(bad);
  feed(reader, testsupport::packetise(kSdt, {bad}, counter));
  EXPECT_EQ(reader.badSections(), 1u);
  EXPECT_EQ(reader.service(1)->name, "Good");
}

Bytes liveLoop() {
  std::ifstream in(testsupport::testMedia("live-red.ts"), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The SDT ffmpeg wrote into the loop, read as it is.
TEST(SiReader, ReadsTheServiceFfmpegWrote) {
  const Bytes ts = liveLoop();
  SiReader reader;
  for (std::size_t i = 0; (i + 1) * 188 <= ts.size(); ++i) reader.feed(std::span<const std::uint8_t>(ts).subspan(i * 188, 188));
  ASSERT_NE(reader.service(1), nullptr);
  EXPECT_EQ(reader.service(1)->name, "Service01");
  EXPECT_EQ(reader.service(1)->provider, "FFmpeg");
  EXPECT_FALSE(reader.service(1)->present) << "ffmpeg writes no EIT";
  EXPECT_EQ(reader.badSections(), 0u);
  EXPECT_EQ(reader.sectionsParsed(), 1u);
}

// A real 4 Mbit/s live loop with the tables muxed into its null packets
// (ffmpeg's own SDT taken out first): the SDT and present/following every
// 400 packets, and from packet 3000 on a new version whose present event is
// the one that was following. The reader sees the new title at the very
// packet that completes its section.
TEST(SiReader, MuxedIntoConstantRateStream) {
  Bytes ts = liveLoop();
  ASSERT_GT(ts.size(), 8000u * 188);
  ASSERT_GT(testsupport::nullOut(ts, kSdt), 0u);
  const Bytes original = ts;
  const std::size_t nulls = testsupport::nullPackets(ts).size();
  ASSERT_GT(nulls, 1000u) << "the loop is padded to its rate with null packets";

  std::uint8_t eitCounter = 0x0F, sdtCounter = 0x0F;
  const Bytes sdt = testsupport::sdtSection(1, 0, {{kService, testsupport::text("Ondrix"), testsupport::text("Red")}});
  SiEvent news = event(100, "Morning News", "The headlines");
  SiEvent weather = event(101, "Weather");
  weather.start = testsupport::dvbTime(2027, 1, 4, 21, 45, 0);
  weather.duration = testsupport::dvbDuration(0, 10, 0);
  SiEvent film = event(102, "\x15" "Amélie");
  const std::size_t changeAt = 3000;
  std::size_t changedAt = 0;  // the packet where the new present section ends
  for (std::size_t at = 0; at + 400 < ts.size() / 188; at += 400) {
    const bool later = at >= changeAt;
    const std::uint8_t version = later ? 1 : 0;
    std::vector<TsPacket> packets = testsupport::packetise(kSdt, {sdt}, sdtCounter);
    const std::vector<TsPacket> eit = testsupport::packetise(
        kEit, {testsupport::eitSection(kService, version, 0, later ? weather : news),
               testsupport::eitSection(kService, version, 1, later ? film : weather)}, eitCounter);
    packets.insert(packets.end(), eit.begin(), eit.end());
    const std::size_t last = testsupport::muxIntoNullPackets(ts, at, packets);
    if (later && changedAt == 0) changedAt = last;
  }
  ASSERT_GT(changedAt, changeAt);

  // Only null packets were replaced: the size and every other packet stay.
  ASSERT_EQ(ts.size(), original.size());
  std::size_t replaced = 0;
  for (std::size_t i = 0; i * 188 < ts.size(); ++i) {
    if (std::equal(ts.begin() + i * 188, ts.begin() + (i + 1) * 188, original.begin() + i * 188)) continue;
    ++replaced;
    ASSERT_EQ(original[i * 188 + 1] & 0x1F, 0x1F) << "packet " << i << " was not a null packet";
  }
  EXPECT_GT(replaced, 0u);
  EXPECT_EQ(testsupport::nullPackets(ts).size(), nulls - replaced);

  SiReader reader;
  std::optional<std::size_t> sawWeather;
  for (std::size_t i = 0; i * 188 < ts.size(); ++i) {
    reader.feed(std::span<const std::uint8_t>(ts).subspan(i * 188, 188));
    if (i + 1 == changeAt) {
      ASSERT_EQ(presentTitle(reader), "Morning News");
    }
    if (!sawWeather && presentTitle(reader) == "Weather") sawWeather = i;
  }
  EXPECT_EQ(sawWeather, changedAt);
  const ondrix::EpgService* service = reader.service(kService);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->name, "Red");
  EXPECT_EQ(service->present->start, testsupport::unixTime(2027, 1, 4, 21, 45, 0));
  EXPECT_EQ(service->present->durationSeconds, 600);
  EXPECT_EQ(service->following->title, "Amélie");
  EXPECT_EQ(reader.badSections(), 0u);
  // Read once per version, not once per repetition: SDT, then present and
  // following twice.
  EXPECT_EQ(reader.sectionsParsed(), 5u);
  EXPECT_EQ(reader.changes(), 5u) << "service, present, following; then the new present and following";
}

}  // namespace
