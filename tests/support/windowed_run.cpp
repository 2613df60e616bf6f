#include "support/windowed_run.h"

#include <chrono>

namespace testsupport {

void WindowedRunTest::TearDown() {
  if (started) shutDownWindowed(run);
}

bool WindowedRunTest::start(const std::string& channels) {
  server.setChannels(channels);
  if (!server.start()) return false;
  app.host = "127.0.0.1";
  app.port = server.port();
  started = startWindowed(run, server.url());
  return started;
}

bool WindowedRunTest::framesUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(frameDeadline);
  while (std::chrono::steady_clock::now() < deadline) {
    runFrame(run);
    if (condition()) return true;
  }
  return false;
}

PpmImage WindowedRunTest::frame() {
  app.screenshotPath = frames_.file("frame.ppm");
  app.screenshotAfter = 0;
  runFrame(run);
  // The screenshot ends the run; the test decides when it ends.
  app.quit = false;
  PpmImage image;
  EXPECT_TRUE(readPpm(frames_.file("frame.ppm"), image));
  return image;
}

}  // namespace testsupport
