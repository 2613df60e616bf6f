// The wrapped buffer swap: reads the centre and the ticker of the back
// buffer, then swaps.
#include "bench/swap_watch.h"

#include <SDL3/SDL_opengl.h>
#include <SDL3/SDL_video.h>

#include "support/process.h"

namespace {

bool armed = false;
testsupport::Rgb centre;
int ticker = 0;
long watched = 0;
double returned = 0;

constexpr int kTickerX = 64;
constexpr int kTickerY = 360;  // from the top

testsupport::Rgb readPixel(int x, int y) {
  unsigned char pixel[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return {pixel[0], pixel[1], pixel[2]};
}

}  // namespace

namespace bench {

void watchSwaps(bool on) { armed = on; }
testsupport::Rgb lastSwappedCentre() { return centre; }
int lastSwappedTicker() { return ticker; }
long watchedSwaps() { return watched; }
double lastSwapReturned() { return returned; }

}  // namespace bench

extern "C" bool __real_SDL_GL_SwapWindow(SDL_Window* window);

// The linker sends every call of SDL_GL_SwapWindow here.
extern "C" bool __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
  if (armed) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    centre = readPixel(width / 2, height / 2);
    ticker = readPixel(kTickerX, height - 1 - kTickerY).r;
    ++watched;
  }
  const bool swapped = __real_SDL_GL_SwapWindow(window);
  if (armed) returned = testsupport::monotonicSeconds();
  return swapped;
}
