// The picture of a client window as the X server holds it, for tests that
// wait until something is on screen rather than for a length of time. The
// window is redirected off screen (Composite extension, automatic mode, so it
// still shows), which gives it storage of its own: windows of tests running
// beside it cannot cover what is read. Needs DISPLAY.
#pragma once

#include <string>

#include "support/client_window.h"

typedef struct _XDisplay Display;

namespace testsupport {

class WindowPixels {
 public:
  // `windowId` as xdotool prints it (ClientWindow::windowId()).
  explicit WindowPixels(const std::string& windowId);
  ~WindowPixels();
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  // The reason the window cannot be read, or empty when it can.
  const std::string& error() const { return error_; }
  // The pixel at (x, y), counted from the window's top left corner; false
  // when it cannot be read (the window is gone, or not drawn yet).
  bool at(int x, int y, Rgb& pixel);

 private:
  Display* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long redMask_ = 0, greenMask_ = 0, blueMask_ = 0;  // of the window's visual
  std::string error_;
};

}  // namespace testsupport
