// Whether a measured series keeps growing, told apart from one-time steps.
// A leak adds the same amount again and again, so it shows in nearly every
// stretch of a long run; an allocator or a cache that settles at a larger
// size shows once and then stays. Pure arithmetic; the soak test feeds it
// resident memory sampled every few channel switches.
#pragma once

#include <vector>

namespace testsupport {

// One measurement: `value` (e.g. resident KiB) after `at` (e.g. switches done).
struct Sample {
  double at = 0;
  double value = 0;
};

// The run split into `blocks` consecutive stretches of equal sample count
// (leading samples that do not fill a stretch are left out), each summed up
// by its median value at its mean `at`.
std::vector<Sample> blockMedians(const std::vector<Sample>& samples, int blocks);

// Growth per `at` unit that all the steps between successive block medians
// but one reach: the second smallest of those steps' slopes. One step of any
// size (a new allocator arena, a cache grown under load) does not count;
// growth in every stretch does. 0 with fewer than two steps.
double recurringGrowth(const std::vector<Sample>& samples, int blocks);

}  // namespace testsupport
