// --tv-keys in the windowed run of this test's own process, against the
// channel server on 127.0.0.1: the audio tracks of a real stream through
// real libmpv, and SDL virtual gamepads (no hardware) whose buttons reach the
// main loop as a plugged-in gamepad's would.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/player_window.h"
#include "support/windowed_run.h"

namespace {

using testsupport::ChannelServer;
using Switches = std::vector<int>;

constexpr double kDeadline = testsupport::kPollSeconds;

class TvKeysRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    for (const char* media : {"two-audio.ts", "av.ts"}) testsupport::addMedia(server, media);
    app.options.tvKeys = true;
  }

  testing::AssertionResult switchesAre(const Switches& expected) {
    return testsupport::switchesAre(server, expected, kDeadline);
  }
};

// The language of the audio track the shown player plays; "" for none.
std::string playedLanguage(App& app) {
  const std::vector<ondrix::Track> tracks = app.player.audioTracks();
  const auto selected = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.selected; });
  return selected == tracks.end() ? "" : selected->lang;
}

class AudioTracks : public TvKeysRun {
 protected:
  // Runs frames until the shown stream has opened with `count` audio tracks
  // and plays the one in `language`.
  bool playsTrack(std::size_t count, const std::string& language) {
    return framesUntil([&] {
      return app.player.fileLoaded.load() && app.player.audioTracks().size() == count &&
             playedLanguage(app) == language;
    });
  }
};

// Channels 1 and 3 carry the same two-language stream; 2 has one track.
TEST_F(AudioTracks, AKeyCyclesTheTracksAndEachChannelKeepsItsChoice) {
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Two", "two-audio.ts") + testsupport::iptvChannel(2, "One", "av.ts") +
                    testsupport::iptvChannel(3, "Two Again", "two-audio.ts")));
  ASSERT_TRUE(playsTrack(2, "eng")) << "mpv's own choice is the first track";

  pressKey(run, SDLK_A);
  EXPECT_EQ(app.toast, "Audio 2/2: deu");
  ASSERT_TRUE(playsTrack(2, "deu"));
  pressKey(run, SDLK_A);
  EXPECT_EQ(app.toast, "Audio 1/2: eng");
  ASSERT_TRUE(playsTrack(2, "eng"));
  pressKey(run, SDLK_A);
  ASSERT_TRUE(playsTrack(2, "deu"));

  pressKey(run, SDLK_DOWN);
  ASSERT_TRUE(switchesAre({1, 2}));
  ASSERT_TRUE(framesUntil([&] { return app.player.fileLoaded.load() && app.player.audioTracks().size() == 1; }));
  pressKey(run, SDLK_A);
  EXPECT_EQ(app.toast, "Only one audio track");

  pressKey(run, SDLK_DOWN);
  ASSERT_TRUE(switchesAre({1, 2, 3}));
  EXPECT_TRUE(playsTrack(2, "eng")) << "a channel without a choice plays mpv's own, not the last one chosen";

  pressKey(run, SDLK_BACKSPACE);
  pressKey(run, SDLK_BACKSPACE);
  ASSERT_TRUE(switchesAre({1, 2, 3, 2, 3}));
  pressKey(run, SDLK_1);
  pressKey(run, SDLK_RETURN);
  ASSERT_TRUE(switchesAre({1, 2, 3, 2, 3, 1}));
  EXPECT_TRUE(playsTrack(2, "deu")) << "back on channel 1, its chosen track plays again";
}

// A virtual gamepad as SDL's joystick API makes one: every button and axis
// of the standard layout.
class VirtualGamepad {
 public:
  VirtualGamepad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Test pad";
    id_ = SDL_AttachVirtualJoystick(&desc);
    if (id_ != 0) joystick_ = SDL_OpenJoystick(id_);
  }
  ~VirtualGamepad() { unplug(); }
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;

  bool ok() const { return joystick_ != nullptr; }
  SDL_JoystickID id() const { return id_; }

  // The button's new state; its event comes with the next event poll.
  void setButton(SDL_GamepadButton button, bool down) { SDL_SetJoystickVirtualButton(joystick_, button, down); }

  void unplug() {
    if (joystick_) SDL_CloseJoystick(joystick_);
    joystick_ = nullptr;
    if (id_ != 0) SDL_DetachVirtualJoystick(id_);
    id_ = 0;
  }

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

class Gamepads : public TvKeysRun {
 protected:
  void SetUp() override {
    TvKeysRun::SetUp();
    if (IsSkipped()) return;
    // SDL passes gamepad events only to a program with keyboard focus unless
    // told otherwise; the test's window has none without a window manager.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const std::string list = testsupport::iptvChannel(11, "Eleven", "av.ts") +
                             testsupport::iptvChannel(12, "Twelve", "av.ts") +
                             testsupport::iptvChannel(13, "Thirteen", "av.ts");
    channels = list;
  }

  // Presses and releases a button, each followed by one frame: its event
  // poll reads the joystick and handles the event it makes.
  void press(VirtualGamepad& pad, SDL_GamepadButton button) {
    for (bool down : {true, false}) {
      pad.setButton(button, down);
      runFrame(run);
      ASSERT_FALSE(SDL_HasEvents(SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_UP));
    }
  }

  // The program has opened the gamepad, so SDL reports its buttons.
  bool opened(const VirtualGamepad& pad) {
    return framesUntil([&] { return SDL_GetGamepadFromID(pad.id()) != nullptr; });
  }

  std::string channels;
};

TEST_F(Gamepads, AGamepadPluggedInWhileRunningDrivesTheKeys) {
  ASSERT_TRUE(start(channels));
  ASSERT_TRUE(switchesAre({11}));
  VirtualGamepad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  ASSERT_TRUE(opened(pad));

  press(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
  EXPECT_TRUE(switchesAre({11, 12}));
  press(pad, SDL_GAMEPAD_BUTTON_DPAD_UP);
  EXPECT_TRUE(switchesAre({11, 12, 11}));
  press(pad, SDL_GAMEPAD_BUTTON_START);
  EXPECT_TRUE(app.showList);
  press(pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);  // the cursor to the last row
  EXPECT_EQ(app.selected, 2);
  press(pad, SDL_GAMEPAD_BUTTON_SOUTH);
  EXPECT_TRUE(switchesAre({11, 12, 11, 13}));
  EXPECT_FALSE(app.showList);
  press(pad, SDL_GAMEPAD_BUTTON_NORTH);
  EXPECT_TRUE(app.player.muted.load());
  press(pad, SDL_GAMEPAD_BUTTON_GUIDE);
  EXPECT_TRUE(app.showList);
  press(pad, SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_FALSE(app.showList);
  press(pad, SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_FALSE(app.quit) << "east never quits";

  // Unplugged and another plugged in: that one works as well.
  pad.unplug();
  VirtualGamepad second;
  ASSERT_TRUE(second.ok()) << SDL_GetError();
  ASSERT_TRUE(opened(second));
  press(second, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
  EXPECT_TRUE(switchesAre({11, 12, 11, 13, 11}));
}

TEST_F(Gamepads, AGamepadPresentAtStartUpWorksToo) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
  VirtualGamepad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  ASSERT_TRUE(start(channels));
  ASSERT_TRUE(opened(pad));
  press(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
  EXPECT_TRUE(switchesAre({11, 12}));
  pad.unplug();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
