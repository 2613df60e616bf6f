// The --tv-keys sound keys and Escape as a viewer presses them on a real
// client window (the Linux build, or the Windows build under Wine) playing a
// red channel: M shows the amber MUTED badge under the server badge, the
// keypad's minus shows the level in the rows' sky blue and keeps the mute,
// its plus and the top row's plus bring the sound back; in fullscreen Escape
// leaves fullscreen (the client takes the next key) and Escape again quits
// with status 0. Only what the window shows is read.
#pragma once

#include "support/client_window.h"

namespace testsupport {

// The amber "MUTED" text, top right under the server badge.
bool showsMutedBadge(const PpmImage& image);
// The volume level's sky-blue bar, in the same place.
bool showsVolumeLevel(const PpmImage& image);

// Presses the keys in turn on `client`, whose red channel already shows,
// each followed by a look until the window shows its effect (within
// `seconds` a look); ends with the client's exit.
void expectSoundKeysAndEscape(ClientWindow& client, double seconds);

}  // namespace testsupport
