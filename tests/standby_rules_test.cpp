// The rules of fast zapping that need no core: which channels get a standby,
// which standby core plays what after a switch, when a standby may be taken
// over, and which option values a take-over gives back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "fast_zap/fast_zap.h"
#include "player/cache_profiles.h"
#include "player/core_options.h"
#include "player/standby_pool.h"

namespace {

using Addresses = std::vector<std::string>;

ClientChannel channel(const std::string& url) {
  ClientChannel c;
  c.kind = "iptv";
  c.url = url;
  return c;
}

// A slot as a table reads it: its role's initial and its address ("A:b").
std::vector<std::string> slotsOf(const std::vector<ClientChannel>& channels, const ZapOutlook& outlook) {
  std::vector<std::string> shown;
  for (const StandbySlot& slot : planStandbySlots(channels, outlook)) {
    const char* role = slot.role == StandbyRole::Target ? "T:"
                       : slot.role == StandbyRole::Ahead ? "A:"
                       : slot.role == StandbyRole::Last  ? "L:"
                                                         : "B:";
    shown.push_back(role + slot.address);
  }
  return shown;
}

struct SlotCase {
  const char* name;
  std::vector<ClientChannel> channels;
  ZapOutlook outlook;  // current, direction, last, target
  Addresses expected;
};

TEST(PlanStandbySlots, HoldsTheTargetTheWayAheadTheLastChannelAndTheOneBehind) {
  const std::vector<ClientChannel> three = {channel("a"), channel("b"), channel("c")};
  const std::vector<ClientChannel> six = {channel("a"), channel("b"), channel("c"),
                                          channel("d"), channel("e"), channel("f")};
  const SlotCase cases[] = {
      {"middle of the list: next first", three, {1, 0, -1, -1}, {"A:c", "B:a"}},
      {"first wraps back to the last", three, {0, 0, -1, -1}, {"A:b", "B:c"}},
      {"last wraps on to the first", three, {2, 0, -1, -1}, {"A:a", "B:b"}},
      {"two channels: the other one once", {channel("a"), channel("b")}, {0, 0, -1, -1}, {"A:b"}},
      {"one channel: none", {channel("a")}, {0, 0, -1, -1}, {}},
      {"nothing playing yet", {channel("a"), channel("b")}, {-1, 0, -1, -1}, {}},
      {"current past the list", {channel("a"), channel("b")}, {2, 0, -1, -1}, {}},
      // An "iptv" entry without an address has nothing to open ahead.
      {"neighbour without an address", {channel("a"), channel(""), channel("c")}, {0, 0, -1, -1}, {"B:c"}},
      // A server that plays every channel through one address switches it by
      // the request: a standby of that address would show the old channel.
      {"neighbour on the shown address", {channel("same"), channel("same"), channel("c")}, {0, 0, -1, -1},
       {"B:c"}},
      // Zapping in a direction: two ahead that way; the one behind is the
      // last channel.
      {"zapping down", six, {2, +1, 1, -1}, {"A:d", "L:b", "A:e"}},
      {"zapping up", six, {2, -1, 3, -1}, {"A:b", "L:d", "A:a"}},
      {"zapping down over the end", six, {5, +1, 4, -1}, {"A:a", "L:e", "A:b"}},
      {"zapping up over the start", six, {0, -1, 1, -1}, {"A:f", "L:b", "A:e"}},
      {"three channels: ahead and behind meet", three, {0, +1, 2, -1}, {"A:b", "L:c"}},
      {"the second ahead without an address", {channel("a"), channel("b"), channel(""), channel("d")},
       {0, +1, 3, -1}, {"A:b", "L:d"}},
      // After a jump the way is not known: next, the channel left, the one above.
      {"after a jump", six, {4, 0, 1, -1}, {"A:f", "L:b", "B:d"}},
      {"a jump to a neighbour of the last", six, {4, 0, 3, -1}, {"A:f", "L:d"}},
      // A number being typed or the list's cursor: kept before all others.
      {"a target while zapping down: the one behind gives way", six, {2, +1, 1, 5}, {"T:f", "A:d", "L:b", "A:e"}},
      {"a full pool after a jump: the one above gives way", six, {4, 0, 1, 2}, {"T:c", "A:f", "L:b", "B:d"}},
      {"a target that is a neighbour keeps its target role", six, {2, +1, 1, 3}, {"T:d", "L:b", "A:e"}},
      {"a target on the shown address is none", {channel("a"), channel("a"), channel("c")}, {0, 0, -1, 1},
       {"B:c"}},
      {"a target without an address is none", {channel("a"), channel(""), channel("c"), channel("d")},
       {0, 0, -1, 1}, {"B:d"}},
      {"a last channel past the list is none", six, {2, +1, 9, -1}, {"A:d", "A:e", "B:b"}},
  };
  for (const SlotCase& c : cases) EXPECT_EQ(slotsOf(c.channels, c.outlook), c.expected) << c.name;
}

struct TargetCase {
  const char* name;
  std::string typed;  // digits being typed
  bool listShown;
  int cursor;         // app.selected
  double restedFor;   // seconds since the cursor reached its row
  int expected;
};

TEST(ZapTarget, IsTheTypedChannelElseTheRestingCursorButNeverTheShownOne) {
  // Server numbers 1, 5, 12 and 7 at indexes 0 to 3; channel 5 (index 1) is shown.
  const TargetCase cases[] = {
      {"nothing typed, list closed", "", false, 3, 9.0, -1},
      {"a typed number names a channel", "12", false, 0, 0.0, 2},
      {"the digits so far: 1 names channel 1", "1", false, 0, 0.0, 0},
      {"a typed number that no channel has", "99", false, 0, 0.0, -1},
      {"the shown channel typed", "5", false, 0, 0.0, -1},
      {"the cursor just arrived", "", true, 3, 0.0, -1},
      {"the cursor rested long enough", "", true, 3, ondrix::kCursorDwellSeconds, 3},
      {"the cursor rests on the shown channel", "", true, 1, 9.0, -1},
      {"a typed number wins over the cursor", "7", true, 0, 9.0, 3},
      {"a typed number no channel has leaves the cursor", "99", true, 0, 9.0, 0},
  };
  for (const TargetCase& c : cases) {
    App app;
    for (const int number : {1, 5, 12, 7}) {
      ClientChannel entry = channel("u" + std::to_string(number));
      entry.number = number;
      app.channels.push_back(entry);
    }
    app.current = 1;
    app.entry.typed = c.typed;
    app.showList = c.listShown;
    app.selected = c.cursor;
    CursorDwell dwell;
    zapTarget(app, dwell, 0.0);  // the cursor is seen on its row
    EXPECT_EQ(zapTarget(app, dwell, c.restedFor), c.expected) << c.name;
  }
}

TEST(ZapTarget, DwellStartsAgainWhenTheCursorMovesOrTheListCloses) {
  constexpr double kDwell = ondrix::kCursorDwellSeconds;
  App app;
  for (const char* url : {"a", "b", "c", "d"}) app.channels.push_back(channel(url));
  app.current = 0;
  app.showList = true;
  app.selected = 2;
  CursorDwell dwell;
  EXPECT_EQ(zapTarget(app, dwell, 0.0), -1);
  app.selected = 3;  // moved on before resting
  EXPECT_EQ(zapTarget(app, dwell, 0.5 * kDwell), -1);
  EXPECT_EQ(zapTarget(app, dwell, 1.25 * kDwell), -1);
  EXPECT_EQ(zapTarget(app, dwell, 1.75 * kDwell), 3);
  app.showList = false;
  EXPECT_EQ(zapTarget(app, dwell, 2.0 * kDwell), -1);
  app.showList = true;  // opened again on the same row: it rests anew
  EXPECT_EQ(zapTarget(app, dwell, 2.5 * kDwell), -1);
  EXPECT_EQ(zapTarget(app, dwell, 3.75 * kDwell), 3);
}

struct DirectionCase {
  const char* name;
  int previous;
  int current;
  int count;
  int direction;
};

TEST(ZapDirection, IsOneStepEitherWayOrUnknown) {
  const DirectionCase cases[] = {
      {"down", 2, 3, 6, +1},
      {"up", 3, 2, 6, -1},
      {"down over the end", 5, 0, 6, +1},
      {"up over the start", 0, 5, 6, -1},
      {"nothing before", -1, 0, 6, 0},
      {"the same channel again", 2, 2, 6, 0},
      {"a jump", 1, 4, 6, 0},
      {"two channels: the other one is down", 1, 0, 2, +1},
      {"one channel", 0, 0, 1, 0},
  };
  for (const DirectionCase& c : cases)
    EXPECT_EQ(zapDirection(c.previous, c.current, c.count), c.direction) << c.name;
}

struct PlanCase {
  const char* name;
  Addresses held;
  Addresses wanted;
  Addresses expected;
};

TEST(PlanStandbys, KeepsWhatIsStillWantedAndReusesTheRest) {
  const PlanCase cases[] = {
      {"start: new slots in order", {}, {"b", "c"}, {"b", "c"}},
      {"nothing changed", {"b", "c"}, {"c", "b"}, {"b", "c"}},
      // Down from b to c: c's core was taken over and now holds b; the core
      // that held a is the one that opens d.
      {"a step down reuses the far core", {"b", "a"}, {"d", "b"}, {"b", "d"}},
      {"a jump replaces both", {"b", "c"}, {"x", "y"}, {"x", "y"}},
      {"fewer wanted: the spare slot stops", {"b", "c"}, {"c"}, {"", "c"}},
      {"a stopped slot is filled first", {"", "c"}, {"c", "d"}, {"d", "c"}},
      {"never more than four", {}, {"b", "c", "d", "e", "f"}, {"b", "c", "d", "e"}},
      // Down from c to d, zapping down: d's core was taken over and now holds
      // c, the one behind; e stays; the core that held b opens f.
      {"a step down slides the pool", {"c", "e", "b"}, {"e", "f", "c"}, {"c", "e", "f"}},
      // The first step down, from b to c: next and previous become two ahead
      // and one behind.
      {"a first step adds the second ahead", {"b", "a"}, {"d", "e", "b"}, {"b", "d", "e"}},
      {"none wanted: all stop", {"b", "c"}, {}, {"", ""}},
  };
  for (const PlanCase& c : cases) EXPECT_EQ(ondrix::planStandbys(c.held, c.wanted), c.expected) << c.name;
}

TEST(StandbyReady, OnlyAStandbyThatPlaysAndMovesOn) {
  ondrix::StandbyProgress live;
  live.playing = true;
  live.restarted = true;
  live.pictureDrawn = true;
  live.lastAdvance = 10.0;
  const double now = 10.5;

  struct Case {
    const char* name;
    ondrix::StandbyProgress progress;
    double now;
    bool ready;
  };
  auto with = [&](auto change) {
    ondrix::StandbyProgress p = live;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"playing, drawn, moved just now", live, now, true},
      {"moved exactly the stall time ago", live, 10.0 + ondrix::kStandbyStallSeconds, true},
      {"stalled longer than that", live, 10.0 + ondrix::kStandbyStallSeconds + 0.01, false},
      {"stream ended or failed", with([](auto& p) { p.playing = false; }), now, false},
      {"still opening", with([](auto& p) { p.restarted = false; }), now, false},
      {"waiting for data", with([](auto& p) { p.waitingForCache = true; }), now, false},
      {"no picture drawn yet", with([](auto& p) { p.pictureDrawn = false; }), now, false},
      {"position never moved", with([](auto& p) { p.lastAdvance = -1.0; }), now, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ondrix::standbyReady(c.progress, c.now), c.ready) << c.name;
}

TEST(StandbyWorthTakingOver, ReadyOrStillOpeningButNotStalled) {
  ondrix::StandbyProgress opening;
  opening.playing = true;
  opening.loadedAt = 20.0;
  ondrix::StandbyProgress stalled = opening;  // drew its picture, then stopped moving
  stalled.restarted = true;
  stalled.pictureDrawn = true;
  stalled.lastAdvance = 21.0;
  ondrix::StandbyProgress ready = stalled;

  struct Case {
    const char* name;
    ondrix::StandbyProgress progress;
    double now;
    bool worth;
  };
  const Case cases[] = {
      {"just loaded", opening, 20.0, true},
      {"opening up to the limit", opening, 20.0 + ondrix::kStandbyOpeningSeconds, true},
      {"nothing drawn for longer", opening, 20.01 + ondrix::kStandbyOpeningSeconds, false},
      {"ready", ready, 21.5, true},
      // The first picture drawn, the position not yet seen to move.
      {"drew its first picture", [&] {
         ondrix::StandbyProgress p = opening;
         p.restarted = true;
         p.pictureDrawn = true;
         return p;
       }(), 20.5, true},
      {"drew, never moved, opening too long", [&] {
         ondrix::StandbyProgress p = opening;
         p.restarted = true;
         p.pictureDrawn = true;
         return p;
       }(), 20.01 + ondrix::kStandbyOpeningSeconds, false},
      {"drew, then stalled", stalled, 21.0 + ondrix::kStandbyStallSeconds + 0.01, false},
      {"load failed", [&] {
         ondrix::StandbyProgress p = opening;
         p.playing = false;
         return p;
       }(), 20.5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ondrix::standbyWorthTakingOver(c.progress, c.now), c.worth) << c.name;
}

// Readings of a standby's position, one a frame, and whether each moved. A
// live channel that loops (or a stream whose time stamps restart) jumps back:
// that is a standby playing on, not a stalled one.
TEST(PositionWatch, AnyChangeMovesAndTheFirstReadingDoesNot) {
  struct Case {
    const char* name;
    std::vector<double> readings;
    std::vector<bool> moved;
  };
  const Case cases[] = {
      {"forward", {1.0, 1.04, 1.08}, {false, true, true}},
      {"still", {5.0, 5.0, 5.0}, {false, false, false}},
      {"back where the stream loops", {29.9, 0.2, 0.24}, {false, true, true}},
      {"negative time stamps", {-11.2, -11.16, -11.16}, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ondrix::PositionWatch watch;
    for (std::size_t i = 0; i < c.readings.size(); ++i) EXPECT_EQ(watch.moved(c.readings[i]), c.moved[i]) << i;
  }
  ondrix::PositionWatch handedOver(7.0);  // a core taken over with its position
  EXPECT_FALSE(handedOver.moved(7.0));
  EXPECT_TRUE(handedOver.moved(7.04));
}

TEST(CoreOptionValue, FindsEveryOptionOfTheTableAndNoOther) {
  for (const ondrix::CoreOption& option : ondrix::kCoreOptions)
    EXPECT_STREQ(ondrix::coreOptionValue(option.name), option.value) << option.name;
  const char* absent[] = {
      "demuxer-max-back-bytes",  // left at mpv's default
      "demuxer-max",             // the start of an option's name
      "demuxer-max-bytesx",      // an option's name with more after it
      "DEMUXER-MAX-BYTES",       // mpv's names are lower case
      "",
  };
  for (const char* name : absent) EXPECT_EQ(ondrix::coreOptionValue(name), nullptr) << name;
}

// A take-over gives the core that becomes shown the sizes every core starts
// with: the option table's ahead size, mpv's default behind it (the table
// sets none); a standby holds less on both sides.
TEST(CacheProfiles, TheShownOneIsWhatTheOptionTableGivesEveryCore) {
  EXPECT_STREQ(ondrix::coreOptionValue(ondrix::kCacheAheadProperty),
               ondrix::sizeText(ondrix::kShownCache.aheadBytes).c_str());
  EXPECT_EQ(ondrix::coreOptionValue(ondrix::kCacheBehindProperty), nullptr);
  EXPECT_EQ(ondrix::kShownCache.behindBytes, ondrix::kMpvDefaultBehindBytes);
  EXPECT_LT(ondrix::kStandbyCache.aheadBytes, ondrix::kShownCache.aheadBytes);
  EXPECT_LT(ondrix::kStandbyCache.behindBytes, ondrix::kShownCache.behindBytes);
  EXPECT_FALSE(ondrix::kStandbyCache.sameSizes(ondrix::kShownCache));
}

TEST(CacheProfiles, SameSizesComparesBothSidesAndNotTheName) {
  struct Case {
    const char* name;
    ondrix::CacheProfile a;
    ondrix::CacheProfile b;
    bool same;
  };
  const Case cases[] = {
      {"a profile and itself", ondrix::kShownCache, ondrix::kShownCache, true},
      {"other names, same sizes", {"one", 5, 6}, {"other", 5, 6}, true},
      {"ahead differs", {"x", 5, 6}, {"x", 7, 6}, false},
      {"behind differs", {"x", 5, 6}, {"x", 5, 0}, false},
      {"a window as large as the shown cache", ondrix::timeshiftWindowCache(ondrix::kShownCache.aheadBytes),
       ondrix::kShownCache, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.sameSizes(c.b), c.same) << c.name;
}

TEST(SizeText, WholeMebibytesWithTheirUnitAnyOtherSizeInBytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {32 * ondrix::kMiB, "32MiB"},
      {ondrix::kMiB, "1MiB"},
      {320 * ondrix::kMiB, "320MiB"},
      {0, "0"},  // a standby's behind side
      {400 << 10, "409600"},  // a test's small timeshift window
      {ondrix::kMiB + 1, "1048577"},
      {ondrix::kMiB / 2, "524288"},
      {std::int64_t{1} << 40, "1048576MiB"},
      {9223372036854775807, "9223372036854775807"},  // the longest a size gets
  };
  for (const Case& c : cases) EXPECT_STREQ(ondrix::sizeText(c.bytes).c_str(), c.text) << c.bytes;
}

}  // namespace
