// A fixture for the client's windowed run in the test's own process, against
// the test's channel server on 127.0.0.1. Frames run only when the test runs
// them, so a test can count frames and read the player between them. Needs an
// X server (scripts/test starts Xvfb).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/temp_dir.h"

namespace testsupport {

// Writes every thread's stack of this process to standard error once it has
// lived `seconds` (unless destroyed before): a windowed run that hangs inside
// a frame is then killed by CTest's time-out with what it was waiting for on
// record.
class HangWatch {
 public:
  explicit HangWatch(double seconds);
  ~HangWatch();
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

class WindowedRunTest : public testing::Test {
 protected:
  void TearDown() override;

  // Serves `channels` and starts the windowed run against the server.
  bool start(const std::string& channels);
  // Runs frames until `condition` holds; false when `frameDeadline` seconds
  // pass first (a bound on polling, never a measure).
  bool framesUntil(const std::function<bool()>& condition);
  // Runs one frame and returns what it drew, read back before the swap.
  PpmImage frame();

  double frameDeadline = kPollSeconds;
  ChannelServer server;
  App app;
  WindowedRun run{app};
  bool started = false;

 private:
  TempDir frames_;  // where frame() has the run write its picture
  // Short of CTest's 300 s, so that the stacks are written before it kills.
  HangWatch hangWatch_{270.0};
};

}  // namespace testsupport
