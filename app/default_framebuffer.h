// Binds the window's own framebuffer again after the player or a preview
// drew into another one. glBindFramebuffer is looked up in the GL context
// current at the first bind, once; without it nothing is bound.
#pragma once

#include <SDL3/SDL_stdinc.h>

namespace ondrix {

class DefaultFramebuffer {
 public:
  void bind();

 private:
  SDL_FunctionPointer bind_ = nullptr;
  bool lookedUp_ = false;
};

}  // namespace ondrix
