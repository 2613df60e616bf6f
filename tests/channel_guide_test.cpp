// Which guide the overlay shows for a channel: the stream's own where it
// knows the programme on now, else the XMLTV guides'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"

namespace {

ChannelGuide guideOf(const char* now, const char* next) {
  ChannelGuide guide;
  if (now) guide.now = GuideProgramme{100, 200, now, ""};
  if (next) guide.next = GuideProgramme{200, 300, next, ""};
  return guide;
}

struct Case {
  const char* name;
  std::vector<ChannelGuide> xmltv;
  std::vector<ChannelGuide> stream;
  int index;
  const char* nowShown;   // the title of `now` in the guide chosen; null: no now
  const char* nextShown;  // the title of `next`; null: no next
  bool none;              // no guide at all
};

class ChannelGuideChoice : public testing::TestWithParam<Case> {};

TEST_P(ChannelGuideChoice, PicksTheGuideTheOverlayShows) {
  const Case& c = GetParam();
  App app;
  app.guides.guide = c.xmltv;
  app.guides.streamGuide = c.stream;
  const ChannelGuide* shown = channelGuide(app, c.index);
  if (c.none) {
    EXPECT_EQ(shown, nullptr);
    return;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->now ? shown->now->title : std::string("(none)"), c.nowShown ? c.nowShown : "(none)");
  EXPECT_EQ(shown->next ? shown->next->title : std::string("(none)"), c.nextShown ? c.nextShown : "(none)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelGuideChoice,
    testing::Values(
        Case{"NoGuides", {}, {}, 0, nullptr, nullptr, true},
        Case{"NegativeIndex", {guideOf("News", nullptr)}, {}, -1, nullptr, nullptr, true},
        Case{"PastTheLists", {guideOf("News", nullptr)}, {guideOf("Film", nullptr)}, 1, nullptr, nullptr, true},
        Case{"XmltvAlone", {guideOf("News", "Sport")}, {}, 0, "News", "Sport", false},
        Case{"StreamWinsWithANow", {guideOf("News", "Sport")}, {guideOf("Film", nullptr)}, 0, "Film", nullptr,
             false},
        Case{"XmltvWinsOverAStreamWithoutNow",
             {guideOf("News", "Sport")},
             {guideOf(nullptr, "Later")},
             0,
             "News",
             "Sport",
             false},
        Case{"StreamNextOnlyWhenXmltvHasNothing", {ChannelGuide{}}, {guideOf(nullptr, "Later")}, 0, nullptr,
             "Later", false},
        Case{"EmptyEntriesAreNone", {ChannelGuide{}}, {ChannelGuide{}}, 0, nullptr, nullptr, true}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
