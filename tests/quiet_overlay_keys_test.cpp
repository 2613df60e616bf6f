// The overlay that steps aside (--tv-keys) in the windowed run of this
// test's own process: the hints line and the mouse pointer go once the run's
// clock has passed kOverlayIdleSeconds without input, and a real mouse move
// and a real key press (xdotool on the window) bring both back. The test
// moves the run's clock on instead of waiting.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "app/clock.h"
#include "app/windowed.h"
#include "quiet_overlay/quiet_overlay.h"
#include "support/client_window.h"
#include "support/headless_overlay.h"
#include "support/player_window.h"
#include "support/process.h"
#include "support/windowed_run.h"

namespace {

class QuietOverlayRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    testsupport::addMedia(server, "av.ts");
    app.options.tvKeys = true;
    app.clock = [this] { return ondrix::clockSeconds() + skipped; };
  }

  bool hintsShown() { return testsupport::activeWindow("##hints") != nullptr; }
  // Frames until the hints line and the pointer are both shown.
  bool framesUntilShown() {
    return framesUntil([&] { return hintsShown() && SDL_CursorVisible(); });
  }
  // Moves the run's clock past the idle time and runs frames until both
  // are gone. A pointer that tests beside this one move over the window is
  // input too: then the clock moves on again.
  bool idleUntilHidden() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      skipped += ondrix::kOverlayIdleSeconds;
      for (int frame = 0; frame < 5; ++frame) {
        runFrame(run);
        if (!hintsShown() && !SDL_CursorVisible()) return true;
      }
    }
    return false;
  }
  // The run's X window, as xdotool takes it.
  std::string windowId() {
    const SDL_PropertiesID properties = SDL_GetWindowProperties(app.window);
    return std::to_string(SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  }
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProcessResult result = testsupport::runProcess(argv, 30);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  double skipped = 0.0;  // how far the run's clock was moved on
};

TEST_F(QuietOverlayRun, HintsAndPointerGoWhenIdleAndComeBackAtAMoveOrAKey) {
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "One", "av.ts")));
  ASSERT_TRUE(framesUntilShown()) << "both show at the start";
  const std::string id = windowId();
  ASSERT_NE(id, "0");

  ASSERT_TRUE(idleUntilHidden()) << "both go once the run's clock has passed the idle time";

  xdotool({"mousemove", "--window", id, "300", "200"});
  ASSERT_TRUE(framesUntilShown()) << "a mouse move brings both back";
  const double movedAt = app.clock();

  ASSERT_TRUE(idleUntilHidden());
  EXPECT_GE(app.clock() - movedAt, ondrix::kOverlayIdleSeconds) << "idle counts from the move";

  // The focus on the window, the pointer left where it is: a key alone.
  xdotool({"windowfocus", id, "key", "shift"});
  ASSERT_TRUE(framesUntilShown()) << "a key brings both back";
  EXPECT_EQ(app.current, 0) << "the key did nothing else";
}

}  // namespace
