/*
 * Creates and frees a texture together with the framebuffer that draws into it, so that a rendered
 * picture can later be shown as an ordinary texture. fit() decides whether make() has to run, and
 * make() starts by releasing what was there. The members take the new names only once the
 * framebuffer has proved complete, so a non-zero framebuffer_ means that both objects exist.
 */
#include "fast_zap/list_preview.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

namespace ondrix {

namespace {

// Framebuffer objects are GL 3.0: Windows' opengl32 exports only GL 1.1, so
// they are looked up in the context as glBindFramebuffer is for the frame.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;

  bool present() const { return gen && remove && bind && attach && status; }
};

// Looked up again for each use, so no pointer is carried over from one context to another.
FramebufferCalls framebufferCalls() {
  FramebufferCalls calls;
  calls.gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
  calls.remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
  calls.bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  calls.attach =
      reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
  calls.status =
      reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
  return calls;
}

}  // namespace

bool PreviewTarget::make(int width, int height) {
  // Must come before the two assignments: reset() zeroes the asked size, and fit() would then
  // remake the target on every call.
  reset();
  askedWidth_ = width;
  askedHeight_ = height;
  if (width <= 0 || height <= 0) return false;
  const FramebufferCalls gl = framebufferCalls();
  if (!gl.present()) return false;

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Shown smaller than its pixels when the room beside the list is short.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The null data only reserves storage; the pixels are undefined until something is drawn.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);

  GLuint framebuffer = 0;
  gl.gen(1, &framebuffer);
  gl.bind(GL_FRAMEBUFFER, framebuffer);
  gl.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool complete = gl.status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl.bind(GL_FRAMEBUFFER, 0);
  if (!complete) {
    gl.remove(1, &framebuffer);
    glDeleteTextures(1, &texture);
    return false;
  }
  framebuffer_ = framebuffer;
  texture_ = texture;
  width_ = width;
  height_ = height;
  return true;
}

bool PreviewTarget::fit(int width, int height) {
  // If make(640, 360) failed, fit(640, 360) returns false here without a GL call; another size, or
  // a reset(), allows a new attempt.
  if (width == askedWidth_ && height == askedHeight_) return made();
  return make(width, height);
}

void PreviewTarget::reset() {
  askedWidth_ = 0;
  askedHeight_ = 0;
  // A target that was never made can thus be destroyed without a GL context.
  if (!made()) return;
  const FramebufferCalls gl = framebufferCalls();
  const GLuint framebuffer = framebuffer_;
  const GLuint texture = texture_;
  if (gl.remove) gl.remove(1, &framebuffer);
  glDeleteTextures(1, &texture);
  framebuffer_ = 0;
  texture_ = 0;
  width_ = 0;
  height_ = 0;
}

}  // namespace ondrix
