// The rules of S under --tv-keys on their own: which choice comes next and
// what its toast says, and the teletext page search at chosen times.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tracks/subtitles.h"

namespace {

using ondrix::Track;

// Three tracks: a language, a title only, neither; `selected` marks one.
std::vector<Track> threeTracks(int selected) {
  // The numbers 3, 5 and 8 differ from the positions 0, 1 and 2 on purpose: the cases below expect
  // a position in this list, so code that mixed the two up would fail.
  std::vector<Track> tracks = {{3, "deu", "", false, "dvb_subtitle"},
                               {5, "", "Director", false, "dvb_subtitle"},
                               {8, "", "", false, "dvb_teletext"}};
  // A negative argument leaves every track unselected, the state in which subtitles are off;
  // otherwise it must be 0 to 2, as nothing checks the range.
  if (selected >= 0) tracks[static_cast<std::size_t>(selected)].selected = true;
  return tracks;
}

struct ChoiceCase {
  const char* description;
  std::vector<Track> tracks;
  // A position in `tracks` counted from 0, while the toast counts from 1: with the first of three
  // shown, next is 1 and the toast says 2/3.
  std::optional<std::size_t> next;  // nullopt: off
  const char* toast;
};

// Together the rows walk the whole cycle: off, each track in list order, then off again. The last
// row has both a language and a title, and fixes that the language wins.
const ChoiceCase kChoices[] = {
    {"none shown: the first", threeTracks(-1), 0, "Subtitles 1/3: deu"},
    {"the first shown: the second, named by its title", threeTracks(0), 1, "Subtitles 2/3: Director"},
    {"the second shown: the third, without a name", threeTracks(1), 2, "Subtitles 3/3"},
    {"the last shown: off", threeTracks(2), std::nullopt, "Subtitles off"},
    {"one track, shown: off", {{1, "eng", "", true, ""}}, std::nullopt, "Subtitles off"},
    {"one track, off: it", {{1, "eng", "Main", false, ""}}, 0, "Subtitles 1/1: eng"},
};

class SubtitleChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(SubtitleChoice, NextAndItsToast) {
  const ChoiceCase& c = GetParam();
  SCOPED_TRACE(c.description);
  const std::optional<std::size_t> next = ondrix::nextSubtitleChoice(c.tracks);
  EXPECT_EQ(next, c.next);
  // The label is built from the choice just computed, not from the expected one, so a wrong choice
  // usually fails here as well.
  EXPECT_EQ(ondrix::subtitleLabel(c.tracks, next), c.toast);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitleChoice, testing::ValuesIn(kChoices));

// With tracks present, nullopt reads "Subtitles off"; an empty list has to be told apart from
// that.
TEST(SubtitleLabel, AStreamWithoutTracksHasNoSubtitles) {
  EXPECT_EQ(ondrix::subtitleLabel({}, std::nullopt), "No subtitles");
}

// The search looks at 888 first (index 0), then 777, then 150.
struct SearchCase {
  const char* description;
  std::size_t page;  // the index tried
  bool found;
  double since;  // when it was set
  bool shown;
  double now;
  // nullopt means the page in use stays as it is.
  std::optional<int> set;  // the page to set
  std::size_t pageAfter;
  bool foundAfter;
  double sinceAfter;
};

constexpr double kDwell = ondrix::kTeletextPageDwell;

// The dwell is counted from `since` and its end is inclusive: exactly kDwell after 10 moves on,
// 0.1 s earlier does not. Moving on restarts `since` at `now`, so each page gets a full dwell;
// finding a subtitle leaves it alone. The last row is 20 s past its start with nothing shown, yet
// stays, because a found page is kept through pauses between subtitles.
const SearchCase kSearches[] = {
    {"a subtitle shows: found", 0, false, 10, true, 10.4, std::nullopt, 0, true, 10},
    {"nothing yet, within the dwell", 0, false, 10, false, 10 + kDwell - 0.1, std::nullopt, 0, false, 10},
    {"nothing for the dwell: 777", 0, false, 10, false, 10 + kDwell, 777, 1, false, 10 + kDwell},
    {"then 150", 1, false, 12, false, 12 + kDwell, 150, 2, false, 12 + kDwell},
    {"after the last, round to 888", 2, false, 14, false, 20, 888, 0, false, 20},
    {"found stays found, shown or not", 1, true, 10, false, 30, std::nullopt, 1, true, 10},
};

class TeletextSearchSteps : public testing::TestWithParam<SearchCase> {};

TEST_P(TeletextSearchSteps, OneLook) {
  const SearchCase& c = GetParam();
  SCOPED_TRACE(c.description);
  TeletextSearch search;
  // Arbitrary values that a step has to leave untouched, checked at the end.
  search.channel = 7;
  search.track = 2;
  search.page = c.page;
  search.found = c.found;
  search.since = c.since;
  // The step changes `search` in place, so the fields are compared only after this call.
  EXPECT_EQ(ondrix::stepTeletextSearch(search, c.shown, c.now), c.set);
  EXPECT_EQ(search.page, c.pageAfter);
  EXPECT_EQ(search.found, c.foundAfter);
  EXPECT_DOUBLE_EQ(search.since, c.sinceAfter);
  EXPECT_EQ(search.channel, 7);
  EXPECT_EQ(search.track, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, TeletextSearchSteps, testing::ValuesIn(kSearches));

}  // namespace
