// The rules of pause, replay and back to live (--tv-keys) on their own: what
// each key does in each state, where a jump lands, the behind-live text, when
// the held stream is read, what a resume does, and the reading of mpv's cache
// state; then the keys through the TV key table on an App without a core,
// on a clock of the test's own.
#include <gtest/gtest.h>

#include <mpv/client.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "support/extension_rig.h"
#include "timeshift/timeshift.h"
#include "timeshift/timeshift_extension.h"
#include "tv_keys/tv_keys.h"
#include "player/player.h"

namespace {

using A = TimeshiftAction;
using K = TimeshiftKey;
using M = TimeshiftMode;

// One row of the key rules: a key pressed in a mode and the action timeshiftAction must answer
// with.
struct ActionCase {
  K key;
  M mode;
  A action;
};

// PlayPause toggles, while Play acts only when paused and Pause only when not. From live, Back
// still acts, since what is held lies behind the live edge, whereas Live has nothing to do there.
const ActionCase kActions[] = {
    {K::PlayPause, M::Live, A::Pause},     {K::PlayPause, M::Behind, A::Pause}, {K::PlayPause, M::Paused, A::Resume},
    {K::Play, M::Live, A::None},           {K::Play, M::Behind, A::None},       {K::Play, M::Paused, A::Resume},
    {K::Pause, M::Live, A::Pause},         {K::Pause, M::Behind, A::Pause},     {K::Pause, M::Paused, A::None},
    {K::Back, M::Live, A::Back},           {K::Back, M::Behind, A::Back},       {K::Back, M::Paused, A::Back},
    // Nothing is ahead of the live edge.
    {K::Forward, M::Live, A::None},        {K::Forward, M::Behind, A::Forward}, {K::Forward, M::Paused, A::Forward},
    {K::Live, M::Live, A::None},           {K::Live, M::Behind, A::GoLive},     {K::Live, M::Paused, A::GoLive},
    {K::StartOver, M::Live, A::StartOver}, {K::StartOver, M::Behind, A::StartOver},
    {K::StartOver, M::Paused, A::StartOver},
    {K::None, M::Paused, A::None},
};

TEST(TimeshiftRules, EachKeyInEachMode) {
  for (const ActionCase& c : kActions)
    EXPECT_EQ(timeshiftAction(c.key, c.mode), c.action)
        << "key " << static_cast<int>(c.key) << " in mode " << static_cast<int>(c.mode);
}

// Keyboard and media keys share one TimeshiftKey, so the rules above need only one row for both.
// Space and R stand for keys without a timeshift meaning, which must give None.
TEST(TimeshiftRules, KeysOfTheKeyboardAndRemotes) {
  const std::pair<SDL_Keycode, K> keys[] = {
      {SDLK_P, K::PlayPause},           {SDLK_MEDIA_PLAY_PAUSE, K::PlayPause}, {SDLK_MEDIA_PLAY, K::Play},
      {SDLK_MEDIA_PAUSE, K::Pause},     {SDLK_LEFT, K::Back},                  {SDLK_MEDIA_REWIND, K::Back},
      {SDLK_RIGHT, K::Forward},         {SDLK_MEDIA_FAST_FORWARD, K::Forward}, {SDLK_END, K::Live},
      {SDLK_HOME, K::StartOver},        {SDLK_SPACE, K::None},                 {SDLK_R, K::None},
  };
  for (const auto& [key, expected] : keys) EXPECT_EQ(timeshiftKeyOf(key), expected) << "key " << key;
}

// A jump of `seconds` (negative is back) from `position`, with `start` to `end` held. `target` is
// where it must land and `edge` which end of the range stopped it, if one did.
struct JumpCase {
  const char* description;
  double position;
  double seconds;
  double start;
  double end;
  double target;
  JumpEdge edge;
};

// Back from 45 by 10 would be 35, before the start at 40, so the target is 40 and the edge Oldest.
// Reaching an end exactly counts as that edge too: 120 + 10 = 130 is Newest, not Inside.
const JumpCase kJumps[] = {
    {"back within what is held", 100.0, -10.0, 40.0, 130.0, 90.0, JumpEdge::Inside},
    {"forward within what is held", 60.0, 10.0, 40.0, 130.0, 70.0, JumpEdge::Inside},
    {"back past the oldest stops there", 45.0, -10.0, 40.0, 130.0, 40.0, JumpEdge::Oldest},
    {"back from the oldest stays there", 40.0, -10.0, 40.0, 130.0, 40.0, JumpEdge::Oldest},
    {"forward past the newest stops there", 125.0, 10.0, 40.0, 130.0, 130.0, JumpEdge::Newest},
    {"forward onto the newest exactly", 120.0, 10.0, 40.0, 130.0, 130.0, JumpEdge::Newest},
    // The newest key frame's run is still arriving: a seek there would go back.
    {"forward from past the newest stays put", 131.5, 10.0, 40.0, 130.0, 131.5, JumpEdge::Newest},
    {"back from past the newest", 131.5, -10.0, 40.0, 130.0, 121.5, JumpEdge::Inside},
    {"less held than a jump", 41.0, -10.0, 40.0, 45.0, 40.0, JumpEdge::Oldest},
};

// Where Home's programme began in the stream: the newest moment held is
// live, so the start lies as far behind it as the clock says.
TEST(TimeshiftRules, AProgrammesStartLiesBehindLiveAsFarAsTheClockSays) {
  struct Case {
    const char* description;
    double newest;
    std::int64_t now;
    std::int64_t start;
    std::optional<double> begun;
  };
  // Begun 60 s ago with the newest moment at 500 gives 500 - 60 = 440. A start equal to now counts
  // as begun, and a start of 0 means none was given. The last row gives 20 - 60 = -40: the result
  // is not clamped to what is held, so a caller has to compare it with the oldest moment itself.
  const Case cases[] = {
      {"began a minute ago", 500.0, 1'800'000'060, 1'800'000'000, 440.0},
      {"begins this second", 500.0, 1'800'000'000, 1'800'000'000, 500.0},
      {"not begun yet (a guide ahead of the clock)", 500.0, 1'800'000'000, 1'800'000'030, std::nullopt},
      {"no start given", 500.0, 1'800'000'000, 0, std::nullopt},
      {"before the stream's own clock began", 20.0, 1'800'000'060, 1'800'000'000, -40.0},
  };
  for (const Case& c : cases) EXPECT_EQ(programmeStartIn(c.newest, c.now, c.start), c.begun) << c.description;
}

TEST(TimeshiftRules, JumpsStayWithinWhatIsHeld) {
  for (const JumpCase& c : kJumps) {
    const Jump jump = jumpWithin(c.position, c.seconds, c.start, c.end);
    EXPECT_DOUBLE_EQ(jump.target, c.target) << c.description;
    EXPECT_EQ(jump.edge, c.edge) << c.description;
  }
}

TEST(TimeshiftRules, BehindLiveText) {
  const std::pair<double, const char*> cases[] = {
      {102.0, "\u22121:42"},   {5.0, "\u22120:05"},      {4.6, "\u22120:05"},    {0.2, "\u22120:00"},
      {-1.0, "\u22120:00"},    {59.5, "\u22121:00"},     {600.0, "\u221210:00"}, {3599.4, "\u221259:59"},
      {3723.0, "\u22121:02:03"}, {36000.0, "\u221210:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(behindLiveText(seconds), text) << seconds;
}

TEST(TimeshiftRules, BadgeSaysPausedOrBehindAndNothingLive) {
  Timeshift state;
  // Seconds alone show no badge: with both flags still false the text must be empty, whatever
  // behindSeconds holds.
  state.behindSeconds = 102.0;
  EXPECT_EQ(timeshiftBadgeText(state), "");
  state.behind = true;
  EXPECT_EQ(timeshiftBadgeText(state), "BEHIND LIVE  \u22121:42");
  // `behind` is still set here, so this also checks that paused wins when both flags are true.
  state.paused = true;
  EXPECT_EQ(timeshiftBadgeText(state), "PAUSED  \u22121:42");
}

TEST(TimeshiftRules, ResumePlaysOnUnlessTheWindowMovedOrTheStreamEnded) {
  struct Case {
    bool slid;
    bool ended;
    ResumeFrom from;
  };
  // An ended stream outranks a moved window: with both set the resume goes to live, not to the
  // oldest moment held.
  const Case cases[] = {
      {false, false, ResumeFrom::PausedMoment},
      {true, false, ResumeFrom::OldestHeld},
      {false, true, ResumeFrom::Live},
      {true, true, ResumeFrom::Live},
  };
  for (const Case& c : cases) {
    Timeshift state;
    state.paused = true;
    state.slid = c.slid;
    state.streamEnded = c.ended;
    EXPECT_EQ(resumeFrom(state), c.from) << "slid " << c.slid << " ended " << c.ended;
  }
}

TEST(TimeshiftRules, TheHeldStreamIsReadOnlyOffLiveAndAtItsInterval) {
  struct Case {
    bool paused;
    bool behind;
    double lastPoll;
    double now;
    bool due;
  };
  // The first row's last read is 110 s old and still not due, so being live decides before the
  // interval does. Off live, a read is due as soon as exactly one interval has passed.
  const Case cases[] = {
      {false, false, -100.0, 10.0, false},  // live: never
      {true, false, 10.0, 10.0 + ondrix::kTimeshiftPollSeconds, true},
      {true, false, 10.0, 10.1, false},
      {false, true, 10.0, 10.0 + ondrix::kTimeshiftPollSeconds, true},
      {false, true, 10.0, 10.2, false},
  };
  for (const Case& c : cases) {
    Timeshift state;
    state.paused = c.paused;
    state.behind = c.behind;
    state.lastPoll = c.lastPoll;
    EXPECT_EQ(timeshiftPollDue(state, c.now), c.due) << c.paused << c.behind << " at " << c.now;
  }
}

TEST(TimeshiftRules, SeeksAimInsideTheHeldRangeNeverOntoAnEnd) {
  // Taken from the code's own constant, so the expected targets follow if the margin changes. Only
  // the last row depends on its size: both margins together must be more than the 0.01 s held
  // there, or the middle would not be the answer.
  const double m = ondrix::kSeekMarginSeconds;
  struct Case {
    const char* description;
    double target, start, end, aimed;
  } const cases[] = {
      {"inside stays", 50.0, 40.0, 130.0, 50.0},
      {"the newest end moves inside", 130.0, 40.0, 130.0, 130.0 - m},
      {"the oldest end moves inside", 40.0, 40.0, 130.0, 40.0 + m},
      {"past the newest end", 200.0, 40.0, 130.0, 130.0 - m},
      {"before the oldest end", 0.0, 40.0, 130.0, 40.0 + m},
      {"a range shorter than both margins: its middle", 40.0, 40.0, 40.01, 40.005},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(seekableTarget(c.target, c.start, c.end), c.aimed) << c.description;
}

TEST(TimeshiftRules, TheWindowMovesOnOnlyWhenNearlyFullAhead) {
  // 100 MiB. The limit lies at nine tenths of the window; the cast cuts off the fraction, and the
  // added byte puts the value clearly past the limit.
  const std::int64_t window = 100 << 20;
  EXPECT_FALSE(slideDue(window / 2, window));
  EXPECT_FALSE(slideDue(static_cast<std::int64_t>(0.89 * window), window));
  EXPECT_TRUE(slideDue(static_cast<std::int64_t>(0.9 * window) + 1, window));
  EXPECT_TRUE(slideDue(window, window));
  // 400 s lie ahead of 100, and a quarter of them is 100, hence 200. In the next line the newest
  // moment is before the position, and the target stays put instead of going backwards.
  EXPECT_DOUBLE_EQ(slideTarget(100.0, 500.0), 200.0);  // a quarter of what is ahead
  EXPECT_DOUBLE_EQ(slideTarget(100.0, 90.0), 100.0);
}

// A "demuxer-cache-state" map as libmpv 0.35 builds one.
class CacheStateNode {
 public:
  // The key is stored as a bare pointer, so it must outlive this object; string literals do. The
  // cast is there because mpv_node_list holds its keys as char*.
  void add(const char* key, mpv_node value) {
    keys_.push_back(const_cast<char*>(key));
    values_.push_back(value);
  }
  static mpv_node number(double value) {
    mpv_node node{};
    node.format = MPV_FORMAT_DOUBLE;
    node.u.double_ = value;
    return node;
  }
  static mpv_node integer(std::int64_t value) {
    mpv_node node{};
    node.format = MPV_FORMAT_INT64;
    node.u.int64 = value;
    return node;
  }
  static mpv_node flag(bool value) {
    mpv_node node{};
    node.format = MPV_FORMAT_FLAG;
    node.u.flag = value ? 1 : 0;
    return node;
  }
  // Ranges newest first, as libmpv lists them.
  void addRanges(const std::vector<std::pair<double, double>>& ranges) {
    // Every range map has the same two keys in the same order, so they all share this one key
    // array. Call addRanges once per object: a second call would list the earlier ranges again.
    rangeKeys_ = {const_cast<char*>("start"), const_cast<char*>("end")};
    for (const auto& [start, end] : ranges) rangeValues_.push_back({number(start), number(end)});
    // Each level is filled completely before the next takes pointers into it. Taking &list while
    // rangeLists_ was still growing would leave pointers to freed memory after a reallocation.
    for (auto& values : rangeValues_) rangeLists_.push_back(mpv_node_list{2, values.data(), rangeKeys_.data()});
    for (auto& list : rangeLists_) {
      mpv_node node{};
      node.format = MPV_FORMAT_NODE_MAP;
      node.u.list = &list;
      ranges_.push_back(node);
    }
    // An array node has no keys, hence the null pointer. The list is a member because the node
    // added below only points to it.
    rangeArray_ = mpv_node_list{static_cast<int>(ranges_.size()), ranges_.data(), nullptr};
    mpv_node array{};
    array.format = MPV_FORMAT_NODE_ARRAY;
    array.u.list = &rangeArray_;
    add("seekable-ranges", array);
  }
  // The returned map points into this object's vectors and list_, so the object must outlive it,
  // and a later add() may leave it stale. Call this last, once everything is added.
  mpv_node node() {
    list_ = mpv_node_list{static_cast<int>(values_.size()), values_.data(), keys_.data()};
    mpv_node map{};
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list_;
    return map;
  }

 private:
  // keys_ and values_ run in parallel: entry i of one belongs to entry i of the other, which is
  // why add() pushes to both.
  std::vector<char*> keys_;
  std::vector<mpv_node> values_;
  std::vector<char*> rangeKeys_;
  std::vector<std::vector<mpv_node>> rangeValues_;
  std::vector<mpv_node_list> rangeLists_;
  std::vector<mpv_node> ranges_;
  mpv_node_list rangeArray_{};
  mpv_node_list list_{};
};

TEST(TimeshiftRules, HeldStreamReadsTheRangeOfThePositionAndTheLiveEdge) {
  CacheStateNode state;
  // Past the end of the newest range at 130, as when the last key frame's run is still arriving:
  // the newest moment held (131.4) and the newest one a seek reaches (130) are separate fields.
  state.add("cache-end", CacheStateNode::number(131.4));
  state.add("eof", CacheStateNode::flag(false));
  state.add("fw-bytes", CacheStateNode::integer(123456));
  state.addRanges({{100.0, 130.0}, {20.0, 60.0}});
  mpv_node node = state.node();

  const ondrix::HeldStream newest = ondrix::heldStreamOf(node, 120.0);
  EXPECT_TRUE(newest.known);
  EXPECT_DOUBLE_EQ(newest.start, 100.0);
  EXPECT_DOUBLE_EQ(newest.end, 130.0);
  EXPECT_DOUBLE_EQ(newest.newest, 131.4);
  EXPECT_EQ(newest.aheadBytes, 123456);
  EXPECT_FALSE(newest.ended);

  const ondrix::HeldStream older = ondrix::heldStreamOf(node, 30.0);
  EXPECT_DOUBLE_EQ(older.start, 20.0) << "the range that holds the position";
  EXPECT_DOUBLE_EQ(older.end, 130.0) << "live is the end of the newest range";

  // 80 lies in the gap between the two ranges, 20 to 60 and 100 to 130.
  const ondrix::HeldStream between = ondrix::heldStreamOf(node, 80.0);
  EXPECT_DOUBLE_EQ(between.start, 100.0) << "none holds it: the newest, listed first";
}

// Having a range is what makes the state known: eof alone does not, and with a range eof shows as
// `ended`. The last node is no map at all, so its format has to be checked before its union is
// read as a list.
TEST(TimeshiftRules, HeldStreamWithoutRangesIsUnknown) {
  CacheStateNode state;
  state.add("eof", CacheStateNode::flag(true));
  EXPECT_FALSE(ondrix::heldStreamOf(state.node(), 0.0).known);
  CacheStateNode ended;
  ended.add("eof", CacheStateNode::flag(true));
  ended.addRanges({{1.0, 9.0}});
  EXPECT_TRUE(ondrix::heldStreamOf(ended.node(), 5.0).ended);
  mpv_node notMap{};
  notMap.format = MPV_FORMAT_INT64;
  EXPECT_FALSE(ondrix::heldStreamOf(notMap, 0.0).known);
}

// Without a stream showing the keys do nothing, and they never reach the
// described key table (End, Left and Right are no keys of it; P is no quit).
TEST(TimeshiftKeys, WithoutAStreamNothingChanges) {
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  double now = 50.0;
  app.clock = [&] { return now; };
  // Counts calls of the channel switch handed in with each key, to show that no timeshift key ends
  // up changing the channel.
  int switches = 0;
  const SwitchToIndex switchTo = [&](int) { ++switches; };
  for (SDL_Keycode key : {SDLK_P, SDLK_LEFT, SDLK_RIGHT, SDLK_END, SDLK_MEDIA_PLAY_PAUSE}) {
    rig.press(key, switchTo);
    // Checked after each key and not once at the end, or a second play/pause key could undo the
    // first and hide it.
    EXPECT_FALSE(findExtension<TimeshiftExtension>(rig.extensions)->state.paused);
    EXPECT_EQ(app.toast, "");
  }
  EXPECT_EQ(switches, 0);
  EXPECT_FALSE(app.quit);
}

// The button becomes a key code that timeshiftKeyOf already reads as PlayPause, so the gamepad
// needs no timeshift rule of its own.
TEST(TimeshiftKeys, GamepadWestStandsForPlayPause) {
  App app;
  app.options.tvKeys = true;
  EXPECT_EQ(gamepadButtonKey(app, SDL_GAMEPAD_BUTTON_WEST), SDLK_MEDIA_PLAY_PAUSE);
}

TEST(TimeshiftKeys, ATypedNumberEndsWhenATimeshiftKeyComes) {
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  double now = 50.0;
  app.clock = [&] { return now; };
  // The 4 starts a typed channel number. The test's clock stands still between the two presses, so
  // it is the P, not time passing, that must leave the entry empty.
  rig.press(SDLK_4, [](int) {});
  rig.press(SDLK_P, [](int) {});
  EXPECT_EQ(app.entry.typed, "");
}

}  // namespace
