/*
 * Opens a window with an OpenGL context and drives a player in it. The constructor leaves the
 * context current on the calling thread, where startPlayer then creates the player's renderer and
 * runFrames draws and swaps. Failures are reported as a message, null or false, not thrown.
 */
#include "support/player_window.h"

#include <mpv/client.h>

#include <SDL3/SDL.h>

#include <cstdlib>

#include "player/player.h"
#include "support/player_peer.h"
#include "support/process.h"

namespace testsupport {

std::string noDisplayReason() {
  if (std::getenv("DISPLAY")) return "";
  return "DISPLAY is not set: this test needs an X server (scripts/test starts Xvfb)";
}

// Each failing step leaves its message in error_ and returns with the later handles still null;
// ok() is then false, and the destructor releases just what was created.
GlWindow::GlWindow(int width, int height, Shown shown) : width_(width), height_(height) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    error_ = std::string("SDL_Init: ") + SDL_GetError();
    return;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window_ = SDL_CreateWindow("ondrix test", width, height,
                             SDL_WINDOW_OPENGL | (shown == Shown::Yes ? SDL_WindowFlags{0} : SDL_WINDOW_HIDDEN));
  if (!window_) {
    error_ = std::string("SDL_CreateWindow: ") + SDL_GetError();
    return;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error_ = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    return;
  }
  SDL_GL_MakeCurrent(window_, context_);
  if (shown == Shown::Yes) SDL_GL_SetSwapInterval(1);
}

GlWindow::~GlWindow() {
  if (context_) SDL_GL_DestroyContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void GlWindow::swap() { SDL_GL_SwapWindow(window_); }

mpv_handle* initialisedCore(std::span<const ondrix::CoreOption> extra) {
  mpv_handle* core = ondrix::createCore(extra);
  if (core && mpv_initialize(core) < 0) {
    // A core that failed to initialise still exists and has to be destroyed; one that could not be
    // created is null already and is passed on as such.
    mpv_terminate_destroy(core);
    return nullptr;
  }
  return core;
}

bool startPlayer(ondrix::Player& player, GlWindow& window, std::string* error,
                 std::span<const ondrix::CoreOption> extra) {
  if (!player.init(error, extra)) return false;
  mpv_set_property_string(testsupport::coreOf(player), "ao", "null");
  return player.initRender(window.window(), error);
}

bool runFrames(ondrix::Player& player, GlWindow& window, const std::function<bool()>& done,
               double timeoutSeconds) {
  const double until = monotonicSeconds() + timeoutSeconds;
  for (;;) {
    player.pumpEvents();
    // Checked before the clock, so a condition met by the last events counts even when time is up,
    // and a time-out of 0 still gets one look.
    if (done()) return true;
    if (monotonicSeconds() > until) return false;
    player.render(window.width(), window.height());
    window.swap();
    SDL_Delay(5);
  }
}

}  // namespace testsupport
