// A fixture for the client's windowed run in the test's own process, against
// the test's channel server on 127.0.0.1. Frames run only when the test runs
// them, so a test can count frames and read the player between them. Needs an
// X server (scripts/test starts Xvfb).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/temp_dir.h"

namespace testsupport {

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

  double frameDeadline = 30.0;
  ChannelServer server;
  App app;
  WindowedRun run{app};
  bool started = false;

 private:
  TempDir frames_;  // where frame() has the run write its picture
};

}  // namespace testsupport
