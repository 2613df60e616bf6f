// The destroys of the window and GL context owners.
#include "app/window_handles.h"

#include <SDL3/SDL_video.h>

namespace ondrix {

void WindowDestroy::operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }

// SDL makes a context that is current no longer current before it goes.
void GlContextDestroy::operator()(SDL_GLContextState* context) const noexcept { SDL_GL_DestroyContext(context); }

}  // namespace ondrix
