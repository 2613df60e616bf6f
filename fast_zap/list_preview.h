// The picture of the channel under the list's cursor with --fast-zap: a GL
// texture with a framebuffer of its own, which the standby holding that
// channel draws into and the overlay shows beside the list.
// Contract: main thread only, with the window's GL context current for
// make() and for the destruction or reset() of a made target; the GL calls
// leave the default framebuffer bound and no texture bound.
#pragma once

namespace ondrix {

// The preview's size in the overlay's coordinates (16:9); the texture has
// as many pixels as that size covers on the display.
inline constexpr int kListPreviewWidth = 384;
inline constexpr int kListPreviewHeight = 216;

class PreviewTarget {
 public:
  PreviewTarget() = default;
  ~PreviewTarget() { reset(); }
  PreviewTarget(const PreviewTarget&) = delete;
  PreviewTarget& operator=(const PreviewTarget&) = delete;

  // Makes (or remakes at another size) a width x height RGBA texture and a
  // framebuffer drawing into it. False, with nothing made, when the context
  // offers no framebuffer objects or the framebuffer is incomplete.
  bool make(int width, int height);
  // make() unless the target already has this size or failed to be made at
  // it: cheap every frame, and a context without framebuffers is asked once.
  bool fit(int width, int height);
  // Frees both; nothing when none is made.
  void reset();

  bool made() const { return framebuffer_ != 0; }
  unsigned framebuffer() const { return framebuffer_; }
  unsigned texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  unsigned framebuffer_ = 0;
  unsigned texture_ = 0;
  int width_ = 0;
  int height_ = 0;
  int askedWidth_ = 0;  // the size of the last make(), made or not
  int askedHeight_ = 0;
};

}  // namespace ondrix
