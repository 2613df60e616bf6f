#include "support/window_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdlib>

namespace testsupport {

namespace {

// Errors such as BadWindow for a window that has just gone are answers here,
// not reasons to end the test process (Xlib's default).
int ignoreError(Display*, XErrorEvent*) { return 0; }

int channel(unsigned long value, unsigned long mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    value >>= 1;
  }
  return static_cast<int>(value & mask);
}

}  // namespace

WindowPixels::WindowPixels(const std::string& windowId) {
  window_ = std::strtoul(windowId.c_str(), nullptr, 10);
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    error_ = "cannot open the X display";
    return;
  }
  XSetErrorHandler(ignoreError);
  int eventBase = 0, errorBase = 0;
  if (window_ == 0 || !XCompositeQueryExtension(display_, &eventBase, &errorBase)) {
    error_ = window_ == 0 ? "no window" : "the X server has no Composite extension";
    return;
  }
  // An image of a pixmap carries no colour masks: they come from the window.
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window_, &attributes) || !attributes.visual) {
    error_ = "cannot read the window's attributes";
    return;
  }
  redMask_ = attributes.visual->red_mask;
  greenMask_ = attributes.visual->green_mask;
  blueMask_ = attributes.visual->blue_mask;
  XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
  // The new storage starts as a copy of the screen where the window lies,
  // which before the client's first frame can be another test's window (seen:
  // red before the stream was asked for). Black until the client draws.
  const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window_);
  const GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XSetForeground(display_, gc, 0);
  XFillRectangle(display_, pixmap, gc, 0, 0, static_cast<unsigned>(attributes.width),
                 static_cast<unsigned>(attributes.height));
  XFreeGC(display_, gc);
  XFreePixmap(display_, pixmap);
  XSync(display_, False);
}

WindowPixels::~WindowPixels() {
  if (display_) XCloseDisplay(display_);  // also ends the redirection
}

bool WindowPixels::at(int x, int y, Rgb& pixel) {
  if (!error_.empty()) return false;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window_);
  XImage* image = XGetImage(display_, pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
  XFreePixmap(display_, pixmap);
  XSync(display_, False);
  if (!image) return false;
  const unsigned long value = XGetPixel(image, 0, 0);
  pixel = {channel(value, redMask_), channel(value, greenMask_), channel(value, blueMask_)};
  XDestroyImage(image);
  return true;
}

}  // namespace testsupport
