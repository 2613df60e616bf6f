// The keys of --tv-keys on their own, as the key table's test drives them: a
// list of five channels, presses at chosen times on the App's clock, the main
// loop's entry timer run at chosen times, and the switch recorded instead of
// sent.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "favourites/favourites.h"
#include "app/keys.h"
#include "tracks/audio_tracks.h"
#include "tv_keys/tv_keys.h"
#include "support/case_name.h"
#include "support/extension_rig.h"
#include "support/player_peer.h"

#include <SDL3/SDL_keyboard.h>

namespace {

// Server numbers of the five channels, by list position: positions and
// numbers differ, and 4000 needs four digits.
constexpr int kNumbers[] = {1, 5, 12, 103, 4000};

// A step of a case: a key press, or the main loop's entry timer, at a time.
struct Step {
  SDL_Keycode key;  // 0: the timer runs
  // Seconds on the App's clock counted from the start of the case, not a delay after the step
  // before. The test assigns the value as it stands, so the steps of a case are written in rising
  // order.
  double at;
};

// SDL gives 0 to the unknown key, so a timer step cannot be confused with a key that a case
// presses.
constexpr SDL_Keycode kTimer = 0;

// The rows fill these fields by position, so a field added or moved here shifts the values of the
// rows in kCases. The description also becomes the test's name.
struct TvKeyCase {
  const char* description;
  // A list position, not a channel number: 2 is the channel numbered 12.
  int current;
  // The list position the last channel key goes back to; -1 when nothing was played before.
  int previous;
  bool showList;
  std::vector<Step> steps;
  // expected afterwards
  std::vector<int> switches;
  // The list may neither open nor close unexpectedly: a number typed with the list shown moves the
  // cursor and leaves the list open.
  bool showListAfter;
  // The recorded switch does not move the cursor. With the list hidden this therefore stays at
  // `current` even when a switch is expected: channel increment from 1 records 2 and leaves the
  // cursor at 1.
  int selectedAfter;
  // The digits still waiting. Empty once the number was committed, cancelled or deleted; "12" when
  // the timer ran too early to end it.
  const char* typedAfter;
  const char* toastAfter;  // empty: no toast
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TvKeyCase.
// Without it a failure would print the case as raw bytes.
void PrintTo(const TvKeyCase& c, std::ostream* out) { *out << c.description; }

// Positions follow kNumbers: 1 is at 0, 5 at 1, 12 at 2, 103 at 3 and 4000 at 4. The expected
// switches and cursors in the tables below rest on this order.
std::vector<ClientChannel> makeChannels() {
  std::vector<ClientChannel> channels;
  for (int number : kNumbers) {
    // The reference holds only until the next emplace_back, which may move the elements; it is
    // filled within the same round.
    ClientChannel& channel = channels.emplace_back();
    channel.number = number;
    // Toasts and the number box are compared with this exact text, for example "Added to
    // favourites: Channel 12".
    channel.name = "Channel " + std::to_string(number);
    channel.kind = "iptv";
  }
  return channels;
}

// Times sit close to the 1.5 s limit on purpose. Digits 4, 0, 0, 0 at 0, 1, 2 and 3 s make the
// number due at 4.5 s, so the timer at 4.49 does nothing and the one at 4.5 switches to position
// 4. A dropped digit must not restart the wait: with the last accepted digit at 0.4 the number is
// due at 1.9, although a 9 came at 1.0. Backspace does restart it: pressed at 1.0, it moves the
// limit to 2.5, so 2.4 is too early.
const TvKeyCase kCases[] = {
    // Digits, then Enter or the timer 1.5 s after the last digit.
    {"top row digits and enter switch to that number", 0, -1, false,
     {{SDLK_1, 0}, {SDLK_2, 0.5}, {SDLK_RETURN, 0.9}}, {2}, false, 0, "", ""},
    {"keypad digits and keypad enter do the same", 0, -1, false,
     {{SDLK_KP_1, 0}, {SDLK_KP_0, 0.1}, {SDLK_KP_3, 0.2}, {SDLK_KP_ENTER, 0.3}}, {3}, false, 0, "", ""},
    {"space commits as enter does", 0, -1, false, {{SDLK_5, 0}, {SDLK_SPACE, 0.2}}, {1}, false, 0, "", ""},
    {"the timer does not switch before 1.5 s", 0, -1, false,
     {{SDLK_1, 0}, {SDLK_2, 1.0}, {kTimer, 2.49}}, {}, false, 0, "12", ""},
    {"the timer switches 1.5 s after the last digit", 0, -1, false,
     {{SDLK_4, 0}, {SDLK_0, 1.0}, {SDLK_0, 2.0}, {SDLK_0, 3.0}, {kTimer, 4.49}, {kTimer, 4.5}}, {4}, false, 0, "", ""},
    {"leading zeros do not count", 4, -1, false, {{SDLK_0, 0}, {SDLK_0, 0.1}, {SDLK_5, 0.2}, {kTimer, 1.7}},
     {1}, false, 4, "", ""},
    {"a sixth digit is dropped", 0, -1, false,
     {{SDLK_0, 0}, {SDLK_4, 0.1}, {SDLK_0, 0.2}, {SDLK_0, 0.3}, {SDLK_0, 0.4}, {SDLK_7, 0.5}, {SDLK_RETURN, 0.6}},
     {4}, false, 0, "", ""},
    {"a dropped digit does not hold the number back", 0, -1, false,
     {{SDLK_0, 0}, {SDLK_4, 0.1}, {SDLK_0, 0.2}, {SDLK_0, 0.3}, {SDLK_0, 0.4}, {SDLK_9, 1.0}, {kTimer, 1.9}},
     {4}, false, 0, "", ""},
    {"an unknown number only toasts", 0, -1, false, {{SDLK_7, 0}, {SDLK_7, 0.1}, {SDLK_RETURN, 0.2}}, {}, false, 0,
     "", "No channel 77"},
    {"an unknown number toasts when the timer ends it", 0, -1, false, {{SDLK_9, 0}, {kTimer, 1.5}}, {}, false, 0, "",
     "No channel 9"},
    // Escape and Backspace edit the number; neither quits nor closes the list.
    {"escape cancels the number", 0, -1, false, {{SDLK_1, 0}, {SDLK_2, 0.1}, {SDLK_ESCAPE, 0.2}, {kTimer, 5.0}}, {},
     false, 0, "", ""},
    {"escape with the list shown cancels only the number", 0, -1, true, {{SDLK_1, 0}, {SDLK_ESCAPE, 0.1}}, {}, true,
     0, "", ""},
    {"backspace removes the last digit", 0, -1, false,
     {{SDLK_1, 0}, {SDLK_3, 0.1}, {SDLK_BACKSPACE, 0.2}, {SDLK_2, 0.3}, {SDLK_RETURN, 0.4}}, {2}, false, 0, "", ""},
    {"backspace restarts the timer", 0, -1, false,
     {{SDLK_1, 0}, {SDLK_3, 0.1}, {SDLK_BACKSPACE, 1.0}, {kTimer, 2.4}}, {}, false, 0, "1", ""},
    {"backspace on the only digit ends the number unswitched", 0, 3, false,
     {{SDLK_5, 0}, {SDLK_BACKSPACE, 0.1}, {kTimer, 5.0}}, {}, false, 0, "", ""},
    {"another key ends the number and acts as usual", 1, -1, false, {{SDLK_1, 0}, {SDLK_DOWN, 0.1}, {kTimer, 5.0}},
     {2}, false, 1, "", ""},
    {"a remote key ends the number and acts as usual", 1, -1, false,
     {{SDLK_1, 0}, {SDLK_CHANNEL_DECREMENT, 0.1}}, {0}, false, 1, "", ""},
    // With the list shown the number moves the cursor instead of switching.
    {"list shown: enter moves the cursor to the number", 0, -1, true,
     {{SDLK_1, 0}, {SDLK_2, 0.1}, {SDLK_RETURN, 0.2}}, {}, true, 2, "", ""},
    {"list shown: the timer moves the cursor too", 0, -1, true,
     {{SDLK_1, 0}, {SDLK_0, 0.1}, {SDLK_3, 0.2}, {kTimer, 1.7}}, {}, true, 3, "", ""},
    {"list shown: an unknown number toasts and leaves the cursor", 0, -1, true, {{SDLK_8, 0}, {SDLK_RETURN, 0.1}},
     {}, true, 0, "", "No channel 8"},
    // The last channel.
    {"backspace switches to the channel before", 3, 1, false, {{SDLK_BACKSPACE, 0}}, {1}, false, 3, "", ""},
    {"the back key switches to the channel before", 3, 1, false, {{SDLK_AC_BACK, 0}}, {1}, false, 3, "", ""},
    {"backspace with nothing before does nothing", 3, -1, false, {{SDLK_BACKSPACE, 0}}, {}, false, 3, "", ""},
    {"backspace after an emptied number is the last channel key again", 0, 3, false,
     {{SDLK_5, 0}, {SDLK_BACKSPACE, 0.1}, {SDLK_BACKSPACE, 0.2}}, {3}, false, 0, "", ""},
    // Remote and media channel keys act as Up and Down.
    {"channel increment plays the next", 1, -1, false, {{SDLK_CHANNEL_INCREMENT, 0}}, {2}, false, 1, "", ""},
    {"channel decrement plays the one before", 1, -1, false, {{SDLK_CHANNEL_DECREMENT, 0}}, {0}, false, 1, "", ""},
    {"channel increment on the last wraps", 4, -1, false, {{SDLK_CHANNEL_INCREMENT, 0}}, {0}, false, 4, "", ""},
    {"page down plays the next", 1, -1, false, {{SDLK_PAGEDOWN, 0}}, {2}, false, 1, "", ""},
    {"page up plays the one before", 0, -1, false, {{SDLK_PAGEUP, 0}}, {4}, false, 0, "", ""},
    {"list shown: page down moves the cursor", 1, -1, true, {{SDLK_PAGEDOWN, 0}}, {}, true, 1, "", ""},
    {"list shown: channel decrement moves the cursor", 0, -1, true, {{SDLK_CHANNEL_DECREMENT, 0}}, {}, true, 4, "",
     ""},
};

class TvKeyTable : public testing::TestWithParam<TvKeyCase> {};

// Plays the steps of one case on a new App, then compares the end state. What happened between two
// steps shows only through the recorded switches.
TEST_P(TvKeyTable, KeysActAsTheTableSays) {
  const TvKeyCase& c = GetParam();
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  app.channels = makeChannels();
  app.current = c.current;
  app.previous = c.previous;
  // With the list shown the cursor starts on row 0, whatever is playing. That tells the two apart:
  // page down with channel 1 playing ends on row 1, not 2, so the cursor moves from its own row.
  app.selected = c.showList ? 0 : c.current;
  app.showList = c.showList;
  double now = 0.0;
  // The clock reads `now` by reference, so assigning to `now` moves the App's time without
  // waiting.
  app.clock = [&now] { return now; };

  std::vector<int> switches;
  // Notes the position and changes nothing in the App: `current` and `selected` stay as the case
  // set them.
  const SwitchToIndex record = [&](int index) { switches.push_back(index); };
  for (const Step& step : c.steps) {
    // Set before the step acts, because a key press takes its time from the App's clock.
    now = step.at;
    if (step.key == kTimer) {
      // The commit runs only when the number is due. It gets the same recorder as the key presses,
      // so a switch by timer and one by Enter are compared in the same list.
      if (channelEntryDue(app, now)) commitChannelEntry(app, record);
    } else {
      rig.press(step.key, record);
    }
  }

  // Order and count matter too: an empty list proves that nothing was switched, and a doubled
  // switch fails.
  EXPECT_EQ(switches, c.switches);
  EXPECT_EQ(app.showList, c.showListAfter);
  EXPECT_EQ(app.selected, c.selectedAfter);
  EXPECT_EQ(app.entry.typed, c.typedAfter);
  EXPECT_EQ(app.toast, c.toastAfter);
  // Holds for the Escape cases as well, where the key has a number to cancel and must go no
  // further.
  EXPECT_FALSE(app.quit);
}

// gtest accepts only letters, digits and underscores in a parameterized test's name and needs each
// name to be unique within its suite. Descriptions in one table must therefore still differ after
// the conversion.
std::string nameOf(const char* description) { return testsupport::caseNameOf(description); }

std::string caseName(const testing::TestParamInfo<TvKeyCase>& info) { return nameOf(info.param.description); }

INSTANTIATE_TEST_SUITE_P(Keys, TvKeyTable, testing::ValuesIn(kCases), caseName);

// Without the flag the same keys are keys the table does not know.
TEST(TvKeysOff, TheAddedKeysDoNothing) {
  for (SDL_Keycode key : {SDLK_1, SDLK_KP_7, SDLK_BACKSPACE, SDLK_AC_BACK, SDLK_CHANNEL_INCREMENT,
                          SDLK_CHANNEL_DECREMENT, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_MUTE, SDLK_VOLUMEUP,
                          SDLK_VOLUMEDOWN, SDLK_PLUS, SDLK_EQUALS, SDLK_MINUS, SDLK_KP_PLUS, SDLK_KP_MINUS,
                          SDLK_A}) {
    // A new App for each key, so that an effect of one key cannot hide or cause a failure at the
    // next.
    App app;
    app.channels = makeChannels();
    // The middle of the five positions, with a neighbour on either side for a channel key to go to
    // if it acted.
    app.current = 2;
    // Gives Backspace and the back key a channel to return to; with none before, doing nothing
    // would prove nothing about the flag.
    app.previous = 1;
    app.selected = 2;
    std::vector<int> switches;
    handleKey(app, key, [&](int index) { switches.push_back(index); });
    EXPECT_TRUE(switches.empty()) << key;
    EXPECT_EQ(app.entry.typed, "") << key;
    EXPECT_EQ(app.toast, "") << key;
    EXPECT_FALSE(app.showList) << key;
  }
}

// Without the flag Escape quits, fullscreen or not, as described.
TEST(TvKeysOff, EscapeInFullscreenQuits) {
  App app;
  app.fullscreen = true;
  handleKey(app, SDLK_ESCAPE, [](int) {});
  EXPECT_TRUE(app.quit);
  // Still fullscreen: the key went straight to quitting, unlike with the flag, where the first
  // Escape only leaves fullscreen.
  EXPECT_TRUE(app.fullscreen);
}

TEST(TvKeysOff, TheEntryTimerIsNeverDue) {
  App app;
  handleKey(app, SDLK_1, [](int) {});
  // 100 s is far beyond the 1.5 s wait, so the result can only come from the digit not having
  // started a number.
  EXPECT_FALSE(channelEntryDue(app, 100.0));
}

// The number shows in the typed text; it is gone once the timer ends it.
TEST(ChannelEntry, TypedDigitsAreKeptAsTyped) {
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  for (SDL_Keycode key : {SDLK_0, SDLK_KP_0, SDLK_7}) rig.press(key, [](int) {});
  // Leading zeros stay in the text and lose their meaning only when the number is looked up: in
  // the key table 0, 0, 5 switches to channel 5.
  EXPECT_EQ(app.entry.typed, "007");
}

// Volume keys step by 5 within 0 to 100, on a real core.
TEST(VolumeKeys, StepByFiveWithinTheBounds) {
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  std::string error;
  // Starts the real core that the volume is read back from below; stopping here on failure keeps
  // those reads from running without one.
  ASSERT_TRUE(app.player.init(&error)) << error;
  // 77.25 and 1.5 have exact binary forms, as does their sum 78.75, so the toast's end can be
  // compared with plain equality.
  constexpr double kPressedAt = 77.25;
  app.clock = [] { return kPressedAt; };
  // The steps share one App, so each starts from the volume the one before left: 100, 95, then 18
  // presses of 5 down to 5, then 0, still 0 at the lower bound, and two presses up to 10.
  const struct {
    SDL_Keycode key;
    int presses;
    const char* toast;
  } steps[] = {
      {SDLK_VOLUMEUP, 1, "Volume 100%"},  // the core starts at the top
      {SDLK_VOLUMEDOWN, 1, "Volume 95%"},
      {SDLK_VOLUMEDOWN, 18, "Volume 5%"},
      {SDLK_VOLUMEDOWN, 1, "Volume 0%"},
      {SDLK_VOLUMEDOWN, 1, "Volume 0%"},
      {SDLK_VOLUMEUP, 2, "Volume 10%"},
  };
  for (const auto& step : steps) {
    for (int i = 0; i < step.presses; ++i) rig.press(step.key, [](int) {});
    EXPECT_EQ(app.toast, step.toast);
    EXPECT_EQ(app.toastUntil, kPressedAt + 1.5);
    // Outside 0 to 100, so a value that was never written cannot pass for a volume.
    double coreVolume = -1.0;
    // mpv reports errors as negative codes; 0 or more means the value was read.
    ASSERT_GE(mpv_get_property(testsupport::coreOf(app.player), "volume", MPV_FORMAT_DOUBLE, &coreVolume), 0);
    // Compares the core with the viewer's setting rather than the toast, so a change that reached
    // only one of them fails.
    EXPECT_EQ(coreVolume, app.viewer.volume) << step.toast;
  }
}

// The plain keys step the volume as the media keys do: `+` of the top row
// (on US layouts the `=` key it is shifted from) and the keypad's plus up,
// `-` and the keypad's minus down. Each case starts at 50 %.
TEST(VolumeKeys, PlusAndMinusOfTheTopRowAndTheKeypadStepTheVolume) {
  const struct {
    SDL_Keycode key;
    int volumeAfter;
  } cases[] = {
      {SDLK_PLUS, 55}, {SDLK_EQUALS, 55}, {SDLK_KP_PLUS, 55}, {SDLK_VOLUMEUP, 55},
      {SDLK_MINUS, 45}, {SDLK_KP_MINUS, 45}, {SDLK_VOLUMEDOWN, 45},
  };
  for (const auto& c : cases) {
    // A new App and core for each key: the cases are independent steps from 50, not a running
    // total.
    App app;
    app.options.tvKeys = true;
    testsupport::ExtensionRig rig(app);
    std::string error;
    ASSERT_TRUE(app.player.init(&error)) << error;
    // Written to the viewer's setting only. The core must then end at 55 or 45, which shows that
    // the press hands it the viewer's new volume; a step down from the core's own starting level
    // of 100 would give 95.
    app.viewer.volume = 50;
    rig.press(c.key, [](int) {});
    EXPECT_EQ(app.viewer.volume, c.volumeAfter) << SDL_GetKeyName(c.key);
    EXPECT_EQ(app.toast, "Volume " + std::to_string(c.volumeAfter) + "%") << SDL_GetKeyName(c.key);
    double coreVolume = -1.0;
    ASSERT_GE(mpv_get_property(testsupport::coreOf(app.player), "volume", MPV_FORMAT_DOUBLE, &coreVolume), 0);
    EXPECT_EQ(coreVolume, c.volumeAfter) << SDL_GetKeyName(c.key);
  }
}

// Lowering the volume of a muted set keeps it muted; raising it (also at
// the top, where the volume cannot rise) brings the sound back. The mute is
// the viewer's, given to the core.
TEST(VolumeKeys, RaisingTheVolumeWhileMutedUnmutes) {
  // One run on one App. From 100 the two minus keys go to 95 and 90 and stay muted; keypad plus
  // returns to 95 with sound. After the next mute, plus reaches 100 and unmutes. The last step is
  // the edge case: the volume is already 100 and cannot rise, yet the key still unmutes.
  const struct {
    SDL_Keycode key;
    bool mutedAfter;
    const char* toast;
  } steps[] = {
      {SDLK_M, true, "Muted"},
      {SDLK_KP_MINUS, true, "Volume 95%"},
      {SDLK_MINUS, true, "Volume 90%"},
      {SDLK_KP_PLUS, false, "Volume 95%"},
      {SDLK_M, true, "Muted"},
      {SDLK_PLUS, false, "Volume 100%"},
      {SDLK_MUTE, true, "Muted"},
      {SDLK_VOLUMEUP, false, "Volume 100%"},
  };
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  std::string error;
  ASSERT_TRUE(app.player.init(&error)) << error;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.toast);
    rig.press(step.key, [](int) {});
    EXPECT_EQ(app.viewer.muted, step.mutedAfter);
    EXPECT_EQ(testsupport::flagOf(app.player, "mute"), step.mutedAfter) << "the core has the viewer's mute";
    EXPECT_EQ(app.toast, step.toast);
  }
}

// Escape leaves fullscreen before it quits; Q quits in fullscreen too. A
// shown list or a number being typed goes first, as without fullscreen.
TEST(EscapeKey, InFullscreenItLeavesFullscreenFirstAndQuitsNext) {
  // One Escape undoes one thing, in a fixed order: a number or shown list, then fullscreen, then
  // the program. With the list shown, three presses therefore close the list, leave fullscreen and
  // quit.
  const struct {
    const char* description;
    bool showList;
    const char* typed;
    std::vector<SDL_Keycode> keys;
    bool fullscreenAfter;
    bool showListAfter;
    bool quitAfter;
  } cases[] = {
      {"escape leaves fullscreen", false, "", {SDLK_ESCAPE}, false, false, false},
      {"escape again quits", false, "", {SDLK_ESCAPE, SDLK_ESCAPE}, false, false, true},
      {"q quits at once", false, "", {SDLK_Q}, true, false, true},
      {"escape with the list shown closes it first", true, "", {SDLK_ESCAPE}, true, false, false},
      {"then leaves fullscreen, then quits", true, "", {SDLK_ESCAPE, SDLK_ESCAPE, SDLK_ESCAPE}, false, false, true},
      {"escape while typing cancels the number first", false, "12", {SDLK_ESCAPE}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    App app;  // no window: the window-system call fails harmlessly
    app.options.tvKeys = true;
    testsupport::ExtensionRig rig(app);
    app.channels = makeChannels();
    app.current = 1;
    app.fullscreen = true;
    app.showList = c.showList;
    // Puts the case in the middle of a number without pressing digits.
    app.entry.typed = c.typed;
    for (SDL_Keycode key : c.keys) {
      // Checked before each key, so only the last key of a case may quit; an Escape that quits too
      // early fails here and not just in the end state.
      ASSERT_FALSE(app.quit) << "a key after the quit";
      rig.press(key, [](int) {});
    }
    EXPECT_EQ(app.fullscreen, c.fullscreenAfter);
    EXPECT_EQ(app.showList, c.showListAfter);
    EXPECT_EQ(app.quit, c.quitAfter);
    // One case starts with digits, and Escape must have dropped them; the others must not have
    // gained any.
    EXPECT_EQ(app.entry.typed, "");
  }
}

// The line the number box shows under the digits. Channels by number as
// above: 1, 5, 12, 103, 4000.
TEST(ChannelEntry, TheBoxNamesTheChannelTheDigitsTuneOrNone) {
  // The digits are matched as a whole number, not as a prefix: "40" names no channel although 4000
  // exists. Zeros in front drop out, so "012" finds channel 12 and "00000" is reported as 0.
  const struct {
    const char* typed;
    const char* label;
  } cases[] = {
      {"", ""},
      {"1", "Channel 1"},
      {"12", "Channel 12"},
      {"012", "Channel 12"},
      {"4000", "Channel 4000"},
      {"40", "No channel 40"},
      {"00000", "No channel 0"},
      {"99999", "No channel 99999"},
  };
  App app;
  app.channels = makeChannels();
  for (const auto& c : cases) {
    // The label follows from the channels and this text, so one App serves the whole table without
    // key presses or a clock.
    app.entry.typed = c.typed;
    EXPECT_EQ(channelEntryLabel(app), c.label) << c.typed;
  }
}

TEST(VolumeKeys, WithoutACoreTheToastNamesTheUnchangedVolume) {
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  rig.press(SDLK_VOLUMEDOWN, [](int) {});
  // The player was never initialised, so the step down is not taken: the toast says 100 and not
  // 95.
  EXPECT_EQ(app.toast, "Volume 100%");
}

// The remote's mute key and the gamepad's north button, each pressed twice.
TEST(MuteKeys, MuteKeyAndGamepadNorthToggleMuteAsMDoes) {
  // A key and a gamepad button go through different calls of the rig; wrapping both as functions
  // lets one loop check them alike. The rig is passed in because each round builds its own.
  const std::pair<const char*, std::function<void(testsupport::ExtensionRig&)>> presses[] = {
      {"mute key", [](testsupport::ExtensionRig& rig) { rig.press(SDLK_MUTE, [](int) {}); }},
      {"gamepad north", [](testsupport::ExtensionRig& rig) { rig.pressButton(SDL_GAMEPAD_BUTTON_NORTH, [](int) {}); }},
  };
  for (const auto& [name, press] : presses) {
    App app;
    app.options.tvKeys = true;
    std::string error;
    ASSERT_TRUE(app.player.init(&error)) << error;
    testsupport::ExtensionRig rig(app);
    press(rig);
    EXPECT_TRUE(app.player.muted.load()) << name;
    EXPECT_EQ(app.toast, "Muted") << name;
    // The second press goes to the same App and must undo the first, which proves a toggle rather
    // than a key that only mutes.
    press(rig);
    EXPECT_FALSE(app.player.muted.load()) << name;
    EXPECT_EQ(app.toast, "Sound on") << name;
  }
}

// Gamepad buttons, each from a given list state.
struct ButtonCase {
  const char* description;
  bool showList;
  // The cursor's row before the press. It differs from the playing row 3 where a case has to show
  // which of the two the button uses.
  int selected;
  SDL_GamepadButton button;
  // List positions, as the button's callback receives them.
  std::vector<int> switches;
  bool showListAfter;
  int selectedAfter;
  // These two stay last and have defaults, so rows that do not involve typing can leave them out.
  // A row that gives only the first expects the number to be dropped.
  std::string typed = "";       // a channel number being typed before the press
  std::string typedAfter = "";  // and after it
};

void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.description; }

// Twenty channels, so that a page of the list is shorter than the list.
const ButtonCase kButtons[] = {
    {"dpad down plays the next", false, 3, SDL_GAMEPAD_BUTTON_DPAD_DOWN, {4}, false, 3},
    {"dpad up plays the one before", false, 3, SDL_GAMEPAD_BUTTON_DPAD_UP, {2}, false, 3},
    {"list shown: dpad down moves the cursor", true, 5, SDL_GAMEPAD_BUTTON_DPAD_DOWN, {}, true, 6},
    {"south opens the list", false, 3, SDL_GAMEPAD_BUTTON_SOUTH, {}, true, 3},
    {"list shown: south plays the cursor and hides", true, 7, SDL_GAMEPAD_BUTTON_SOUTH, {7}, false, 7},
    {"east closes the list", true, 7, SDL_GAMEPAD_BUTTON_EAST, {}, false, 7},
    {"east with the list hidden does nothing", false, 3, SDL_GAMEPAD_BUTTON_EAST, {}, false, 3},
    {"list shown: right shoulder pages down", true, 5, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, {}, true, 13},
    {"list shown: right shoulder stops at the last", true, 15, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, {}, true, 19},
    {"list shown: left shoulder pages up", true, 13, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, {}, true, 5},
    {"list shown: left shoulder stops at the first", true, 5, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, {}, true, 0},
    {"shoulders with the list hidden do nothing", false, 3, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, {}, false, 3},
    {"guide opens the list on the current channel", false, 0, SDL_GAMEPAD_BUTTON_GUIDE, {}, true, 3},
    {"start opens the list too", false, 0, SDL_GAMEPAD_BUTTON_START, {}, true, 3},
    {"list shown: start keeps it open", true, 9, SDL_GAMEPAD_BUTTON_START, {}, true, 9},
    {"another button does nothing", false, 3, SDL_GAMEPAD_BUTTON_LEFT_STICK, {}, false, 3},
    {"list shown: a shoulder keeps a number being typed", true, 5, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, {}, true, 13,
     "12", "12"},
    {"another button keeps a number being typed", false, 3, SDL_GAMEPAD_BUTTON_LEFT_STICK, {}, false, 3, "12", "12"},
    {"east drops a number being typed", false, 3, SDL_GAMEPAD_BUTTON_EAST, {}, false, 3, "12", ""},
};

class GamepadButtons : public testing::TestWithParam<ButtonCase> {};

TEST_P(GamepadButtons, ButtonActsAsTheTableSays) {
  const ButtonCase& c = GetParam();
  App app;
  app.options.tvKeys = true;
  // Rows 0 to 19, without names or numbers because the cases compare positions. A shoulder button
  // moves eight rows and stops at the ends instead of wrapping: 5 goes to 13, 15 to 19 and not 23,
  // 13 back to 5, and 5 to 0.
  app.channels.resize(20);
  // The same playing channel for each case. Guide and Start with the cursor at 0 must therefore
  // end on row 3, and the d-pad with the list hidden must play 4 or 2.
  app.current = 3;
  app.selected = c.selected;
  app.showList = c.showList;
  app.entry.typed = c.typed;
  testsupport::ExtensionRig rig(app);
  std::vector<int> switches;
  rig.pressButton(c.button, [&](int index) { switches.push_back(index); });
  EXPECT_EQ(switches, c.switches);
  EXPECT_EQ(app.showList, c.showListAfter);
  EXPECT_EQ(app.selected, c.selectedAfter);
  EXPECT_EQ(app.entry.typed, c.typedAfter);
  // East in particular closes the list or drops a number but, with neither there, does not quit as
  // Escape would.
  EXPECT_FALSE(app.quit);
}

std::string buttonName(const testing::TestParamInfo<ButtonCase>& info) { return nameOf(info.param.description); }

INSTANTIATE_TEST_SUITE_P(Gamepad, GamepadButtons, testing::ValuesIn(kButtons), buttonName);

TEST(AudioTrackLabel, NamesThePositionAndTheLanguageOrTitle) {
  // One track for each form of the label: language and title, language alone, title alone,
  // neither. The first shows that the language wins over the title "Main", the last that the
  // position then stands without a colon.
  const std::vector<ondrix::Track> tracks = {
      {1, "eng", "Main", true, ""},
      {2, "deu", "", false, ""},
      {3, "", "Commentary", false, ""},
      {4, "", "", false, ""}};
  // The index counts from 0 and the label from 1.
  EXPECT_EQ(audioTrackLabel(tracks, 0), "Audio 1/4: eng");
  EXPECT_EQ(audioTrackLabel(tracks, 1), "Audio 2/4: deu");
  EXPECT_EQ(audioTrackLabel(tracks, 2), "Audio 3/4: Commentary");
  EXPECT_EQ(audioTrackLabel(tracks, 3), "Audio 4/4");
}

// Favourites: H marks the shown channel, O keeps Up/Down and the list to
// the favourites. Channels by number as above: 1, 5, 12, 103, 4000.
struct FavouriteCase {
  const char* description;
  // Channel numbers, unlike `current` and `switches`, which are list positions: {5, 103} are the
  // rows 1 and 3. The set may hold numbers that no channel in the list has, such as 7 and 8, and
  // these are kept.
  std::set<int> favourites;
  bool favouritesOnly;
  // -1 when nothing has played yet.
  int current;
  bool showList;
  std::vector<SDL_Keycode> keys;
  // expected afterwards
  std::vector<int> switches;
  std::set<int> favouritesAfter;
  bool favouritesOnlyAfter;
  // Follows a switch here, because this test's recorder moves the cursor as well.
  int selectedAfter;
  const char* toastAfter;
};

void PrintTo(const FavouriteCase& c, std::ostream* out) { *out << c.description; }

// With favourites {5, 103} at rows 1 and 3, Down from 1 goes to 3 and from 3 wraps to 1; from row
// 2, which is no favourite, it goes to 3. Before anything has played, Down takes the first, 1, and
// Up the last, 3. With {1, 4000} the four remote and page keys alternate between rows 0 and 4.
// Turning favourites only on also moves the cursor off a row that is none: from 2 to 1, or to 3
// when only 103 is marked.
const FavouriteCase kFavouriteCases[] = {
    {"h marks the shown channel", {}, false, 2, false, {SDLK_H}, {}, {12}, false, 2,
     "Added to favourites: Channel 12"},
    {"h again unmarks it", {12, 103}, false, 2, false, {SDLK_H}, {}, {103}, false, 2,
     "Removed from favourites: Channel 12"},
    {"h with nothing shown does nothing", {}, false, -1, false, {SDLK_H}, {}, {}, false, 0, ""},
    {"o with no favourites stays on all channels", {}, false, 2, false, {SDLK_O}, {}, {}, false, 2,
     "No favourites yet - H marks the shown channel"},
    {"o with favourites of channels gone stays on all channels", {7, 8}, false, 2, false, {SDLK_O}, {}, {7, 8},
     false, 2, "No favourites yet - H marks the shown channel"},
    {"o turns favourites only on", {5, 103}, false, 2, false, {SDLK_O}, {}, {5, 103}, true, 1, "Favourites only"},
    {"o twice is all channels again", {5, 103}, false, 2, false, {SDLK_O, SDLK_O}, {}, {5, 103}, false, 1,
     "All channels"},
    {"favourites only: down plays the next favourite", {5, 103}, true, 1, false, {SDLK_DOWN}, {3}, {5, 103}, true, 3,
     ""},
    {"favourites only: down from the last favourite wraps", {5, 103}, true, 3, false, {SDLK_DOWN}, {1}, {5, 103},
     true, 1, ""},
    {"favourites only: up from the first favourite wraps", {5, 103}, true, 1, false, {SDLK_UP}, {3}, {5, 103}, true,
     3, ""},
    {"favourites only: down from a channel that is none", {5, 103}, true, 2, false, {SDLK_DOWN}, {3}, {5, 103}, true,
     3, ""},
    {"favourites only: down before anything played", {5, 103}, true, -1, false, {SDLK_DOWN}, {1}, {5, 103}, true, 1,
     ""},
    {"favourites only: up before anything played", {5, 103}, true, -1, false, {SDLK_UP}, {3}, {5, 103}, true, 3, ""},
    {"favourites only: the remote's keys and page keys too", {1, 4000}, true, 0, false,
     {SDLK_CHANNEL_INCREMENT, SDLK_PAGEDOWN, SDLK_PAGEUP, SDLK_CHANNEL_DECREMENT}, {4, 0, 4, 0}, {1, 4000}, true, 0,
     ""},
    {"favourites only: the only favourite plays again", {12}, true, 2, false, {SDLK_DOWN}, {2}, {12}, true, 2, ""},
    {"favourites only, none left: up and down toast", {}, true, 2, false, {SDLK_DOWN}, {}, {}, true, 2,
     "No favourites - H marks the shown channel"},
    {"favourites only, list shown: down moves the cursor to the next favourite", {5, 103}, true, 1, true, {SDLK_DOWN},
     {}, {5, 103}, true, 3, ""},
    {"favourites only, list shown: enter plays the cursor's favourite", {5, 103}, true, 1, true,
     {SDLK_DOWN, SDLK_RETURN}, {3}, {5, 103}, true, 3, ""},
    {"o with the list shown puts the cursor on a favourite", {103}, false, 2, true, {SDLK_O}, {}, {103}, true, 3,
     "Favourites only"},
    {"favourites only: a number still plays any channel", {5}, true, 1, false, {SDLK_1, SDLK_2, SDLK_RETURN}, {2},
     {5}, true, 2, ""},
};

class FavouriteKeys : public testing::TestWithParam<FavouriteCase> {};

TEST_P(FavouriteKeys, KeysActAsTheTableSays) {
  const FavouriteCase& c = GetParam();
  App app;
  app.options.tvKeys = true;
  testsupport::ExtensionRig rig(app);
  app.channels = makeChannels();
  app.current = c.current;
  // -1 is no row, so the cursor starts at the top when nothing has played.
  app.selected = c.current < 0 ? 0 : c.current;
  app.showList = c.showList;
  app.viewer.favourites = c.favourites;
  app.viewer.favouritesOnly = c.favouritesOnly;
  std::vector<int> switches;
  // Every switch succeeds, as playIndex's would.
  const SwitchToIndex record = [&](int index) {
    switches.push_back(index);
    // Cases with several keys need this: the second key has to start from the channel the first
    // one switched to.
    app.current = app.selected = index;
  };
  for (SDL_Keycode key : c.keys) rig.press(key, record);
  EXPECT_EQ(switches, c.switches);
  EXPECT_EQ(app.viewer.favourites, c.favouritesAfter);
  EXPECT_EQ(app.viewer.favouritesOnly, c.favouritesOnlyAfter);
  // Checked apart from the switches, since O and a shown list move the cursor without switching.
  EXPECT_EQ(app.selected, c.selectedAfter);
  EXPECT_EQ(app.toast, c.toastAfter);
}

std::string favouriteName(const testing::TestParamInfo<FavouriteCase>& info) {
  return nameOf(info.param.description);
}

INSTANTIATE_TEST_SUITE_P(Favourites, FavouriteKeys, testing::ValuesIn(kFavouriteCases), favouriteName);

TEST(FavouriteKeysOff, HAndODoNothingWithoutTheFlag) {
  for (SDL_Keycode key : {SDLK_H, SDLK_O}) {
    App app;
    app.channels = makeChannels();
    // A channel is shown, so H would have one to mark if it acted.
    app.current = 2;
    handleKey(app, key, [](int) {});
    EXPECT_TRUE(app.viewer.favourites.empty()) << key;
    EXPECT_FALSE(app.viewer.favouritesOnly) << key;
    // The check that matters for O: with no favourites it leaves the setting off even with the
    // flag, and only its toast would show that it acted.
    EXPECT_EQ(app.toast, "") << key;
  }
}

}  // namespace
