// The trend of a measured series: the slope of the least-squares line through
// its samples, fitted over the second half of the run only, so that the warm-up
// and any one-time step early on do not count. Pure arithmetic; the soak test
// feeds it resident memory sampled every few channel switches.
#pragma once

#include <vector>

namespace testsupport {

// One measurement: `value` (e.g. resident KiB) after `at` (e.g. switches done).
struct Sample {
  double at = 0;
  double value = 0;
};

// Slope of the least-squares line through the samples, in value units per
// `at` unit; 0 when fewer than two samples have different `at`.
double leastSquaresSlope(const std::vector<Sample>& samples);

// The samples whose `at` lies at or beyond the middle of the first and the
// last `at` (the samples are in the order they were taken).
std::vector<Sample> secondHalf(const std::vector<Sample>& samples);

// leastSquaresSlope over secondHalf: the growth per `at` unit late in the run.
double lateSlope(const std::vector<Sample>& samples);

}  // namespace testsupport
