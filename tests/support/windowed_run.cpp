/*
 * Runs the windowed client one frame at a time on the test's thread while a second thread waits to
 * report a hang. start() has to succeed before framesUntil() or frame(), which advance the same
 * run; TearDown() shuts down only a run that started.
 */
#include "support/windowed_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "support/process.h"

namespace testsupport {

namespace {

constexpr double kStacksSeconds = 20.0;

}  // namespace

// The thread uses the mutex, condition and flag at once, so thread_ must stay the last member
// declared.
HangWatch::HangWatch(double seconds)
    : thread_([this, seconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return over_; })) return;
        std::fprintf(stderr, "\n== the test has run %.0f s; the stacks of its threads:\n", seconds);
        std::fflush(stderr);
        writeOwnThreadStacks(STDERR_FILENO, kStacksSeconds);
      }) {}

HangWatch::~HangWatch() {
  {
    // Set under the lock, or the wake-up could fall between the watcher's check and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
  }
  done_.notify_all();
  thread_.join();
}

void WindowedRunTest::TearDown() {
  if (started) shutDownWindowed(run);
}

bool WindowedRunTest::start(const std::string& channels) {
  server.setChannels(channels);
  if (!server.start()) return false;
  app.server = {"127.0.0.1", server.port()};
  started = startWindowed(run, server.url());
  return started;
}

bool WindowedRunTest::framesUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(frameDeadline);
  // Checked between frames only: a frame that blocks is not cut short.
  while (std::chrono::steady_clock::now() < deadline) {
    runFrame(run);
    if (condition()) return true;
  }
  return false;
}

PpmImage WindowedRunTest::frame() {
  app.options.screenshotPath = frames_.file("frame.ppm");
  app.options.screenshotAfter = 0;
  // Cleared so that each call gets a new picture.
  app.screenshotTaken = false;
  runFrame(run);
  // The screenshot ends the run; the test decides when it ends.
  app.quit = false;
  PpmImage image;
  EXPECT_TRUE(readPpm(frames_.file("frame.ppm"), image));
  return image;
}

}  // namespace testsupport
