#include "tv_keys/tv_keys_extension.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_init.h>
#include <imgui.h>

#include "app/fonts.h"
#include "tv_keys/tv_keys.h"
#include "tv_keys/xinput_pin.h"
#include "ui/overlay.h"

namespace {

constexpr float kChannelEntrySize = 48.0f;

// The hints line names the keys the extensions of --tv-keys add.
constexpr const char* kTvHints =
    "Up/Down channel  0-9 number  Backspace last  L list  A audio  S subtitles  H/O favourites  P pause  "
    "Left/Right 10 s  End live  R record  F full  M mute  Q quit";

// The digits of a channel number being typed, top right under the server
// badge, in the toast's look.
void drawChannelEntry(const App& app, const OverlayPlace& place) {
  ImGui::SetNextWindowPos(ImVec2(place.width - ondrix::kOverlayMargin, place.serverBadgeBottom() + ondrix::kOverlayGap),
                          ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.78f);
  ImGui::Begin("##number", nullptr, ondrix::kOverlayBadgeFlags);
  ImGui::PushFont(nullptr, kChannelEntrySize);
  ImGui::TextUnformatted(app.entry.typed.data(), app.entry.typed.data() + app.entry.typed.size());
  ImGui::PopFont();
  ImGui::End();
}

}  // namespace

// Gamepads are an extra: without them the keys still work.
void TvKeysExtension::start(Host&) {
  SDL_InitSubSystem(SDL_INIT_GAMEPAD);
  ondrix::keepXInputLoaded();
  ondrix::addTvGlyphs();
}

SDL_Keycode TvKeysExtension::key(Host& host, SDL_Keycode key) { return handleTvKey(host.app, key, host.switchTo); }

// SDL reports the gamepads present at start-up as added too, so one path
// opens them all, and a gamepad plugged in later works the same.
void TvKeysExtension::event(Host& host, const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
      SDL_OpenGamepad(event.gdevice.which);
      break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      SDL_CloseGamepad(SDL_GetGamepadFromID(event.gdevice.which));
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
      // A button that stands for no key is no key press: it must not end a
      // number being typed, as any key the TV table does not know does.
      const SDL_Keycode key = gamepadButtonKey(host.app, static_cast<SDL_GamepadButton>(event.gbutton.button));
      if (key != SDLK_UNKNOWN) host.press(key);
      break;
    }
    default:
      break;
  }
}

void TvKeysExtension::frame(Host& host, double now) {
  if (channelEntryDue(host.app, now)) commitChannelEntry(host.app, host.switchTo);
}

void TvKeysExtension::overlay(Host& host, OverlayPlace& place) {
  if (!host.app.entry.typed.empty()) drawChannelEntry(host.app, place);
  place.hints = kTvHints;
}
