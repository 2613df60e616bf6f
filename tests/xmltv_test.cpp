// The XMLTV reader: times in every form and zone, the guide it builds, what
// it skips and counts, gzip, chunks cut anywhere, bad and cut-off guides, and
// a guide of 100,000 programmes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "epg/xmltv.h"
#include "support/case_name.h"
#include "support/temp_dir.h"
#include "support/xmltv_guide.h"

namespace {

// The expected times below are written as offsets from this moment wherever they lie near it.
constexpr std::int64_t kNoon = 1799064000;  // 2027-01-04 12:00:00 UTC
constexpr std::int64_t kHour = 3600;

using testsupport::deflated;

// Z_FINISH completes the stream, with the gzip trailer of checksum and length at its end.
std::string gzipped(const std::string& text) { return deflated(text, Z_FINISH); }

// A gzip stream whose deflate data breaks after `text`: the text comes out
// whole (a full flush), then a block of the reserved type 3 follows.
std::string gzipBrokenAfter(const std::string& text) {
  // The full flush ends on a byte boundary, so the next byte starts a new block. In 0x07 the
  // lowest bit marks the last block and the two above it hold the type, 3. The zeros give the
  // decoder more input behind the fault.
  return deflated(text, Z_FULL_FLUSH) + "\x07" + std::string(16, '\0');
}

// What feed returns is dropped on purpose: an error also comes out in the report of finish, where
// the tests look for it.
XmltvResult readAll(const std::string& bytes, XmltvOptions options = {}) {
  XmltvReader reader(std::move(options));
  reader.feed(bytes);
  return reader.finish();
}

// Everything of a guide, as one comparable text.
std::string dump(const XmltvResult& result) {
  // Channels and programmes are written in the order the guide holds them, so two equal dumps also
  // mean equal order. The error text and the counters are part of it: two broken guides compare
  // equal only if they failed with the same message.
  const XmltvGuide& g = result.guide;
  std::string text = "error=" + result.report.error + " bad=" + std::to_string(result.report.skippedBadTime) +
                     " unknown=" + std::to_string(result.report.skippedUnknownChannel) +
                     " idless=" + std::to_string(result.report.skippedChannels) + "\n";
  for (std::uint32_t c = 0; c < g.channels.size(); ++c) {
    text += "channel " + g.channels[c].id;
    for (const std::string& name : g.channels[c].names) text += " [" + name + "]";
    text += "\n";
    for (const XmltvProgramme& p : g.programmesOf(c)) {
      // The texts of a programme are looked up through the guide that holds them, and a missing
      // stop prints as a question mark so it cannot pass for a time.
      text += "  " + std::to_string(p.start) + "-" + (p.stop == kXmltvNoStop ? "?" : std::to_string(p.stop)) + " " +
              std::string(g.text(p.title)) + " | " + std::string(g.text(p.subTitle)) + " | " +
              std::string(g.text(p.desc)) + "\n";
    }
  }
  return text;
}

// The XML declaration has to be the very first thing in the document, so nothing may be put before
// the result when it is fed.
std::string guide(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + body + "</tv>\n";
}

// An empty argument leaves its attribute out, which is how the skip cases get a programme without
// start or channel. The inner text goes in as raw markup, so a caller can pass several titles or
// an entity.
std::string programme(const std::string& start, const std::string& stop, const std::string& channel,
                      const std::string& inner = "<title>T</title>") {
  std::string text = "<programme";
  if (!start.empty()) text += " start=\"" + start + "\"";
  if (!stop.empty()) text += " stop=\"" + stop + "\"";
  if (!channel.empty()) text += " channel=\"" + channel + "\"";
  return text + ">" + inner + "</programme>\n";
}

// --- Times ------------------------------------------------------------------

struct TimeCase {
  const char* description;
  const char* text;
  // Empty for a text that must be refused. An optional is needed because -1 is a real time, one
  // second before 1970.
  std::optional<std::int64_t> utc;
};

void PrintTo(const TimeCase& row, std::ostream* out) { *out << row.description; }

// A zone is subtracted to get UTC: 12:00 at +0545 is 06:15 UTC, and 12:00 at -0930 is 21:30 UTC.
// Digits may stop after the day, hour, minute or second, so 8, 10, 12 and 14 of them are read and
// 13 are not. The second 60 of 11:59 counts on into the next minute and gives noon, while 2027 has
// no 29 February and 2028 has.
const TimeCase kTimeCases[] = {
    {"utc zone", "20270104120000 +0000", kNoon},
    {"nepal quarter hour", "20270104120000 +0545", kNoon - 5 * kHour - 45 * 60},
    {"marquesas half hour west", "20270104120000 -0930", kNoon + 9 * kHour + 30 * 60},
    {"india with a colon", "20270104120000 +05:30", kNoon - 5 * kHour - 30 * 60},
    {"no seconds", "202701041200 +0100", kNoon - kHour},
    {"hour only", "2027010412 +0000", kNoon},
    {"date only", "20270104", kNoon - 12 * kHour},
    {"no zone is utc", "20270104120000", kNoon},
    {"zone without a space", "20270104120000+0100", kNoon - kHour},
    {"zone z", "20270104120000 Z", kNoon},
    {"zone named utc", "20270104120000 UTC", kNoon},
    {"surrounding white space", "  20270104120000 +0000\n", kNoon},
    {"crossing back over new year", "20270101003000 +0100", 1798759800},
    {"leap day", "20280229000000 +0000", 1835395200},
    {"a leap second", "20270104115960 +0000", kNoon},
    {"before 1970", "19691231235959 +0000", -1},
    {"empty", "", std::nullopt},
    {"year only", "2027", std::nullopt},
    {"thirteen digits", "2027010412000", std::nullopt},
    {"month thirteen", "20271304120000 +0000", std::nullopt},
    {"february thirtieth", "20270230120000", std::nullopt},
    {"not a leap year", "20270229120000", std::nullopt},
    {"hour twenty five", "20270104250000", std::nullopt},
    {"zone of twenty four hours", "20270104120000 +2400", std::nullopt},
    {"zone hours only", "20270104120000 +01", std::nullopt},
    {"zone by a name other than utc", "20270104120000 EST", std::nullopt},
    {"text after the zone", "20270104120000 +0100x", std::nullopt},
};

// Empty, since the fixture only carries the table row to the test body.
class XmltvTime : public testing::TestWithParam<TimeCase> {};

TEST_P(XmltvTime, ReadsAsTheTableSays) { EXPECT_EQ(parseXmltvTime(GetParam().text), GetParam().utc); }

INSTANTIATE_TEST_SUITE_P(Cases, XmltvTime, testing::ValuesIn(kTimeCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

// --- The guide --------------------------------------------------------------

const std::string kSmallGuide = guide(R"(  <channel id="one.example">
    <display-name lang="en">  One HD </display-name>
    <display-name>One HD</display-name>
    <display-name lang="fr">Un</display-name>
    <icon src="http://example.invalid/one.png"/>
  </channel>
  <channel id="two.example"><display-name>Two &amp; Co</display-name></channel>
  <programme start="20270104130000 +0100" stop="20270104140000 +0100" channel="one.example">
    <title lang="en">News &amp; Weather</title>
    <sub-title><![CDATA[<Late> edition]]></sub-title>
    <desc lang="en">
      Caf&#233; talk,
      then &#x1F600; &lt;live&gt;.
    </desc>
    <credits><actor>Someone</actor></credits>
  </programme>
  <programme start="20270104140000 +0100" channel="one.example"><title>Film</title></programme>
  <programme start="20270104120000 +0000" stop="20270104123000 +0000" channel="two.example"><title>Short</title></programme>
)");

// The name "One HD" is declared twice, once with blanks around it, and is kept once. White space
// is trimmed at the ends of the description but its inner line break and indent stay. The icon and
// the credits leave no trace.
TEST(XmltvGuide, HoldsChannelsProgrammesAndTheirDecodedTexts) {
  const XmltvResult result = readAll(kSmallGuide);
  // 13:00 at +0100 is 12:00 UTC, 1799064000, the same start as Short, which is written in UTC.
  // Film has no stop and nothing follows it on its channel, so its end stays open.
  EXPECT_EQ(dump(result),
            "error= bad=0 unknown=0 idless=0\n"
            "channel one.example [One HD] [Un]\n"
            "  1799064000-1799067600 News & Weather | <Late> edition | Caf\xC3\xA9 talk,\n"
            "      then \xF0\x9F\x98\x80 <live>.\n"
            "  1799067600-? Film |  | \n"
            "channel two.example [Two & Co]\n"
            "  1799064000-1799065800 Short |  | \n");
}

struct LanguageCase {
  const char* description;
  // The language asked for; empty asks for none.
  const char* language;
  const char* titles;
  const char* chosen;
};

void PrintTo(const LanguageCase& row, std::ostream* out) { *out << row.description; }

// The rows fix the order of choice: a title in the language asked, then one without a lang
// attribute, then the first in the document. Case does not count, and en is also met by en-GB. A
// title of white space only is no candidate, even though it has no lang and comes first.
const LanguageCase kLanguageCases[] = {
    {"none asked: the one without lang", "", R"(<title lang="de">Nachrichten</title><title>News</title>)", "News"},
    {"none asked, all with lang: the first", "", R"(<title lang="de">Nachrichten</title><title lang="en">News</title>)",
     "Nachrichten"},
    {"the language asked wins", "en", R"(<title>Bare</title><title lang="de">Nachrichten</title><title lang="en">News</title>)",
     "News"},
    {"asked in other case", "EN", R"(<title lang="de">Nachrichten</title><title lang="en">News</title>)", "News"},
    {"a region of the language asked", "en", R"(<title lang="de">Nachrichten</title><title lang="en-GB">News</title>)",
     "News"},
    {"not given: the one without lang", "fr", R"(<title lang="de">Nachrichten</title><title>News</title>)", "News"},
    {"empty ones are passed over", "", R"(<title>  </title><title lang="de">Nachrichten</title>)", "Nachrichten"},
    {"the first of equals", "", R"(<title>First</title><title>Second</title>)", "First"},
};

class XmltvLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(XmltvLanguage, ChoosesTheTitleTheTableSays) {
  XmltvOptions options;
  options.language = GetParam().language;
  const XmltvResult result = readAll(
      guide(R"(<channel id="c"/>)" + programme("20270104120000", "", "c", GetParam().titles)), options);
  // Has to be an ASSERT, because the next line indexes the first programme.
  ASSERT_EQ(result.guide.programmes.size(), 1U);
  EXPECT_EQ(result.guide.text(result.guide.programmes[0].title), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmltvLanguage, testing::ValuesIn(kLanguageCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

// B and C both start at 13:00. Ending B at the next programme in the list would give it no length,
// so it runs to the next later start, D's 14:00, 1799071200. C keeps its own stop of 13:30, and B
// stays before C as in the document. D has no later start to end at and stays open.
TEST(XmltvGuide, MissingStopsEndAtTheNextLaterStartAndProgrammesComeInOrder) {
  // Out of order, with two at the same start and the last one open.
  const XmltvResult result = readAll(guide("<channel id=\"c\"/>\n" +
                                           programme("20270104140000", "", "c", "<title>D</title>") +
                                           programme("20270104120000", "", "c", "<title>A</title>") +
                                           programme("20270104130000", "", "c", "<title>B</title>") +
                                           programme("20270104130000", "20270104133000", "c", "<title>C</title>")));
  EXPECT_EQ(dump(result),
            "error= bad=0 unknown=0 idless=0\n"
            "channel c\n"
            "  1799064000-1799067600 A |  | \n"
            "  1799067600-1799071200 B |  | \n"
            "  1799067600-1799069400 C |  | \n"
            "  1799071200-? D |  | \n");
}

struct ShiftCase {
  const char* description;
  // Fractions count: -1.5 hours is -5400 seconds.
  double hours;
  std::int64_t seconds;
};

void PrintTo(const ShiftCase& row, std::ostream* out) { *out << row.description; }

// The last row matters because converting a NaN to an integer is undefined in C++; it has to act
// as no shift at all.
const ShiftCase kShiftCases[] = {
    {"none", 0, 0},
    {"an hour on", 1, kHour},
    {"an hour and a half back", -1.5, -kHour - 30 * 60},
    {"a quarter hour", 0.25, 15 * 60},
    {"not a number is none", std::numeric_limits<double>::quiet_NaN(), 0},
};

class XmltvShift : public testing::TestWithParam<ShiftCase> {};

// Start and stop move by the same amount, so the programme keeps its length of one hour.
TEST_P(XmltvShift, MovesStartsAndStops) {
  XmltvOptions options;
  options.shiftHours = GetParam().hours;
  const XmltvResult result =
      readAll(guide("<channel id=\"c\"/>" + programme("20270104120000 +0000", "20270104130000 +0000", "c")), options);
  ASSERT_EQ(result.guide.programmes.size(), 1U);
  EXPECT_EQ(result.guide.programmes[0].start, kNoon + GetParam().seconds);
  EXPECT_EQ(result.guide.programmes[0].stop, kNoon + kHour + GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmltvShift, testing::ValuesIn(kShiftCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

struct SkipCase {
  const char* description;
  std::string body;
  // How much each counter of the report must show; a row expects exactly one of them to be 1.
  std::size_t badTime, unknownChannel, idless;
};

void PrintTo(const SkipCase& row, std::ostream* out) { *out << row.description; }

// A bad stop costs the whole programme even when its start is good: 126000 asks for minute 60. A
// programme without a channel attribute is counted with those whose channel was never declared,
// not with the channels that lack an id.
const SkipCase kSkipCases[] = {
    {"no start", programme("", "20270104130000", "c"), 1, 0, 0},
    {"an unreadable start", programme("tomorrow", "", "c"), 1, 0, 0},
    {"an unreadable stop", programme("20270104120000", "20270104126000", "c"), 1, 0, 0},
    {"a stop before the start", programme("20270104120000", "20270104110000", "c"), 1, 0, 0},
    {"no channel attribute", programme("20270104120000", "", ""), 0, 1, 0},
    {"a channel never declared", programme("20270104120000", "", "elsewhere"), 0, 1, 0},
    {"a channel without an id", "<channel><display-name>Nameless</display-name></channel>", 0, 0, 1},
};

class XmltvSkip : public testing::TestWithParam<SkipCase> {};

// A good programme follows each faulty entry, so the test also shows that reading goes on after a
// skip and that the report's error stays empty.
TEST_P(XmltvSkip, CountsWhatItLeavesOutAndKeepsTheRest) {
  const XmltvResult result = readAll(guide("<channel id=\"c\"/>" + GetParam().body +
                                           programme("20270104150000", "", "c", "<title>Kept</title>")));
  EXPECT_EQ(result.report.error, "");
  EXPECT_EQ(result.report.skippedBadTime, GetParam().badTime);
  EXPECT_EQ(result.report.skippedUnknownChannel, GetParam().unknownChannel);
  EXPECT_EQ(result.report.skippedChannels, GetParam().idless);
  // Also proves that a channel without an id does not get into the guide.
  ASSERT_EQ(result.guide.channels.size(), 1U);
  ASSERT_EQ(result.guide.programmes.size(), 1U);
  EXPECT_EQ(result.guide.text(result.guide.programmes[0].title), "Kept");
}

INSTANTIATE_TEST_SUITE_P(Cases, XmltvSkip, testing::ValuesIn(kSkipCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

// The programme comes before its channel, so an unknown channel can only be told once the whole
// guide is read. The second declaration adds only the name that is new, Later, and Late is not
// repeated.
TEST(XmltvGuide, ChannelsDeclaredAfterTheirProgrammesAndTwiceAreOne) {
  const XmltvResult result =
      readAll(guide(programme("20270104120000", "", "late") + "<channel id=\"late\"><display-name>Late</display-name></channel>" +
                    "<channel id=\"late\"><display-name>Late</display-name><display-name>Later</display-name></channel>"));
  EXPECT_EQ(dump(result),
            "error= bad=0 unknown=0 idless=0\n"
            "channel late [Late] [Later]\n"
            "  1799064000-? T |  | \n");
}

// --- Chunks and gzip ----------------------------------------------------------

TEST(XmltvChunks, AGuideCutAtAnyByteReadsTheSame) {
  const std::string whole = dump(readAll(kSmallGuide));
  // The plain bytes are cut inside tags, entities and the CDATA section, the gzip bytes also
  // inside the header and the trailer.
  for (const std::string& bytes : {kSmallGuide, gzipped(kSmallGuide)}) {
    SCOPED_TRACE(bytes == kSmallGuide ? "plain" : "gzip");
    EXPECT_EQ(dump(readAll(bytes)), whole);
    // The first and the last round feed an empty chunk, before or after the whole text, and feed
    // must accept it.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      XmltvReader reader;
      EXPECT_TRUE(reader.feed(std::string_view(bytes).substr(0, cut)));
      EXPECT_TRUE(reader.feed(std::string_view(bytes).substr(cut)));
      // An ASSERT stops at the first cut that goes wrong; otherwise one fault could be reported
      // once for nearly every byte.
      ASSERT_EQ(dump(reader.finish()), whole) << "cut at " << cut;
    }
    XmltvReader byteByByte;
    // Each view points at the loop variable and is good for that one call only, so the reader must
    // take over what it needs before feed returns.
    for (const char c : bytes) byteByByte.feed(std::string_view(&c, 1));
    EXPECT_EQ(dump(byteByByte.finish()), whole);
  }
}

// The text before the break holds one whole programme, and it must survive wherever the chunks are
// divided.
TEST(XmltvChunks, AGzipFaultCutAnywhereKeepsWhatCameOutBeforeIt) {
  const std::size_t second = kSmallGuide.find("<programme start=\"20270104140000");
  // Without a match substr would take the whole guide, and the stream would break after both of
  // channel one's programmes.
  ASSERT_NE(second, std::string::npos);
  const std::string bytes = gzipBrokenAfter(kSmallGuide.substr(0, second));
  const XmltvResult whole = readAll(bytes);
  EXPECT_NE(whole.report.error.find("gzip data is bad"), std::string::npos) << whole.report.error;
  EXPECT_EQ(whole.guide.programmes.size(), 1U);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    XmltvReader reader;
    // The second part is fed only if the first was accepted: when the cut lies behind the fault,
    // the first call already returns false.
    if (reader.feed(std::string_view(bytes).substr(0, cut))) reader.feed(std::string_view(bytes).substr(cut));
    // The dump holds the error text too, so the message may not depend on where the cut fell.
    ASSERT_EQ(dump(reader.finish()), dump(whole)) << "cut at " << cut;
  }
}

// A gzip file may consist of several members, one after the other. Neither half is a whole XML
// document, so the end of a member must not end the guide: the text of the next one continues it.
TEST(XmltvChunks, ConcatenatedGzipMembersAreOneGuide) {
  const std::size_t half = kSmallGuide.find("<programme start=\"20270104140000");
  ASSERT_NE(half, std::string::npos);
  const std::string bytes = gzipped(kSmallGuide.substr(0, half)) + gzipped(kSmallGuide.substr(half));
  EXPECT_EQ(dump(readAll(bytes)), dump(readAll(kSmallGuide)));
}

TEST(XmltvFile, ReadsPlainAndGzipFilesOfManyReadsAndReportsAMissingOne) {
  testsupport::GeneratedGuide shape;
  shape.channels = 20;  // about 1.6 MB: many 64 KiB reads
  const std::string medium = testsupport::makeXmltvGuide(shape);
  struct Row {
    const char* name;
    std::string text;
    bool gzip;
  };
  // The small guide is shorter than one read, the medium one covers many. The file names play no
  // part in what is expected: each row has to give the guide that its text gives from memory.
  const Row rows[] = {{"small.xml.gz", kSmallGuide, true}, {"medium.xml", medium, false}, {"medium.xml.gz", medium, true}};
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.file(row.name);
    const std::string bytes = row.gzip ? gzipped(row.text) : row.text;
    // Binary mode keeps the bytes as they are; a text mode that translates line ends would spoil
    // the gzip data.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Buffered bytes may reach the file only here, so a failed write can still show at this point,
    // and the file must be closed before it is read back.
    ASSERT_EQ(std::fclose(file), 0);
    const XmltvResult read = readXmltvFile(path);
    EXPECT_EQ(read.report.error, "");
    // Guards the comparison below, which two equally empty guides would pass as well.
    EXPECT_FALSE(read.guide.programmes.empty());
    EXPECT_EQ(dump(read), dump(readAll(row.text)));
  }
  // 16 times 64 KiB is 1,048,576 bytes: if the generated guide ever shrinks below that, the medium
  // rows no longer test many reads.
  EXPECT_GT(medium.size(), 16U * 64 * 1024);

  // A file that cannot be opened is reported like a bad guide, through the error text beside an
  // empty guide.
  const XmltvResult missing = readXmltvFile(dir.file("none.xml"));
  EXPECT_NE(missing.report.error.find("cannot open"), std::string::npos) << missing.report.error;
  EXPECT_TRUE(missing.guide.channels.empty());
}

// --- Bad guides ---------------------------------------------------------------

struct BadCase {
  const char* description;
  std::string bytes;
  // Programmes whose end tag was read before the fault.
  std::size_t programmesKept;
  // A part of the message, not the whole of it; where only "line" is given, any message that names
  // a line will do.
  const char* errorHas;
};

void PrintTo(const BadCase& row, std::ostream* out) { *out << row.description; }

// This text and the two positions must stay above kBadCases: globals of one file are initialised
// from top to bottom, and the table cuts its rows out of them.
const std::string kTwoProgrammes = guide("<channel id=\"c\"/>" + programme("20270104120000", "", "c") +
                                         programme("20270104130000", "", "c"));
// Position of the opening bracket of the tag, which is 12 characters long, so adding 12 gives the
// place right behind it.
const std::size_t kSecondEnds = kTwoProgrammes.rfind("</programme>");
const std::size_t kFirstEnds = kTwoProgrammes.find("</programme>");

// Three characters before the second end tag the cut falls inside the closing title tag, so only
// the first programme is complete. Cut behind that tag, both are kept, but the missing end of tv
// is still an error. Taking 6 bytes off the gzip data hits only its 8-byte trailer: the whole text
// comes out, yet the stream counts as cut. XML itself defines no nbsp entity, so that programme
// fails before it ends.
const BadCase kBadCases[] = {
    {"empty", "", 0, "no element found"},
    {"not xml", "#EXTM3U\n#EXTINF:-1,One\nhttp://example.invalid/1.ts\n", 0, "syntax error"},
    {"another document", "<rss><channel id=\"c\"/></rss>", 0, "not an XMLTV guide"},
    {"cut inside the second programme", kTwoProgrammes.substr(0, kSecondEnds - 3), 1, "line"},
    {"cut after the second programme", kTwoProgrammes.substr(0, kSecondEnds + 12), 2, "line"},
    {"a mismatched tag", kTwoProgrammes.substr(0, kFirstEnds + 12) + "</channel>" + kTwoProgrammes.substr(kFirstEnds + 12),
     1, "mismatched tag"},
    {"an undefined entity", guide("<channel id=\"c\"/>" + programme("20270104120000", "", "c", "<title>&nbsp;</title>")),
     0, "undefined entity"},
    {"gzip cut short", gzipped(kTwoProgrammes).substr(0, gzipped(kTwoProgrammes).size() - 6), 2, "gzip data ends early"},
    // After the 10-byte header, a deflate block of the reserved type 3.
    {"gzip with a broken body", gzipped(kTwoProgrammes).substr(0, 10) + "\x07" + std::string(30, '\0'), 0,
     "gzip data is bad"},
    {"gzip with text after it", gzipped(kTwoProgrammes) + "trailing", 2, "gzip data is bad"},
};

class XmltvBad : public testing::TestWithParam<BadCase> {};

// An error does not throw away the guide: what was complete before the fault stays usable, and the
// report says why the rest is missing.
TEST_P(XmltvBad, GivesAnErrorAndWhatWasReadBeforeIt) {
  const XmltvResult result = readAll(GetParam().bytes);
  EXPECT_NE(result.report.error.find(GetParam().errorHas), std::string::npos) << result.report.error;
  EXPECT_EQ(result.guide.programmes.size(), GetParam().programmesKept);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmltvBad, testing::ValuesIn(kBadCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

TEST(XmltvBadFeed, BytesAfterAnErrorAreRefused) {
  XmltvReader reader;
  // The wrong end tag is in this very chunk, so feed itself already returns false and does not
  // leave the error for finish.
  EXPECT_FALSE(reader.feed("<tv><channel id=\"c\"/></wrong>"));
  // These bytes would be a good end of the guide if the fault had not come before them; they are
  // refused, and the programme in them must not turn up in the result.
  EXPECT_FALSE(reader.feed(programme("20270104120000", "", "c") + "</tv>"));
  const XmltvResult result = reader.finish();
  // The first error is the one reported; the refused chunk does not replace it.
  EXPECT_NE(result.report.error.find("mismatched tag"), std::string::npos) << result.report.error;
  EXPECT_TRUE(result.guide.programmes.empty());
}

// --- A guide of real size -----------------------------------------------------

TEST(XmltvLarge, FiveHundredChannelsOverSevenDaysReadWhole) {
  const testsupport::GeneratedGuide shape;
  const std::string text = testsupport::makeXmltvGuide(shape);
  XmltvReader reader;
  // Feeds blocks of 64 KiB, which cut tags and texts wherever they happen to fall; substr shortens
  // the last block to what is left.
  for (std::size_t at = 0; at < text.size(); at += 64 * 1024)
    ASSERT_TRUE(reader.feed(std::string_view(text).substr(at, 64 * 1024)));
  const XmltvResult result = reader.finish();
  EXPECT_EQ(result.report.error, "");
  // The counters are unsigned, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(result.report.skippedBadTime + result.report.skippedUnknownChannel + result.report.skippedChannels, 0U);
  const XmltvGuide& g = result.guide;
  ASSERT_EQ(g.channels.size(), 500U);
  // 500 channels with 200 programmes each.
  ASSERT_EQ(g.programmes.size(), 100'000U);
  // Length of one programme in seconds, as the guide's times are in seconds.
  const std::int64_t each = std::int64_t{shape.minutesEach} * 60;
  // One channel of each zone, at the start, the middle and the end.
  for (const std::uint32_t c : {0U, 1U, 2U, 3U, 250U, 499U}) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::string n = std::to_string(c);
    EXPECT_EQ(g.channels[c].id, "ch" + n + ".example");
    EXPECT_EQ(g.channels[c].names, (std::vector<std::string>{"Channel " + n, "CH" + n}));
    const auto programmes = g.programmesOf(c);
    ASSERT_EQ(programmes.size(), 200U);
    for (const std::size_t k : {std::size_t{0}, std::size_t{6}, std::size_t{100}, std::size_t{199}}) {
      const XmltvProgramme& p = programmes[k];
      // Programmes follow each other without a gap, so number k starts k lengths after the first,
      // whatever zone its channel's times are written in.
      EXPECT_EQ(p.start, shape.firstStart + static_cast<std::int64_t>(k) * each) << k;
      // 6 is written without a stop and ends where 7 begins.
      EXPECT_EQ(p.stop, p.start + each) << k;
      EXPECT_EQ(g.text(p.title), "Show " + std::to_string(k) + " on " + n);
      // The ampersand shows that the description was decoded: bare in the XML it would have been
      // an error.
      EXPECT_NE(g.text(p.desc).find("weather & sport"), std::string_view::npos);
    }
  }
}

}  // namespace
