// A failing standby backs off (player/standby_pool.h): the retry rule as a
// table, and a real standby core of a channel that is not there, driven on
// the program's clock through ten minutes, counted at the channel server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/standby_pool.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/player_window.h"
#include "support/standby_pool_peer.h"

namespace {

using ondrix::RetryBackoff;

TEST(RetryDelay, ThreeSecondsDoublingUpToAMinute) {
  const std::vector<double> expected = {0, 3, 6, 12, 24, 48, 60, 60, 60};
  for (int failures = 0; failures < static_cast<int>(expected.size()); ++failures)
    EXPECT_EQ(ondrix::retryDelay(failures), expected[static_cast<std::size_t>(failures)]) << failures;
}

// Loads that fail as soon as they are made: when each is made, and never more
// than ten in any ten minutes.
TEST(RetryBackoff, AnAddressThatAlwaysFailsIsLoadedTenTimesInTenMinutes) {
  RetryBackoff backoff;
  std::vector<double> loads = {0.0};
  ondrix::noteFailure(backoff, 0.0, 0.0);
  while (loads.size() < 14) {
    const double next = ondrix::nextRetryAt(backoff);
    ondrix::noteRetry(backoff, next);
    loads.push_back(next);
    ondrix::noteFailure(backoff, next, next);
  }
  EXPECT_EQ(loads, (std::vector<double>{0, 3, 9, 21, 45, 93, 153, 213, 273, 333, 600, 660, 720, 780}));
  for (std::size_t first = 0; first < loads.size(); ++first) {
    std::size_t within = 0;
    for (const double load : loads) within += load >= loads[first] && load < loads[first] + 600.0;
    EXPECT_LE(within, ondrix::kRetryBudget) << "from " << loads[first];
  }
}

TEST(RetryBackoff, TheDelayCountsFromTheFailureAndNothingFailedMeansAtOnce) {
  RetryBackoff backoff;
  EXPECT_LT(ondrix::nextRetryAt(backoff), -1e300);
  ondrix::noteFailure(backoff, 10.0, 12.5);  // loaded at 10, ended at 12.5
  EXPECT_EQ(ondrix::nextRetryAt(backoff), 15.5);
}

class StandbyBackoff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    window_.emplace();
    ASSERT_TRUE(window_->ok()) << window_->error();
    ASSERT_TRUE(server.start());
  }
  void TearDown() override { pool.shutdown(); }

  const ondrix::Player* standby() { return ondrix::StandbyPoolTestPeer::player(pool, address); }
  // One tick at `now`; when it started a load, ticks at the same moment
  // until that load has ended or shown, so each load is over before the
  // clock moves on. Returns whether it loaded.
  bool tickAt(double now, bool* showed = nullptr) {
    const bool before = standby() && standby()->playing.load();
    pool.tick(now);
    if (before || !standby() || !standby()->playing.load()) return false;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
          pool.tick(now);
          return !standby()->playing.load() || standby()->played();
        },
        30));
    if (showed) *showed = standby()->played();
    return true;
  }

  std::optional<testsupport::GlWindow> window_;
  testsupport::ChannelServer server;
  ondrix::StandbyPool pool;
  std::string address;
};

TEST_F(StandbyBackoff, AStandbyOfAChannelThatIsNotThereFetchesItTenTimesInTenMinutes) {
  address = server.url() + "/media/later.ts";
  pool.follow({address}, 0.0);
  ASSERT_NE(standby(), nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { pool.tick(0.0); return !standby()->playing.load(); }, 30));
  std::vector<double> loads = {0.0};
  for (double now = 0.5; now < 600.0; now += 0.5)
    if (tickAt(now)) loads.push_back(now);
  EXPECT_EQ(loads, (std::vector<double>{0, 3, 9, 21, 45, 93, 153, 213, 273, 333}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.countRequests("GET", "/media/later.ts") >= 10; }, 30));
  EXPECT_EQ(server.countRequests("GET", "/media/later.ts"), 10) << "one request a load";

  // The channel comes: the next load shows it, and once it stops the
  // backoff starts again at 3 s.
  std::filesystem::copy_file(testsupport::testMedia("red.ts"), server.mediaDir() + "/later.ts");
  bool showed = false;
  double shownAt = -1;
  for (double now = 600.0; now <= 700.0 && shownAt < 0; now += 0.5)
    if (tickAt(now, &showed) && showed) shownAt = now;
  ASSERT_EQ(shownAt, 600.0) << "the eleventh load comes ten minutes after the first";
  std::filesystem::remove(server.mediaDir() + "/later.ts");
  ASSERT_TRUE(testsupport::waitUntil([&] { pool.tick(shownAt); return !standby()->playing.load(); }, 30))
      << "the short file never ended";
  std::vector<double> after;
  for (double now = shownAt + 0.5; now < shownAt + 20.0; now += 0.5)
    if (tickAt(now)) after.push_back(now);
  EXPECT_EQ(after, (std::vector<double>{shownAt + 3, shownAt + 9})) << "a success starts the backoff afresh";
}

}  // namespace
