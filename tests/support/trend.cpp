#include "support/trend.h"

namespace testsupport {

double leastSquaresSlope(const std::vector<Sample>& samples) {
  if (samples.size() < 2) return 0;
  double meanAt = 0, meanValue = 0;
  for (const Sample& s : samples) {
    meanAt += s.at;
    meanValue += s.value;
  }
  meanAt /= static_cast<double>(samples.size());
  meanValue /= static_cast<double>(samples.size());
  double covariance = 0, spread = 0;
  for (const Sample& s : samples) {
    covariance += (s.at - meanAt) * (s.value - meanValue);
    spread += (s.at - meanAt) * (s.at - meanAt);
  }
  return spread > 0 ? covariance / spread : 0;
}

std::vector<Sample> secondHalf(const std::vector<Sample>& samples) {
  if (samples.empty()) return {};
  const double middle = (samples.front().at + samples.back().at) / 2;
  std::vector<Sample> late;
  for (const Sample& s : samples)
    if (s.at >= middle) late.push_back(s);
  return late;
}

double lateSlope(const std::vector<Sample>& samples) { return leastSquaresSlope(secondHalf(samples)); }

}  // namespace testsupport
