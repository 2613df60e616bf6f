#include "tv_keys/tv_keys_extension.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_init.h>
#include <imgui.h>

#include <string>

#include "app/fonts.h"
#include "tv_keys/tv_keys.h"
#include "tv_keys/xinput_pin.h"
#include "ui/fit_text.h"
#include "ui/overlay.h"

namespace {

constexpr float kChannelEntrySize = 48.0f;
constexpr float kSoundTextSize = 22.0f;
constexpr float kLevelBarWidth = 200.0f;
constexpr float kLevelBarHeight = 10.0f;
constexpr ImU32 kMutedColour = 0xFF4CB4F2;      // amber, as a reminder
constexpr ImU32 kLevelColour = 0xFFF2CC8C;      // the rows' sky blue
constexpr ImU32 kLevelTrackColour = 0x50FFFFFF;  // the bar's empty part
constexpr const char* kMutedText = "MUTED";

// The hints line names the keys the extensions of --tv-keys add.
constexpr const char* kTvHints =
    "Up/Down channel  0-9 number  Backspace last  L list  A audio  S subtitles  H/O favourites  P pause  "
    "Left/Right 10 s  End live  R record  F full  +/- volume  M mute  Q quit";

// The badges under the server badge are no wider than this inside.
float rightColumnText() { return ondrix::kOverlayRightColumn - 2.0f * ImGui::GetStyle().WindowPadding.x; }

// Returns the window's bottom edge.
float endBadge() {
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
  ImGui::End();
  return bottom;
}

// The digits of a channel number being typed, top right under the server
// badge, in the toast's look, and under them the channel they will tune.
float drawChannelEntry(const App& app, const OverlayPlace& place, float top) {
  ImGui::SetNextWindowPos(ImVec2(place.width - ondrix::kOverlayMargin, top), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.78f);
  ImGui::Begin("##number", nullptr, ondrix::kOverlayBadgeFlags);
  ImGui::PushFont(nullptr, kChannelEntrySize);
  ImGui::TextUnformatted(app.entry.typed.data(), app.entry.typed.data() + app.entry.typed.size());
  ImGui::PopFont();
  const bool known = typedChannelIndex(app) >= 0;
  const std::string label =
      ondrix::fitWithEllipsis(channelEntryLabel(app), rightColumnText(), ImGui::GetFont(), ImGui::GetFontSize());
  if (known)
    ImGui::TextUnformatted(label.c_str());
  else
    ImGui::TextDisabled("%s", label.c_str());
  return endBadge();
}

// "MUTED" while the sound is off, and the volume level for a while after a
// volume key, under the number box.
float drawSoundBadge(const App& app, const OverlayPlace& place, float top, bool level) {
  ImGui::SetNextWindowPos(ImVec2(place.width - ondrix::kOverlayMargin, top), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.7f);
  ImGui::Begin("##sound", nullptr, ondrix::kOverlayBadgeFlags | ImGuiWindowFlags_NoInputs);
  ImGui::PushFont(nullptr, kSoundTextSize);
  if (app.viewer.muted) {
    ImGui::PushStyleColor(ImGuiCol_Text, kMutedColour);
    ImGui::TextUnformatted(kMutedText);
    ImGui::PopStyleColor();
  }
  if (level) {
    const std::string percent = std::to_string(app.viewer.volume) + "%";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float middle = at.y + 0.5f * ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float filled = kLevelBarWidth * static_cast<float>(app.viewer.volume) / ondrix::kFullVolume;
    dl->AddRectFilled(ImVec2(at.x, middle - 0.5f * kLevelBarHeight),
                      ImVec2(at.x + kLevelBarWidth, middle + 0.5f * kLevelBarHeight), kLevelTrackColour, 3.0f);
    if (filled > 0.0f)
      dl->AddRectFilled(ImVec2(at.x, middle - 0.5f * kLevelBarHeight),
                        ImVec2(at.x + filled, middle + 0.5f * kLevelBarHeight), kLevelColour, 3.0f);
    ImGui::Dummy(ImVec2(kLevelBarWidth, ImGui::GetTextLineHeight()));
    ImGui::SameLine();
    ImGui::TextUnformatted(percent.c_str());
  }
  ImGui::PopFont();
  return endBadge();
}

}  // namespace

// Gamepads are an extra: without them the keys still work.
void TvKeysExtension::start(Host& host) {
  host.app.channelLook = kTvChannelLook;
  SDL_InitSubSystem(SDL_INIT_GAMEPAD);
  ondrix::keepXInputLoaded();
  ondrix::addTvGlyphs();
}

SDL_Keycode TvKeysExtension::key(Host& host, SDL_Keycode key) {
  // Every volume key changes the volume, also one that ends a typed number.
  if (volumeStepOf(key) != 0) levelUntil_ = host.app.clock() + ondrix::kVolumeLevelSeconds;
  return handleTvKey(host.app, key, host.switchTo);
}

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
  const App& app = host.app;
  place.hints = kTvHints;
  const bool level = place.now < levelUntil_;
  // The badges' place is looked up only on frames that draw one.
  if (app.entry.typed.empty() && !app.viewer.muted && !level) return;
  float top = place.serverBadgeBottom() + ondrix::kOverlayGap;
  if (!app.entry.typed.empty()) top = drawChannelEntry(app, place, top) + ondrix::kOverlayGap;
  if (app.viewer.muted || level) drawSoundBadge(app, place, top, level);
}
