/*
 * Judges growth from block medians, so single noisy samples weigh little. recurringGrowth() takes
 * its points from blockMedians(), computes the slopes between neighbouring blocks and picks one
 * from the sorted list. Nothing is kept between calls, and samples must come in rising order of
 * `at`.
 */
#include "support/trend.h"

#include <algorithm>
#include <cstddef>

namespace testsupport {

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

std::vector<Sample> blockMedians(const std::vector<Sample>& samples, int blocks) {
  if (blocks <= 0) return {};
  const std::size_t size = samples.size() / static_cast<std::size_t>(blocks);
  // Fewer samples than blocks; going on would hand median() an empty list, which it cannot index.
  if (size == 0) return {};
  // The stretches end with the last sample: a late trend is what matters.
  std::size_t first = samples.size() - size * static_cast<std::size_t>(blocks);
  std::vector<Sample> medians;
  for (int b = 0; b < blocks; ++b, first += size) {
    std::vector<double> values;
    double at = 0;
    for (std::size_t i = first; i < first + size; ++i) {
      values.push_back(samples[i].value);
      at += samples[i].at;
    }
    medians.push_back({at / static_cast<double>(size), median(std::move(values))});
  }
  return medians;
}

double recurringGrowth(const std::vector<Sample>& samples, int blocks) {
  const std::vector<Sample> medians = blockMedians(samples, blocks);
  std::vector<double> slopes;
  for (std::size_t i = 1; i < medians.size(); ++i) {
    const double span = medians[i].at - medians[i - 1].at;
    if (span > 0) slopes.push_back((medians[i].value - medians[i - 1].value) / span);
  }
  if (slopes.size() < 2) return 0;
  std::sort(slopes.begin(), slopes.end());
  // Slopes 0, 2, 2, 9 give 2, while 0, 0, 0, 9 give 0.
  return slopes[1];
}

}  // namespace testsupport
