// The late trend of a measured series (support/trend.h), on made-up series
// whose least-squares slope over the second half is worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trend.h"

namespace {

using testsupport::Sample;

// Samples at 0, 10, ..., 10 * (n - 1), one per value.
std::vector<Sample> everyTen(const std::vector<double>& values) {
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < values.size(); ++i) samples.push_back({10.0 * static_cast<double>(i), values[i]});
  return samples;
}

struct TrendCase {
  const char* name;
  std::vector<Sample> samples;
  double slope;  // expected lateSlope, value units per `at` unit
};

void PrintTo(const TrendCase& c, std::ostream* out) { *out << c.name; }

// All but the last series run from 0 to 100, so their second half is the six
// samples at 50 ... 100: centred at 75, with a sum of squared distances of
// 25² + 15² + 5² + 5² + 15² + 25² = 1750.
const std::vector<TrendCase>& trendCases() {
  static const std::vector<TrendCase> cases = {
      {"Flat", everyTen({500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500}), 0},
      // Late values 503 491 509 496 505 500: (-25·503 - 15·491 - 5·509 + 5·496
      // + 15·505 + 25·500) / 1750 = 70 / 1750.
      {"NoisyFlat", everyTen({500, 512, 494, 507, 497, 503, 491, 509, 496, 505, 500}), 70.0 / 1750},
      {"SteadyLeak", everyTen({400, 430, 460, 490, 520, 550, 580, 610, 640, 670, 700}), 3},
      {"OneTimeStepInTheFirstHalf", everyTen({400, 400, 400, 420, 420, 420, 420, 420, 420, 420, 420}), 0},
      // Late values 0 0 0 600 600 600: 300 · (25 + 15 + 5 + 5 + 15 + 25) / 1750.
      {"OneTimeStepInTheSecondHalf", everyTen({0, 0, 0, 0, 0, 0, 0, 0, 600, 600, 600}), 27000.0 / 1750},
      // Resident MB of a sanitizer-build soak every 50 switches, nothing
      // leaking: the late five (518 496 495 505 526 at 300 ... 500) still climb
      // (-100·10 - 50·(-12) + 50·(-3) + 100·18) / 25000 = 0.05 MB a switch.
      {"QuarantineOfTheSanitizerBuild",
       {{50, 465}, {100, 486}, {150, 495}, {200, 530}, {250, 534}, {300, 518}, {350, 496}, {400, 495}, {450, 505},
        {500, 526}},
       0.05},
      {"OneSample", {{10, 500}}, 0},
      {"NoSamples", {}, 0},
  };
  return cases;
}

class LateTrend : public testing::TestWithParam<TrendCase> {};

TEST_P(LateTrend, IsTheLeastSquaresSlopeOfTheSecondHalf) {
  const TrendCase& c = GetParam();
  EXPECT_NEAR(testsupport::lateSlope(c.samples), c.slope, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Series, LateTrend, testing::ValuesIn(trendCases()),
                         [](const testing::TestParamInfo<TrendCase>& row) { return std::string(row.param.name); });

TEST(LateTrendWindow, SecondHalfStartsAtTheMiddleOfTheRunWhateverTheSpacing) {
  // The middle of 10 and 50 is 30: the sample there belongs to the late half.
  const std::vector<Sample> samples = {{10, 1}, {20, 2}, {30, 3}, {45, 4}, {50, 5}};
  const std::vector<Sample> late = testsupport::secondHalf(samples);
  ASSERT_EQ(late.size(), 3u);
  EXPECT_EQ(late[0].at, 30);
  EXPECT_EQ(late[2].at, 50);
}

}  // namespace
