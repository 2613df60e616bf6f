// The TV habits of --tv-keys: a channel number typed on the digits, the last
// channel, the channel, mute and volume keys of remotes and media keyboards,
// and gamepad buttons. A table layered over the key table (app/keys.h): the
// TV keys extension (tv_keys/tv_keys_extension.h) hands every key here
// first, and a key this table does not act on itself goes on to the other
// extensions and the key table as the key that it stands for. Switches go
// through the caller's switchTo, sound through app.player, time through
// app.clock. Without the flag nothing here is called.
#pragma once

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keycode.h>

#include <cstddef>
#include <string>

#include "app/app.h"

namespace ondrix {

inline constexpr double kChannelEntrySeconds = 1.5;  // a typed number switches after this long without a digit
inline constexpr std::size_t kChannelEntryDigits = 5;
inline constexpr int kVolumeStep = 5;   // percent per volume key press, within 0 to 100
inline constexpr double kVolumeLevelSeconds = 1.5;  // the level shows this long after a volume key
inline constexpr int kListPageRows = 8;  // what a shoulder button moves the list cursor by

}  // namespace ondrix

// Acts on a key of the TV habits and returns SDLK_UNKNOWN; for a key that
// stands for one of the key table (Page Down for Down, say) returns that key,
// and any other key unchanged, for the key table to act on. A key that is not
// part of a number being typed ends it unswitched first.
SDL_Keycode handleTvKey(App& app, SDL_Keycode key, const SwitchToIndex& switchTo);

// The volume step a key makes: +kVolumeStep for the volume-up media key,
// `+` (the top row's, or the `=` key it is shifted from on US layouts) and
// the keypad's plus; -kVolumeStep for volume down, `-` and the keypad's
// minus; 0 for any other key.
int volumeStepOf(SDL_Keycode key);

// The channel numbers in the list and the switch's toast, names shortened
// with an ellipsis: how --tv-keys names a channel.
inline constexpr ChannelLook kTvChannelLook{true, true};

// The line under the typed digits: the name of the channel they tune, or
// "No channel N"; empty while nothing is typed.
std::string channelEntryLabel(const App& app);

// The index of the channel whose server number the digits typed so far name;
// -1 when nothing is typed or no channel has that number.
int typedChannelIndex(const App& app);

// A number is being typed and its last digit (or removal) is at least
// kChannelEntrySeconds old at `now`.
bool channelEntryDue(const App& app, double now);

// Ends the number being typed: switches to the channel whose server number it
// is, or with the list shown moves the cursor there; toasts "No channel N"
// when no channel has it. Nothing when no number is being typed.
void commitChannelEntry(App& app, const SwitchToIndex& switchTo);

// One gamepad button press (SDL's gamepad button numbering): acts on the
// buttons of its own (the shoulders page the list) and returns SDLK_UNKNOWN,
// or returns the key the button stands for.
SDL_Keycode gamepadButtonKey(App& app, SDL_GamepadButton button);

