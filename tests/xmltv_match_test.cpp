// The client's channels matched to XMLTV guide channels (by id, then by name
// ignoring case and white space; several guides merged in order), and the
// programme on now and next.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "epg/xmltv_match.h"
#include "support/case_name.h"

namespace {

// Wraps the body in a bare tv element and reads it in one feed. The error check is an EXPECT, so a
// bad body fails the test but still hands back whatever guide was read.
XmltvGuide read(const std::string& body) {
  XmltvReader reader;
  reader.feed("<tv>" + body + "</tv>");
  XmltvResult result = reader.finish();
  EXPECT_EQ(result.report.error, "");
  // A member of a local is not moved on return by itself: without std::move the whole guide would
  // be copied.
  return std::move(result.guide);
}

// The id and names go into the markup unescaped, so an ampersand or an opening angle bracket in
// them would make the XML bad.
std::string channel(const std::string& id, std::vector<std::string> names) {
  std::string text = "<channel id=\"" + id + "\">";
  for (const std::string& name : names) text += "<display-name>" + name + "</display-name>";
  return text + "</channel>";
}

// An empty stop leaves the attribute out altogether, which makes an open-ended programme and not
// one with an unreadable stop.
std::string programme(const std::string& channelId, const std::string& start, const std::string& stop = "",
                      const std::string& title = "T") {
  std::string text = "<programme channel=\"" + channelId + "\" start=\"" + start + "\"";
  if (!stop.empty()) text += " stop=\"" + stop + "\"";
  return text + "><title>" + title + "</title></programme>";
}

struct KeyCase {
  const char* name;
  const char* key;
};

// Only ASCII letters fold: in the third row the R becomes r while the two bytes of the capital Ä
// stay. The escape \x84 ends where it does because r is no hex digit; a letter from a to f there
// would be taken into it.
const KeyCase kKeyCases[] = {
    {"BBC One", "bbcone"},
    {"  Sport\tHD \r\n", "sporthd"},
    {"ÄRD Eins", "\xC3\x84rdeins"},  // other scripts keep their bytes as written
    {"ช่อง 3", "ช่อง3"},
    {"", ""},
};

TEST(XmltvNameKey, FoldsAsciiCaseAndDropsWhiteSpaceOnly) {
  for (const KeyCase& row : kKeyCases) EXPECT_EQ(nameKey(row.name), row.key) << row.name;
}

// --- One guide ------------------------------------------------------------------

struct MatchCase {
  const char* description;
  const char* name;
  // Empty when the client's channel has no id, which leaves the name alone to match by.
  const char* id;
  const char* matchedId;  // nullptr: no match
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description of a
// failing case in place of the struct's raw bytes.
void PrintTo(const MatchCase& row, std::ostream* out) { *out << row.description; }

// The ids expected here are those of kGuide. "BBCONE.UK" is written that way by no channel there,
// so the first that differs only in case wins, BBCOne.uk; "bbcone.uk" is there exactly and wins
// although BBCOne.uk stands before it.
const MatchCase kMatchCases[] = {
    {"id exactly, before one in other case", "Whatever", "bbcone.uk", "bbcone.uk"},
    {"id in other case: the first such", "Whatever", "BBCONE.UK", "BBCOne.uk"},
    {"id in other case only", "", "NEWS.EXAMPLE", "news.example"},
    {"id beats the name", "Sport HD", "news.example", "news.example"},
    {"unknown id falls back to the name", "BBC One", "nowhere", "BBCOne.uk"},
    {"name in other case and spacing", "  bbc  ONE ", "", "BBCOne.uk"},
    {"a second display name", "bbc1", "", "BBCOne.uk"},
    {"name with tab and doubled space in the guide", "sport hd", "", "sport"},
    {"name in another script", "ช่อง 3", "", "thai"},
    {"name in another script without its space", "ช่อง3", "", "thai"},
    {"ascii letters folded beside others", "\xC3\x84rd", "", "umlaut"},
    {"other letters are not folded", "\xC3\xA4rd", "", nullptr},
    {"a name no channel has", "Missing", "", nullptr},
    {"nothing to go by", "", "", nullptr},
    {"an id does not match a name", "news.example", "", nullptr},
};

// The order of the channels matters: BBCOne.uk must stay before bbcone.uk, and "late" after both,
// or the rows about the first of several matches prove nothing.
const std::string kGuide =
    channel("BBCOne.uk", {"BBC One", "BBC 1"}) + channel("bbcone.uk", {"Other"}) + channel("news.example", {"News 24"}) +
    channel("sport", {"Sport\t  HD"}) + channel("thai", {"ช่อง 3"}) + channel("umlaut", {"ÄRD"}) +
    channel("late", {"bbc one"});  // the same name as an earlier channel: the earlier wins

class XmltvMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(XmltvMatch, FindsTheChannelTheTableSays) {
  const XmltvGuide guide = read(kGuide);
  const XmltvIndex index(guide);
  // The value found is a position in guide.channels, not an id.
  const std::optional<std::uint32_t> found = index.find(GuideKey{GetParam().name, GetParam().id});
  if (GetParam().matchedId == nullptr) {
    // The streamed message is evaluated only when the expectation fails, that is when found holds
    // a value, so an empty optional is not dereferenced here.
    EXPECT_FALSE(found.has_value()) << guide.channels[*found].id;
  } else {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(guide.channels[*found].id, GetParam().matchedId);
  }
}

// GoogleTest takes only letters, digits and underscores in a case name and no name twice, so the
// descriptions of a table must still differ after caseNameOf.
INSTANTIATE_TEST_SUITE_P(Cases, XmltvMatch, testing::ValuesIn(kMatchCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

TEST(XmltvMatchShared, SeveralChannelsShareOneGuideChannel) {
  const std::vector<XmltvGuide> guides{read(channel("news.example", {"News"}) + programme("news.example", "20270104120000"))};
  // Two channels reach the guide channel by its id and the third by its name in other case; a
  // guide channel is not used up by its first match.
  const std::vector<GuideKey> channels{
      {"News HD", "news.example"}, {"News SD", "news.example"}, {"news", ""}, {"Radio", "radio.example"}};
  const std::vector<std::optional<GuideMatch>> matches = matchGuideChannels(channels, guides);
  // The first number is the guide's position in the list, the second the channel's position within
  // that guide.
  const GuideMatch news{0, 0};
  EXPECT_EQ(matches, (std::vector<std::optional<GuideMatch>>{news, news, news, std::nullopt}));
}

// --- Several guides -----------------------------------------------------------

TEST(XmltvMatchGuides, LaterGuidesFillOnlyWhatEarlierOnesLack) {
  // The same channels stand at different positions in the guides (b is 1 in the first and 0 in the
  // second), so a position paired with the wrong guide shows up. The a of the second guide has a
  // programme too, and must still lose to the first guide's.
  const std::vector<XmltvGuide> guides{
      read(channel("a", {"A"}) + channel("b", {"B"}) + channel("e", {"E"}) + programme("a", "20270104120000")),
      read(channel("b", {"B"}) + channel("a", {"A"}) + channel("c", {"C"}) + programme("b", "20270104120000") +
           programme("a", "20270104120000") + programme("c", "20270104120000")),
      read(channel("d", {"D"}) + channel("c", {"C"}) + programme("d", "20270104120000") +
           programme("c", "20270104120000")),
  };
  const std::vector<GuideKey> channels{{"A", ""}, {"B", ""}, {"", "c"}, {"", "d"}, {"E", ""}, {"F", ""}};
  const std::vector<std::optional<GuideMatch>> matches = matchGuideChannels(channels, guides);
  const std::vector<std::optional<GuideMatch>> expected{
      GuideMatch{0, 0},  // the first guide has A's programmes
      GuideMatch{1, 0},  // the first knows B but has none of its programmes: the second fills them
      GuideMatch{1, 2},  // the first of the two that have C
      GuideMatch{2, 0},  // only the third
      GuideMatch{0, 2},  // no guide has E's programmes: the first that knows it
      std::nullopt,
  };
  EXPECT_EQ(matches, expected);
}

// --- Now and next -------------------------------------------------------------

constexpr std::int64_t kTen = 1799056800;  // 2027-01-04 10:00 UTC
constexpr std::int64_t kHour = 3600;

struct NowCase {
  const char* description;
  std::int64_t at;
  const char* now;   // title, or nullptr
  const char* next;  // title, or nullptr
};

void PrintTo(const NowCase& row, std::ostream* out) { *out << row.description; }

// The schedule behind the rows is Ten 10:00 to 11:00, Eleven 11:00 to 12:00, a gap, and One from
// 13:00 with no stop. A start belongs to its programme and a stop does not: at kTen + kHour,
// 11:00, Eleven is already on. In the gap at 12:30 nothing is on, yet One is next.
const NowCase kNowCases[] = {
    {"before the first", kTen - 1, nullptr, "Ten"},
    {"at a start", kTen, "Ten", "Eleven"},
    {"a second before the stop", kTen + kHour - 1, "Ten", "Eleven"},
    {"at a stop that is the next start", kTen + kHour, "Eleven", "One"},
    {"in a gap", kTen + 2 * kHour + 1800, nullptr, "One"},
    {"the last without a stop", kTen + 3 * kHour, "One", nullptr},
    {"long after the last without a stop", kTen + 300 * kHour, "One", nullptr},
};

class XmltvNowAndNext : public testing::TestWithParam<NowCase> {};

TEST_P(XmltvNowAndNext, FindsTheProgrammesTheTableSays) {
  // One is written first although it starts last, so the answer must follow the start times and
  // not the order in the document.
  const XmltvGuide guide = read(channel("c", {"C"}) + channel("empty", {"Empty"}) +
                                programme("c", "20270104130000", "", "One") +
                                programme("c", "20270104100000", "20270104110000", "Ten") +
                                programme("c", "20270104110000", "20270104120000", "Eleven"));
  const NowAndNext found = nowAndNext(guide, 0, GetParam().at);
  // A dash stands for no programme on both sides of the comparison, so no string is built from a
  // null pointer.
  const auto title = [&](const XmltvProgramme* p) { return p == nullptr ? std::string("-") : std::string(guide.text(p->title)); };
  EXPECT_EQ(title(found.now), GetParam().now != nullptr ? GetParam().now : "-");
  EXPECT_EQ(title(found.next), GetParam().next != nullptr ? GetParam().next : "-");

  // Channel 1 is declared but has no programmes, so both pointers stay null at whatever time is
  // asked.
  const NowAndNext none = nowAndNext(guide, 1, GetParam().at);
  EXPECT_EQ(none.now, nullptr);
  EXPECT_EQ(none.next, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmltvNowAndNext, testing::ValuesIn(kNowCases),
                         [](const auto& row) { return testsupport::caseNameOf(row.param.description); });

}  // namespace
