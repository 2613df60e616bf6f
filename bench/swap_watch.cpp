// The wrapped buffer swap: reads the centre of the back buffer, then swaps.
#include "bench/swap_watch.h"

#include <SDL3/SDL_opengl.h>
#include <SDL3/SDL_video.h>

namespace {

bool armed = false;
bench::Rgb centre;
long watched = 0;

}  // namespace

namespace bench {

void watchSwaps(bool on) { armed = on; }
Rgb lastSwappedCentre() { return centre; }
long watchedSwaps() { return watched; }

}  // namespace bench

extern "C" bool __real_SDL_GL_SwapWindow(SDL_Window* window);

// The linker sends every call of SDL_GL_SwapWindow here.
extern "C" bool __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
  if (armed) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    centre = {pixel[0], pixel[1], pixel[2]};
    ++watched;
  }
  return __real_SDL_GL_SwapWindow(window);
}
