/*
 * Looks up glBindFramebuffer once, remembering even a failed lookup so that later binds skip the
 * search.
 */
#include "app/default_framebuffer.h"

#include <SDL3/SDL_opengl.h>
#include <SDL3/SDL_video.h>

namespace ondrix {

void DefaultFramebuffer::bind() {
  if (!lookedUp_) {
    bind_ = SDL_GL_GetProcAddress("glBindFramebuffer");
    lookedUp_ = true;
  }
  if (bind_) reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(bind_)(GL_FRAMEBUFFER, 0);
}

}  // namespace ondrix
