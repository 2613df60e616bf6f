// Screenshot capture: the frame just drawn, read back from the default
// framebuffer and saved as a binary PPM ("P6"), top row first, no alpha.
// captureScreenshot needs the window's GL context current and the default
// framebuffer bound; it runs between the overlay's rendering and the swap.
#pragma once

#include <cstdint>
#include <string>

struct App;

namespace ondrix {

// Writes a width x height RGBA buffer whose rows are bottom row first (as
// glReadPixels delivers them) as a PPM file. rgba may be null when the size is
// zero. False when the file cannot be opened; write errors are not detected.
bool writePpm(const std::string& path, const std::uint8_t* rgba, int width, int height);

// Reads back the current frame and writes it to app.options.screenshotPath.
// Afterwards, whether or not the file could be written, app.screenshotTaken
// (one capture per run) and app.quit are set.
void captureScreenshot(App& app, int width, int height);

}  // namespace ondrix
