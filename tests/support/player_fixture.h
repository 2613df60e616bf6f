// The fixture of tests that drive one player frame by frame: a hidden window
// with its GL context and a player started on it (startPlayer), skipped
// without a display. The player is shut down before the window goes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "player/core_options.h"
#include "player/player.h"
#include "support/player_window.h"

namespace testsupport {

class PlayerWindowFixture : public ::testing::Test {
 protected:
  // `extra` go after the option table, as startPlayer takes them; the
  // caller's table outlives the fixture.
  explicit PlayerWindowFixture(std::span<const ondrix::CoreOption> extra = {}) : extra_(extra) {}

  void SetUp() override {
    if (std::string reason = noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    window.emplace();
    ASSERT_TRUE(window->ok()) << window->error();
    std::string error;
    ASSERT_TRUE(startPlayer(player, *window, &error, extra_)) << error;
  }
  void TearDown() override { player.shutdown(); }

  // Frames until `done` holds; false when `seconds` pass first.
  bool runUntil(const std::function<bool()>& done, double seconds) {
    return runFrames(player, *window, done, seconds);
  }

  std::optional<GlWindow> window;
  ondrix::Player player;

 private:
  std::span<const ondrix::CoreOption> extra_;
};

}  // namespace testsupport
