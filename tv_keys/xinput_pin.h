// Keeps the XInput library that SDL's gamepad support loaded on Windows
// mapped until the process ends.
#pragma once

namespace ondrix {

// Call after the gamepad subsystem has started. Wine's XInput stops its
// device thread when the library is freed (at SDL_Quit) and lets the library
// go as soon as the thread has signalled, while the thread still returns
// through the library's code: the process then dies on a page fault there,
// or hangs when the thread needs the loader lock that the freeing holds.
// Pinned, the library is never freed before exit, where no thread is left
// to stop. Nothing on other systems.
void keepXInputLoaded();

}  // namespace ondrix
