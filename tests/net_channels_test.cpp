// The channel list text, its parser, trim and the online filter.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "net/channels.h"

namespace {

// One table row: a line of the list without its line feed, and what the parser should make of it.
// A skipped line leaves nothing to compare, so those rows keep an empty entry.
struct LineCase {
  const char* name;
  std::string line;
  bool accepted;
  ClientChannel entry;  // expected when accepted
};

// The defaults for kind and url are what the parser gives a line of four columns, so a row for
// such a line spells out four values and still checks all six. Rows with a fifth or sixth column
// pass kind and url where they differ from "dvb" and no URL.
ClientChannel channel(int number, std::string name, int frequency, bool radio, std::string kind = "dvb",
                      std::string url = "") {
  // The values go in by position, so this order has to follow the field order of ClientChannel.
  // Kind and url are both text, so exchanging them would still compile and mix them up in the
  // expectations.
  return ClientChannel{number, std::move(name), frequency, radio, std::move(kind), std::move(url)};
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Two groups of rows depend on details of number reading. A vertical tab before "+15" is skipped,
// although trim leaves that byte in place. Clamping goes by value and not by digit count: a long
// run of zeros before 12 still reads as 12, while 99999999999 with a minus sign becomes INT_MIN.
const std::vector<LineCase>& lineCases() {
  static const std::vector<LineCase> cases = {
      // The worked examples.
      {"FourColumnsKeepDefaultKind", "5\tNews One\t482\t0", true, channel(5, "News One", 482, false)},
      {"EmptyUrlColumnGivesNoUrl", "9\tCity Radio\t506\t1\tdvb\t", true, channel(9, "City Radio", 506, true)},
      {"IptvWithUrl", "21\tWorld Music\t0\t1\tiptv\thttp://s/wm", true,
       channel(21, "World Music", 0, true, "iptv", "http://s/wm")},
      {"IptvWithoutUrl", "30\tFilm Channel\t0\t0\tiptv\t", true, channel(30, "Film Channel", 0, false, "iptv")},
      {"DvbWithUrl", "40\tLocal Relay\t522\t0\tdvb\thttp://s/lr", true,
       channel(40, "Local Relay", 522, false, "dvb", "http://s/lr")},
      {"TwoColumnsAreSkipped", "5\tNews One\t482", false, {}},
      {"OneColumnIsSkipped", "News One", false, {}},
      {"LoneCarriageReturnIsSkipped", "\r", false, {}},
      // Line endings: the carriage return sits in the last column, which is trimmed.
      {"CarriageReturnAfterRadio", "7\tA\t1\t1\r", true, channel(7, "A", 1, true)},
      {"CarriageReturnAfterKind", "7\tA\t1\t0\tiptv\r", true, channel(7, "A", 1, false, "iptv")},
      {"CarriageReturnAfterUrl", "7\tA\t1\t0\tdvb\thttp://u\r", true, channel(7, "A", 1, false, "dvb", "http://u")},
      {"CarriageReturnInSeventhColumnIgnored", "7\tA\t1\t0\tiptv\thttp://u\textra\r", true,
       channel(7, "A", 1, false, "iptv", "http://u")},
      {"SevenColumnsUseTheFirstSix", "7\tA\t1\t0\tiptv\thttp://u\tmore\tand more", true,
       channel(7, "A", 1, false, "iptv", "http://u")},
      // Names are not trimmed; the other text columns are.
      {"NameKeepsOuterBlanks", "7\t  Spaced  \t1\t0", true, channel(7, "  Spaced  ", 1, false)},
      {"EmptyNameAccepted", "7\t\t1\t0", true, channel(7, "", 1, false)},
      {"KindAndUrlTrimmed", "7\tA\t1\t0\t iptv \t http://u \t", true, channel(7, "A", 1, false, "iptv", "http://u")},
      // Radio is "1" exactly after trimming.
      {"RadioOneBetweenBlanks", "7\tA\t1\t 1 ", true, channel(7, "A", 1, true)},
      {"RadioZeroOne", "7\tA\t1\t01", true, channel(7, "A", 1, false)},
      {"RadioYes", "7\tA\t1\tyes", true, channel(7, "A", 1, false)},
      {"RadioTrue", "7\tA\t1\ttrue", true, channel(7, "A", 1, false)},
      {"RadioEmpty", "7\tA\t1\t", true, channel(7, "A", 1, false)},
      // A kind column that exists replaces "dvb", even when empty.
      {"EmptyKindColumn", "7\tA\t1\t0\t", true, channel(7, "A", 1, false, "")},
      {"BlankKindColumn", "7\tA\t1\t0\t   ", true, channel(7, "A", 1, false, "")},
      {"KindCaseKept", "7\tA\t1\t0\tIPTV", true, channel(7, "A", 1, false, "IPTV")},
      // Numbers read like atoi.
      {"NumberWithTrailingLetters", "42abc\tA\t482MHz\t0", true, channel(42, "A", 482, false)},
      {"NumberWithoutDigits", "abc\tA\t\t0", true, channel(0, "A", 0, false)},
      {"NegativeNumber", "-3\tA\t-0\t0", true, channel(-3, "A", 0, false)},
      {"LeadingBlanksAndPlus", "  +8\tA\t \v+15\t0", true, channel(8, "A", 15, false)},
      {"SignWithoutDigits", "-\tA\t+x\t0", true, channel(0, "A", 0, false)},
      {"LargestAndSmallest32Bit", "2147483647\tA\t-2147483648\t0", true, channel(INT_MAX, "A", INT_MIN, false)},
      {"JustBeyond32BitClamps", "2147483648\tA\t-2147483649\t0", true, channel(INT_MAX, "A", INT_MIN, false)},
      {"ManyDigitsClamp", "99999999999999999999999999\tA\t-000000000000000000000000099999999999\t0", true,
       channel(INT_MAX, "A", INT_MIN, false)},
      {"LeadingZerosAreNotOverflow", "0000000000000000000000000012\tA\t1\t0", true, channel(12, "A", 1, false)},
  };
  return cases;
}

// Uses EXPECT and not ASSERT, so a failing entry reports each field that differs instead of
// stopping at the first.
void expectSameChannel(const ClientChannel& actual, const ClientChannel& expected) {
  EXPECT_EQ(actual.number, expected.number);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.frequencyMHz, expected.frequencyMHz);
  EXPECT_EQ(actual.radio, expected.radio);
  EXPECT_EQ(actual.kind, expected.kind);
  EXPECT_EQ(actual.url, expected.url);
}

// Cases show by name, not as bytes, in the test lists.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ChannelLine : public testing::TestWithParam<LineCase> {};

TEST_P(ChannelLine, IsReadAsOneEntryOrSkipped) {
  const LineCase& c = GetParam();
  // Between two good lines, so that the line's own boundaries are exercised.
  std::vector<ClientChannel> channels;
  // The line feed after the row comes from here, so a row ending in a carriage return reaches the
  // parser as a CR LF line. A row ending in a tab, such as RadioEmpty, has an empty fourth column
  // and must not be counted as having three.
  parseChannels("1\tBefore\t0\t0\n" + c.line + "\n2\tAfter\t0\t0", channels);
  // Three entries mean the row was accepted between its neighbours, two that it was skipped. The
  // check is fatal because the lines below index into the list: with a wrongly skipped row,
  // channels[1] would be "After".
  ASSERT_EQ(channels.size(), c.accepted ? 3u : 2u);
  EXPECT_EQ(channels.front().name, "Before");
  EXPECT_EQ(channels.back().name, "After");
  if (c.accepted) expectSameChannel(channels[1], c.entry);
}

// The row names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates. New rows need a unique name without blanks.
INSTANTIATE_TEST_SUITE_P(Lines, ChannelLine, testing::ValuesIn(lineCases()),
                         [](const testing::TestParamInfo<LineCase>& row) { return row.param.name; });

TEST(ParseChannels, EmptyTextOrOnlyLineFeedsEmptiesTheList) {
  for (const char* text : {"", "\n", "\n\n\n"}) {
    // The list starts with an entry so that an empty result proves the parser cleared it, even
    // when the text holds no line at all.
    std::vector<ClientChannel> channels{channel(1, "old", 0, false)};
    parseChannels(text, channels);
    EXPECT_TRUE(channels.empty()) << "text of " << std::string(text).size() << " line feeds";
  }
}

TEST(ParseChannels, CarriageReturnLineFeedGivesTheSameEntriesAsLineFeed) {
  // The four lines end in different columns: radio, url, kind and an empty url. With CR LF the
  // carriage return therefore lands once in each of these places.
  const std::string lines[] = {"5\tNews One\t482\t1", "21\tWorld Music\t0\t1\tiptv\thttp://s/wm",
                               "30\tFilm\t0\t0\tiptv", "9\tCity Radio\t506\t1\tdvb\t"};
  std::string unix;
  std::string dos;
  for (const std::string& line : lines) {
    unix += line + "\n";
    dos += line + "\r\n";
  }
  std::vector<ClientChannel> fromUnix;
  std::vector<ClientChannel> fromDos;
  parseChannels(unix, fromUnix);
  parseChannels(dos, fromDos);
  ASSERT_EQ(fromUnix.size(), 4u);
  ASSERT_EQ(fromDos.size(), 4u);
  for (std::size_t i = 0; i < fromUnix.size(); ++i) expectSameChannel(fromDos[i], fromUnix[i]);
  // The comparison above would also pass if both forms read the radio column as false. This pins
  // the value itself: "1" followed by a carriage return still means radio.
  EXPECT_TRUE(fromDos[0].radio);
}

TEST(ParseChannels, ListThatHeldEntriesKeepsNothingOfThem) {
  std::vector<ClientChannel> channels{channel(1, "old one", 100, true, "iptv", "http://old/1"),
                                      channel(2, "old two", 200, true, "iptv", "http://old/2"),
                                      channel(3, "old three", 300, true, "iptv", "http://old/3")};
  parseChannels("8\tNew\t0\t0\nskipped\n9\tNewer\t5\t0\tdvb\n", channels);
  ASSERT_EQ(channels.size(), 2u);
  expectSameChannel(channels[0], channel(8, "New", 0, false));
  expectSameChannel(channels[1], channel(9, "Newer", 5, false, "dvb"));
}

TEST(ParseChannels, LastLineNeedsNoLineFeedAndDuplicatesStay) {
  std::vector<ClientChannel> channels;
  parseChannels("3\tA\t0\t0\n3\tA\t0\t0", channels);
  ASSERT_EQ(channels.size(), 2u);
  // Number and name are the same in both lines, so a parser that dropped repeats would already
  // fail the size check. Equal fields also show that the missing final line feed costs the last
  // line nothing.
  expectSameChannel(channels[1], channels[0]);
}

TEST(KeepOnlineOnly, KeepsIptvOrUrlEntriesInTheirOrder) {
  std::vector<ClientChannel> channels;
  // Entries 21 and 30 stay for their kind, 30 even without a URL, and 40 stays for its URL
  // although it is "dvb". Entries 5 and 9 have neither. The kind is compared with its case, so 31
  // and 32 go, and the blank kind of 33 is trimmed to nothing and does not count as "iptv".
  parseChannels(
      "5\tNews One\t482\t0\n"
      "21\tWorld Music\t0\t1\tiptv\thttp://s/wm\n"
      "9\tCity Radio\t506\t1\tdvb\t\n"
      "30\tFilm Channel\t0\t0\tiptv\t\n"
      "31\tUpper\t0\t0\tIPTV\n"
      "32\tMixed\t0\t0\tIptv\n"
      "33\tBlank kind\t0\t0\t \n"
      "40\tLocal Relay\t522\t0\tdvb\thttp://s/lr\n",
      channels);
  keepOnlineOnly(channels);
  std::vector<int> numbers;
  for (const ClientChannel& c : channels) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<int>{21, 30, 40}));
  // This entry moves from second place to first when 5 is removed, so the check shows that its
  // fields move along with its number.
  expectSameChannel(channels[0], channel(21, "World Music", 0, true, "iptv", "http://s/wm"));
}

TEST(KeepOnlineOnly, AllOnlineListIsUnchangedAndAlternatingKeepsEverySecond) {
  // The numbers run 3, 1, 2 so that a filter that sorted would be noticed. Entry "b" qualifies
  // through its URL alone.
  std::vector<ClientChannel> allOnline{channel(3, "a", 0, false, "iptv"), channel(1, "b", 0, false, "dvb", "u"),
                                       channel(2, "c", 0, true, "iptv", "v")};
  std::vector<ClientChannel> kept = allOnline;
  keepOnlineOnly(kept);
  ASSERT_EQ(kept.size(), allOnline.size());
  for (std::size_t i = 0; i < kept.size(); ++i) expectSameChannel(kept[i], allOnline[i]);

  std::vector<ClientChannel> alternating;
  for (int i = 0; i < 10; ++i) {
    // Even numbers get the default kind and no URL and are dropped; odd ones are "iptv" and stay.
    // Each kept entry follows a removed one, so ten entries shrink to 1, 3, 5, 7, 9.
    alternating.push_back(i % 2 == 0 ? channel(i, "tuner", 0, false) : channel(i, "net", 0, false, "iptv"));
  }
  keepOnlineOnly(alternating);
  std::vector<int> numbers;
  for (const ClientChannel& c : alternating) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 5, 7, 9}));
}

// Form feed and vertical tab count as white space for isspace, so a trim built on it would fail
// here. The bytes C2 A0 are a no-break space in UTF-8 and also stay.
TEST(Trim, RemovesOnlySpaceTabCarriageReturnAndLineFeedAtTheEnds) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  ok \r\n", "ok"},
      {"\tinner  blanks\tstay ", "inner  blanks\tstay"},
      {"\fform feed\v", "\fform feed\v"},  // only the four bytes count
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

}  // namespace
