// The key table on its own: every binding against a list of five channels or
// an empty one, with the channel switch recorded instead of sent.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "support/case_name.h"

namespace {

// Compared with the app's toast text in full, so rewording the message in the key handler means
// changing it here too. The Up and Down rows on an empty list are the ones that expect it.
constexpr const char* kEmptyListToast = "No online channels - is the server online?";

// One row: the state before the press, the key, then the state expected after it. The rows fill
// the fields by position, so a field added in the middle shifts every value behind it.
struct KeyCase {
  const char* description;
  // 0 gives the empty list; otherwise the valid indexes run from 0 to channelCount - 1.
  int channelCount;
  // Index of the playing channel, or -1 before any switch.
  int current;
  int selected;
  bool showList;
  SDL_Keycode key;
  // expected afterwards
  std::optional<int> switchedTo;
  bool showListAfter;
  int selectedAfter;
  // True in the rows where the press moves the cursor, opens the list or closes it with Tab or L;
  // Enter on the shown list and Escape leave it false.
  bool scrollAfter;
  bool quitAfter;
  const char* toastAfter;  // empty: no toast
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// KeyCase. Failures then print the description instead of the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.description; }

// Numbers start at 10 so that none equals an index: five channels have numbers 10 to 14 at indexes
// 0 to 4. A handler passing on the number instead of the index would fail the table.
std::vector<ClientChannel> makeChannels(int count) {
  std::vector<ClientChannel> channels(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    channels[static_cast<std::size_t>(i)].number = 10 + i;
    channels[static_cast<std::size_t>(i)].kind = "iptv";
  }
  return channels;
}

// In the rows that switch, the cursor stays where it was, because the recording callback changes
// nothing: Down with current 4 of 5 expects a switch to (4 + 1) % 5 = 0 while selected stays 4.
// Opening or closing with Tab or L puts the cursor on current, or on 0 when current is -1.
const KeyCase kCases[] = {
    // Up/Down with the list hidden switch channels, wrapping at both ends.
    {"down before any switch plays the first", 5, -1, 0, false, SDLK_DOWN, 0, false, 0, false, false, ""},
    {"up before any switch plays the last", 5, -1, 0, false, SDLK_UP, 4, false, 0, false, false, ""},
    {"down plays the next", 5, 1, 1, false, SDLK_DOWN, 2, false, 1, false, false, ""},
    {"down on the last wraps to the first", 5, 4, 4, false, SDLK_DOWN, 0, false, 4, false, false, ""},
    {"up on the first wraps to the last", 5, 0, 0, false, SDLK_UP, 4, false, 0, false, false, ""},
    // With the list shown they move the cursor and play nothing.
    {"up on cursor 0 moves it to the last", 5, 2, 0, true, SDLK_UP, std::nullopt, true, 4, true, false, ""},
    {"down on the last cursor wraps to 0", 5, 2, 4, true, SDLK_DOWN, std::nullopt, true, 0, true, false, ""},
    // Empty list: Up/Down only toast, shown or hidden.
    {"down on an empty list toasts", 0, -1, 0, false, SDLK_DOWN, std::nullopt, false, 0, false, false, kEmptyListToast},
    {"up on an empty shown list toasts", 0, -1, 0, true, SDLK_UP, std::nullopt, true, 0, false, false, kEmptyListToast},
    // Enter, Space and keypad Enter.
    {"enter on the shown list switches to the cursor and hides", 5, 0, 4, true, SDLK_RETURN, 4, false, 4, false, false, ""},
    {"space on the shown list switches too", 5, 0, 2, true, SDLK_SPACE, 2, false, 2, false, false, ""},
    {"keypad enter on the shown list switches too", 5, 0, 3, true, SDLK_KP_ENTER, 3, false, 3, false, false, ""},
    {"enter with the list hidden opens it on the current channel", 5, 3, 0, false, SDLK_RETURN, std::nullopt, true, 3, true, false, ""},
    {"enter with an empty hidden list does nothing", 0, -1, 0, false, SDLK_RETURN, std::nullopt, false, 0, false, false, ""},
    {"enter with an empty shown list hides it", 0, -1, 0, true, SDLK_RETURN, std::nullopt, false, 0, false, false, ""},
    // Tab and L open and close, resetting the cursor to the current channel.
    {"tab opens the list on the current channel", 5, 2, 0, false, SDLK_TAB, std::nullopt, true, 2, true, false, ""},
    {"l opens the list on 0 before any switch", 5, -1, 3, false, SDLK_L, std::nullopt, true, 0, true, false, ""},
    {"tab opens an empty list", 0, -1, 0, false, SDLK_TAB, std::nullopt, true, 0, true, false, ""},
    {"tab closes the list and resets the cursor", 5, 1, 4, true, SDLK_TAB, std::nullopt, false, 1, true, false, ""},
    {"l closes the list", 5, -1, 4, true, SDLK_L, std::nullopt, false, 0, true, false, ""},
    // Escape and Q hide the list, or quit when it is hidden.
    {"escape hides the shown list", 5, 0, 0, true, SDLK_ESCAPE, std::nullopt, false, 0, false, false, ""},
    {"escape with the list hidden quits", 5, 0, 0, false, SDLK_ESCAPE, std::nullopt, false, 0, false, true, ""},
    {"q hides the shown list", 5, 0, 0, true, SDLK_Q, std::nullopt, false, 0, false, false, ""},
    {"q with the list hidden quits", 5, 0, 0, false, SDLK_Q, std::nullopt, false, 0, false, true, ""},
    // Anything else is ignored.
    {"another key does nothing", 5, 0, 0, false, SDLK_A, std::nullopt, false, 0, false, false, ""},
};

class KeyTable : public testing::TestWithParam<KeyCase> {};

// Each row gets a fresh App, so nothing carries over from one key press to the next and the order
// of the rows does not matter.
TEST_P(KeyTable, KeyActsAsTheTableSays) {
  const KeyCase& c = GetParam();
  App app;
  app.channels = makeChannels(c.channelCount);
  app.current = c.current;
  app.selected = c.selected;
  app.showList = c.showList;

  std::vector<int> switches;
  // Appending, rather than keeping the last index, makes a second call for one press visible.
  handleKey(app, c.key, [&](int index) { switches.push_back(index); });

  // This asks whether an index is expected, not whether it is nonzero, so a switch to channel 0
  // counts. Comparing the whole vector demands exactly one call with that index.
  if (c.switchedTo)
    EXPECT_EQ(switches, std::vector<int>{*c.switchedTo});
  else
    EXPECT_TRUE(switches.empty());
  EXPECT_EQ(app.showList, c.showListAfter);
  EXPECT_EQ(app.selected, c.selectedAfter);
  EXPECT_EQ(app.scrollToSelected, c.scrollAfter);
  EXPECT_EQ(app.quit, c.quitAfter);
  EXPECT_EQ(app.toast, c.toastAfter);
  EXPECT_EQ(app.current, c.current) << "the switch alone changes the current channel";
  // No row presses a fullscreen key, so the flag must keep its initial value throughout.
  EXPECT_FALSE(app.fullscreen);
}

// GoogleTest requires unique names within a suite, and these come from the descriptions, so two
// rows must not share one.
std::string caseName(const testing::TestParamInfo<KeyCase>& info) {
  return testsupport::caseNameOf(info.param.description);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::ValuesIn(kCases), caseName);

// The key press happens at this time on the App's clock.
constexpr double kPressedAt = 1234.5;

// A new App has no channels, so Down takes the empty-list path. The fixed clock lets the expiry be
// compared exactly: 1234.5 + 4.0 = 1238.5, with no rounding.
TEST(KeyToasts, EmptyListToastLastsFourSeconds) {
  App app;
  app.clock = [] { return kPressedAt; };
  handleKey(app, SDLK_DOWN, [](int) {});
  EXPECT_EQ(app.toastUntil, kPressedAt + 4.0);
}

// F sets the flag and F11 clears it again, which shows that both keys work on the same state.
TEST(KeyToggles, FullscreenKeysToggleTheFlagEachTime) {
  App app;  // no window: the window-system call fails harmlessly
  handleKey(app, SDLK_F, [](int) {});
  EXPECT_TRUE(app.fullscreen);
  handleKey(app, SDLK_F11, [](int) {});
  EXPECT_FALSE(app.fullscreen);
}

TEST(KeyToggles, MuteTwiceToastsMutedThenSoundOn) {
  App app;
  std::string error;
  // Muting only takes effect once the player is initialised, so a failure here ends the test
  // instead of letting the later checks mislead.
  ASSERT_TRUE(app.player.init(&error)) << error;
  app.clock = [] { return kPressedAt; };
  handleKey(app, SDLK_M, [](int) {});
  // The mute toast is shorter than the empty-list one: it expires at 1234.5 + 1.5 = 1236.0.
  EXPECT_EQ(app.toastUntil, kPressedAt + 1.5);
  EXPECT_TRUE(app.player.muted.load());
  EXPECT_EQ(app.toast, "Muted");
  handleKey(app, SDLK_M, [](int) {});
  EXPECT_FALSE(app.player.muted.load());
  EXPECT_EQ(app.toast, "Sound on");
}

// With no init call the mute does not take, and the toast has to report the state the player is
// really in. A toast built from the requested state would read "Muted" here.
TEST(KeyToggles, MuteWithoutPlayerCoreNamesTheUnchangedState) {
  App app;
  handleKey(app, SDLK_M, [](int) {});
  EXPECT_FALSE(app.player.muted.load());
  EXPECT_EQ(app.toast, "Sound on");
}

}  // namespace
