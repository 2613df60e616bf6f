#include "tv_keys/tv_keys.h"

#include <algorithm>
#include <string>

#include "app/app.h"

namespace {

constexpr double kNoChannelToastSeconds = 2.5;
constexpr double kVolumeToastSeconds = 1.5;

// The digit of a top-row or keypad digit key; -1 for any other key.
int digitOf(SDL_Keycode key) {
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<int>(key - SDLK_0);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<int>(key - SDLK_KP_1) + 1;
  if (key == SDLK_KP_0) return 0;
  return -1;
}

// Digits past the fifth are dropped and do not hold the number back.
void typeDigit(App& app, int digit) {
  if (app.entry.typed.size() >= ondrix::kChannelEntryDigits) return;
  app.entry.typed += static_cast<char>('0' + digit);
  app.entry.typedAt = app.clock();
}

// Escape and Backspace edit the number and never reach the key table, so
// neither quits nor closes the list while a number is being typed.
SDL_Keycode editEntry(App& app, SDL_Keycode key, const SwitchToIndex& switchTo) {
  switch (key) {
    case SDLK_ESCAPE:
      app.entry.typed.clear();
      return SDLK_UNKNOWN;
    case SDLK_BACKSPACE:
    case SDLK_AC_BACK:
      app.entry.typed.pop_back();
      app.entry.typedAt = app.clock();
      return SDLK_UNKNOWN;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      commitChannelEntry(app, switchTo);
      return SDLK_UNKNOWN;
    default:
      app.entry.typed.clear();
      return handleTvKey(app, key, switchTo);
  }
}

void switchToLastChannel(App& app, const SwitchToIndex& switchTo) {
  if (!isChannelIndex(app, app.previous)) return;
  switchTo(app.previous);
}

// Without a player core the volume stays and the toast names it unchanged.
// Raising it brings back the sound of a muted set, as a TV's volume key does;
// lowering it leaves the mute on.
void changeVolume(App& app, int delta) {
  const int volume = std::clamp(app.viewer.volume + delta, 0, ondrix::kFullVolume);
  if (app.player.setVolume(volume)) app.viewer.volume = volume;
  if (delta > 0 && app.viewer.muted && app.player.setMute(false)) app.viewer.muted = false;
  showToast(app, "Volume " + std::to_string(app.viewer.volume) + "%", kVolumeToastSeconds);
}

// Clamped at the ends, as paging does, rather than wrapping round.
void pageCursor(App& app, int rows) {
  const int count = channelCount(app);
  if (!app.showList || count == 0) return;
  app.selected = std::clamp(app.selected + rows, 0, count - 1);
  app.scrollToSelected = true;
}

}  // namespace

SDL_Keycode handleTvKey(App& app, SDL_Keycode key, const SwitchToIndex& switchTo) {
  if (const int digit = digitOf(key); digit >= 0) {
    typeDigit(app, digit);
    return SDLK_UNKNOWN;
  }
  if (!app.entry.typed.empty()) return editEntry(app, key, switchTo);
  switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_AC_BACK:
      switchToLastChannel(app, switchTo);
      return SDLK_UNKNOWN;
    // The channel keys step as Up and Down do: increment is the next channel.
    case SDLK_CHANNEL_INCREMENT:
    case SDLK_PAGEDOWN:
      return SDLK_DOWN;
    case SDLK_CHANNEL_DECREMENT:
    case SDLK_PAGEUP:
      return SDLK_UP;
    case SDLK_MUTE:
      return SDLK_M;
    // A viewer presses Escape to leave fullscreen: it quits only from a window.
    case SDLK_ESCAPE:
      return app.fullscreen && !app.showList ? SDLK_F : key;
    default:
      break;
  }
  if (const int step = volumeStepOf(key); step != 0) {
    changeVolume(app, step);
    return SDLK_UNKNOWN;
  }
  return key;
}

int volumeStepOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_VOLUMEUP:
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return +ondrix::kVolumeStep;
    case SDLK_VOLUMEDOWN:
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return -ondrix::kVolumeStep;
    default:
      return 0;
  }
}

std::string channelEntryLabel(const App& app) {
  if (app.entry.typed.empty()) return {};
  const int index = typedChannelIndex(app);
  if (index < 0) return "No channel " + std::to_string(std::stoi(app.entry.typed));
  return app.channels[static_cast<std::size_t>(index)].name;
}

bool channelEntryDue(const App& app, double now) {
  return !app.entry.typed.empty() && now - app.entry.typedAt >= ondrix::kChannelEntrySeconds;
}

int typedChannelIndex(const App& app) {
  if (app.entry.typed.empty()) return -1;
  // At most five digits: the number always fits.
  const int number = std::stoi(app.entry.typed);
  const auto found = std::find_if(app.channels.begin(), app.channels.end(),
                                  [number](const ClientChannel& channel) { return channel.number == number; });
  return found == app.channels.end() ? -1 : static_cast<int>(found - app.channels.begin());
}

void commitChannelEntry(App& app, const SwitchToIndex& switchTo) {
  if (app.entry.typed.empty()) return;
  const int index = typedChannelIndex(app);
  const int number = std::stoi(app.entry.typed);
  app.entry.typed.clear();
  if (index < 0) {
    showToast(app, "No channel " + std::to_string(number), kNoChannelToastSeconds);
    return;
  }
  if (app.showList) {
    app.selected = index;
    app.scrollToSelected = true;
    return;
  }
  switchTo(index);
}

SDL_Keycode gamepadButtonKey(App& app, SDL_GamepadButton button) {
  switch (button) {
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
      return SDLK_UP;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
      return SDLK_DOWN;
    case SDL_GAMEPAD_BUTTON_SOUTH:
      return SDLK_RETURN;
    case SDL_GAMEPAD_BUTTON_EAST:
      // Escape, but only where it cannot quit.
      return app.showList || !app.entry.typed.empty() ? SDLK_ESCAPE : SDLK_UNKNOWN;
    case SDL_GAMEPAD_BUTTON_NORTH:
      return SDLK_M;
    case SDL_GAMEPAD_BUTTON_WEST:
      return SDLK_MEDIA_PLAY_PAUSE;
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER:
      pageCursor(app, -ondrix::kListPageRows);
      return SDLK_UNKNOWN;
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER:
      pageCursor(app, +ondrix::kListPageRows);
      return SDLK_UNKNOWN;
    case SDL_GAMEPAD_BUTTON_GUIDE:
    case SDL_GAMEPAD_BUTTON_START:
      return app.showList ? SDLK_UNKNOWN : SDLK_TAB;
    default:
      return SDLK_UNKNOWN;
  }
}

