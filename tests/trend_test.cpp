// Recurring growth of a measured series (support/trend.h): made-up series
// whose block medians are worked out by hand, and a soak run recorded on a
// loaded machine, with and without a leak added.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/trend.h"

namespace {

using testsupport::Sample;

constexpr int kBlocks = 5;

// Samples at 10, 20, ..., 500: five blocks of ten, centred at 55, 155, ..., 455.
std::vector<Sample> fiftySamples(const std::function<double(double at)>& value) {
  std::vector<Sample> samples;
  for (int i = 1; i <= 50; ++i) samples.push_back({10.0 * i, value(10.0 * i)});
  return samples;
}

struct GrowthCase {
  const char* name;
  std::vector<Sample> samples;
  double growth;  // expected recurringGrowth, value units per `at` unit
  int blocks = kBlocks;
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

const std::vector<GrowthCase>& growthCases() {
  static const std::vector<GrowthCase> cases = {
      {"Flat", fiftySamples([](double) { return 500.0; }), 0},
      {"SteadyLeak", fiftySamples([](double at) { return 400 + 3 * at; }), 3},
      // Block medians 0 0 0 600 600: one step of 6 per unit, the others 0.
      {"OneStep", fiftySamples([](double at) { return at <= 300 ? 0.0 : 600.0; }), 0},
      // Medians 0 600 600 1200 1200: steps 6 0 6 0.
      {"TwoSteps", fiftySamples([](double at) { return at <= 100 ? 0.0 : at <= 300 ? 600.0 : 1200.0; }), 0},
      // Medians 565 865 1165 1265 1765: steps 3 3 1 5, so all but one reach 3.
      {"LeakWithOneDip", fiftySamples([](double at) { return 400 + 3 * at - (at > 300 && at <= 400 ? 200 : 0); }),
       3},
      // Three blocks of two: medians 2 4 6 at 15 35 55; the first sample is left out.
      {"LeadingSampleLeftOut", {{0, 1000}, {10, 1}, {20, 3}, {30, 3}, {40, 5}, {50, 5}, {60, 7}}, 0.1, 3},
      // Two blocks make one step, which alone never counts.
      {"TwoBlocks", fiftySamples([](double at) { return 3 * at; }), 0, 2},
      {"OneSample", {{10, 500}}, 0},
      {"NoSamples", {}, 0},
  };
  return cases;
}

class RecurringGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(RecurringGrowth, IsTheSecondSmallestStepBetweenBlockMedians) {
  const GrowthCase& c = GetParam();
  EXPECT_NEAR(testsupport::recurringGrowth(c.samples, c.blocks), c.growth, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Series, RecurringGrowth, testing::ValuesIn(growthCases()),
                         [](const testing::TestParamInfo<GrowthCase>& row) { return std::string(row.param.name); });

// Resident KiB every 10 switches of a 500-switch soak of the normal build on
// a loaded machine, nothing leaking: flat, then a 45 MB step after switch 290
// (mpv's buffers grown while the machine was slow), then flat again, swinging
// by 10 MB. A least-squares line over the second half read 16 MB per 100
// switches.
const std::vector<double> kLoadedSoak = {
    186388, 186408, 193340, 193528, 193744, 193752, 193736, 193744, 193784, 193752, 193792, 193760, 193764,
    193768, 193784, 193768, 193768, 193784, 193880, 193880, 193996, 193960, 193960, 194032, 194068, 194064,
    194068, 194048, 201204, 214528, 241864, 235580, 244916, 235580, 235580, 235896, 242784, 241576, 235912,
    245792, 235912, 235912, 235896, 245252, 235896, 245276, 235892, 244200, 242176, 235896};

std::vector<Sample> loadedSoak(double leakPerSwitch) {
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < kLoadedSoak.size(); ++i) {
    const double at = 10.0 * static_cast<double>(i + 1);
    samples.push_back({at, kLoadedSoak[i] + leakPerSwitch * at});
  }
  return samples;
}

TEST(RecurringGrowthOfASoak, OneLateStepUnderLoadIsNoGrowth) {
  EXPECT_LT(testsupport::recurringGrowth(loadedSoak(0), kBlocks) * 100, 1024);
}

TEST(RecurringGrowthOfASoak, KeepingEveryStreamShowsThroughTheSameNoise) {
  // Keeping each ~140 KiB stream adds 14,000 KiB per 100 switches.
  EXPECT_NEAR(testsupport::recurringGrowth(loadedSoak(140), kBlocks) * 100, 14000, 1024);
}

}  // namespace
