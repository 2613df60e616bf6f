// An SDL3 window with a current OpenGL 3.2 core context, for tests and
// benchmarks that give a player or a bare libmpv core a render context, and
// the frame loop that drives a player the way the client's main loop does
// (drain events, render, swap). Needs an X server: DISPLAY must be set
// (scripts/test starts Xvfb).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "player/core_options.h"

struct SDL_Window;
struct SDL_GLContextState;
struct mpv_handle;

namespace ondrix {
class Player;
}

namespace testsupport {

// The reason to skip a window test, or empty when a display is available.
std::string noDisplayReason();

class GlWindow {
 public:
  // Hidden for tests; shown and synchronised to the display's refresh, as
  // the client shows its own, for benchmarks that compare with the client.
  enum class Shown { No, Yes };

  explicit GlWindow(int width = 320, int height = 240, Shown shown = Shown::No);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  bool ok() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }
  SDL_Window* window() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void swap();

 private:
  int width_;
  int height_;
  SDL_Window* window_ = nullptr;
  SDL_GLContextState* context_ = nullptr;
  std::string error_;
};

// A core as the benchmarks' bare libmpv side runs it: the player's own
// (ondrix::createCore, the option table), then `extra`, initialised; null
// when libmpv refuses.
mpv_handle* initialisedCore(std::span<const ondrix::CoreOption> extra = {});

// init (with `extra` after the option table) + initRender on the window's
// context, with mpv's null audio output:
// this machine has no sound card, and without an audio output mpv ends every
// stream with sound in an error (at once when there is no picture). The null
// output keeps real-time pacing, so streams play to their end as they would.
bool startPlayer(ondrix::Player& player, GlWindow& window, std::string* error,
                 std::span<const ondrix::CoreOption> extra = {});

// Runs frames (pumpEvents, render, swap, a short pause) until `done` holds or
// `timeoutSeconds` pass; true when it held. `done` is checked after each
// pumpEvents.
bool runFrames(ondrix::Player& player, GlWindow& window, const std::function<bool()>& done,
               double timeoutSeconds);

}  // namespace testsupport
