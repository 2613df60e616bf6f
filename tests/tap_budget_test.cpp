// The taps' budget: a stream's bit rate as its tap measures it over its
// last seconds, and which of the likeliest channels fit a budget of bits a
// second.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fast_zap/tap_budget.h"

namespace {

using ondrix::RateMeter;

// `seconds` of a stream arriving at `bytesPerSecond`, in tenth-of-a-second
// pieces, from `from` on; the time after the last piece.
double feed(RateMeter& meter, double from, double seconds, std::uint64_t bytesPerSecond) {
  const int pieces = static_cast<int>(seconds * 10.0 + 0.5);
  double now = from;
  for (int i = 0; i < pieces; ++i) {
    now = from + 0.1 * (i + 1);
    meter.add(bytesPerSecond / 10, now);
  }
  return now;
}

TEST(RateMeter, KnowsARateOnlyOnceTwoSecondsOfTheStreamHaveCome) {
  RateMeter meter;
  EXPECT_FALSE(meter.bitsPerSecond());
  meter.add(1000, 5.0);
  EXPECT_FALSE(meter.bitsPerSecond()) << "one piece";
  double now = feed(meter, 5.0, 1.5, 500'000);
  EXPECT_FALSE(meter.bitsPerSecond()) << "1.5 s";
  now = feed(meter, now, 0.5, 500'000);
  ASSERT_TRUE(meter.bitsPerSecond());
  // The first piece marks the start: what came after it, over the time since.
  EXPECT_NEAR(*meter.bitsPerSecond(), 4e6, 1e3);
}

TEST(RateMeter, FollowsAStreamWhoseRateChanges) {
  RateMeter meter;
  double now = feed(meter, 0.0, 10.0, 1'000'000);
  EXPECT_NEAR(*meter.bitsPerSecond(), 8e6, 1e3);
  // Once a window of the slower stream has come, only it counts.
  now = feed(meter, now, ondrix::kRateWindowSeconds + 0.2, 250'000);
  EXPECT_NEAR(*meter.bitsPerSecond(), 2e6, 0.05e6);
  // A pause shows as a lower rate, not as none.
  meter.add(25'000, now + 3.0);
  EXPECT_LT(*meter.bitsPerSecond(), 2e6);
}

struct BudgetCase {
  const char* name;
  std::vector<std::string> wanted;
  std::map<std::string, double> rates;
  double budget;
  std::vector<std::string> taken;
};

TEST(TapsWithinBudget, TakesTheLikeliestThatFit) {
  const double M = 1e6;
  const std::vector<std::string> abcd{"a", "b", "c", "d"};
  const BudgetCase cases[] = {
      {"no budget: all", abcd, {}, 0.0, abcd},
      {"none measured: the first, to measure it", abcd, {}, 10 * M, {"a"}},
      {"measured alike: as many as fit", abcd, {{"a", 4 * M}, {"b", 4 * M}, {"c", 4 * M}}, 10 * M, {"a", "b"}},
      {"an exact fit is taken", abcd, {{"a", 4 * M}, {"b", 6 * M}}, 10 * M, {"a", "b"}},
      {"a big one is passed over for a later small one", abcd,
       {{"a", 4 * M}, {"b", 12 * M}, {"c", 2 * M}, {"d", 5 * M}}, 10 * M, {"a", "c"}},
      {"the unmeasured count at the mean of every rate known", abcd, {{"x", 2 * M}, {"y", 4 * M}}, 10 * M,
       {"a", "b", "c"}},
      {"the first alone past the budget: none", abcd, {{"a", 8 * M}, {"b", 8 * M}}, 5 * M, {}},
      {"nothing wanted", {}, {{"a", 1 * M}}, 10 * M, {}},
  };
  for (const BudgetCase& c : cases)
    EXPECT_EQ(ondrix::tapsWithinBudget(c.wanted, c.rates, c.budget), c.taken) << c.name;
}

}  // namespace
