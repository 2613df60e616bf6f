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

#include <span>
#include <string>

#include "player/core_options.h"
#include "player/player.h"

namespace bench {

// An initialised core with the player's option table, then `extra` on top;
// null when libmpv refuses.
inline mpv_handle* initialisedCore(std::span<const ondrix::CoreOption> extra = {}) {
  mpv_handle* core = ondrix::createCore(extra);
  if (core && mpv_initialize(core) < 0) {
    mpv_terminate_destroy(core);
    return nullptr;
  }
  return core;
}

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
    if (!SDL_Init(SDL_INIT_VIDEO)) return fail(error, SDL_GetError());
    sdlStarted_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("bare player", kWidth, kHeight, SDL_WINDOW_OPENGL);
    if (!window_) return fail(error, SDL_GetError());
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return fail(error, SDL_GetError());
    SDL_GL_SetSwapInterval(1);
    mpv_ = initialisedCore(extra);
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
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    mpv_opengl_fbo fbo{0, width, height, 0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
    SDL_GL_SwapWindow(window_);
    return playing_;
  }

  SDL_Window* window() const { return window_; }

  // The render context needs the GL context still current.
  void close() {
    if (render_) mpv_render_context_free(render_);
    render_ = nullptr;
    if (mpv_) mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    if (context_) SDL_GL_DestroyContext(context_);
    context_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdlStarted_) SDL_Quit();
    sdlStarted_ = false;
  }

 private:
  static bool fail(std::string& error, const char* reason) {
    error = reason;
    return false;
  }

  bool sdlStarted_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  bool playing_ = false;
};

}  // namespace bench
