// Owners of the SDL window and its OpenGL context: each destroys its handle
// in its destructor or at reset(), so a start-up that fails half way frees
// what it made. They convert to the raw handle that SDL's calls take.
#pragma once

#include <memory>

struct SDL_Window;
struct SDL_GLContextState;

namespace ondrix {

struct WindowDestroy {
  void operator()(SDL_Window* window) const noexcept;
};
struct GlContextDestroy {
  void operator()(SDL_GLContextState* context) const noexcept;
};

// One SDL handle, freed by Destroy; empty is null.
template <typename Handle, typename Destroy>
class SdlOwner {
 public:
  SdlOwner() = default;
  // Frees the handle held, if any, and holds `handle` from now on.
  void reset(Handle* handle = nullptr) noexcept { owned_.reset(handle); }
  Handle* get() const noexcept { return owned_.get(); }
  operator Handle*() const noexcept { return owned_.get(); }

 private:
  std::unique_ptr<Handle, Destroy> owned_;
};

using OwnedWindow = SdlOwner<SDL_Window, WindowDestroy>;
using OwnedGlContext = SdlOwner<SDL_GLContextState, GlContextDestroy>;

}  // namespace ondrix
