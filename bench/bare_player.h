// The smallest program that shows a stream, for comparing the client with:
// an SDL3 window, an OpenGL 3.2 context, an mpv core with the player's own
// option table and the render API, and a frame that drains events, renders
// and swaps. Header-only, for the benchmark programs; one per process, on the
// thread that opened it.
#pragma once

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <optional>
#include <span>
#include <string>

#include "player/core_options.h"
#include "player/player.h"
#include "support/player_window.h"

namespace bench {

class BarePlayer {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  BarePlayer() = default;
  ~BarePlayer() { close(); }
  BarePlayer(const BarePlayer&) = delete;
  BarePlayer& operator=(const BarePlayer&) = delete;

  // Window, context, core and render context, then loadfile of url. False
  // with the reason in error when a step fails.
  // `extra` options go on top of the player's table.
  bool open(const std::string& url, std::string& error, std::span<const ondrix::CoreOption> extra = {}) {
    window_.emplace(kWidth, kHeight, testsupport::GlWindow::Shown::Yes);
    if (!window_->ok()) return fail(error, window_->error().c_str());
    mpv_ = testsupport::initialisedCore(extra);
    if (!mpv_) return fail(error, "mpv core creation failed");
    render_ = ondrix::createRenderContext(mpv_);
    if (!render_) return fail(error, "mpv render context creation failed");
    if (!load(url)) return fail(error, "loadfile failed");
    return true;
  }

  // loadfile of url, replacing what plays: a one-player client's switch.
  bool load(const std::string& url) {
    const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
    return mpv_command(mpv_, command) >= 0;
  }

  // One frame; true once the core has restarted playback and not ended it.
  bool frame() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    for (mpv_event* e = mpv_wait_event(mpv_, 0); e->event_id != MPV_EVENT_NONE; e = mpv_wait_event(mpv_, 0)) {
      if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) playing_ = true;
      if (e->event_id == MPV_EVENT_END_FILE) playing_ = false;
    }
    int width = kWidth;
    int height = kHeight;
    SDL_GetWindowSizeInPixels(window_->window(), &width, &height);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    mpv_opengl_fbo fbo{0, width, height, 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
    window_->swap();
    return playing_;
  }

  SDL_Window* window() const { return window_ ? window_->window() : nullptr; }

  // The render context needs the GL context still current.
  void close() {
    if (render_) mpv_render_context_free(render_);
    render_ = nullptr;
    if (mpv_) mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    window_.reset();
  }

 private:
  static bool fail(std::string& error, const char* reason) {
    error = reason;
    return false;
  }

  std::optional<testsupport::GlWindow> window_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  bool playing_ = false;
};

}  // namespace bench
