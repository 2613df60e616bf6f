#include "app/screenshot.h"

#include <SDL3/SDL_opengl.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/app.h"

namespace ondrix {

namespace {

// Pixel count in 64 bits: width x height x 4 overflows 32 bits long before a
// window is unreasonably large. A non-positive side means an empty frame.
std::uint64_t pixelCount(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool writePpm(const std::string& path, const std::uint8_t* rgba, int width, int height) {
  const std::unique_ptr<std::FILE, FileClose> owned(std::fopen(path.c_str(), "wb"));
  if (!owned) return false;
  std::FILE* file = owned.get();
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  if (pixelCount(width, height) > 0) {
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(rowPixels * 3);
    // OpenGL delivers the bottom row first; the file starts with the top row.
    for (int y = height - 1; y >= 0; --y) {
      const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * rowPixels * 4;
      for (std::size_t x = 0; x < rowPixels; ++x) {
        row[x * 3 + 0] = src[x * 4 + 0];
        row[x * 3 + 1] = src[x * 4 + 1];
        row[x * 3 + 2] = src[x * 4 + 2];
      }
      std::fwrite(row.data(), 1, row.size(), file);
    }
  }
  return true;
}

void captureScreenshot(App& app, int width, int height) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pixelCount(width, height) * 4), 0);
  if (!buffer.empty()) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
  }
  writePpm(app.options.screenshotPath, buffer.empty() ? nullptr : buffer.data(), width, height);
  app.screenshotTaken = true;
  app.quit = true;
}

}  // namespace ondrix
