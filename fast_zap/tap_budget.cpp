/*
 * Measures how fast a stream arrives and picks the channels whose summed rates stay within a
 * budget.
 */
#include "fast_zap/tap_budget.h"

namespace ondrix {

void RateMeter::add(std::uint64_t bytes, double now) {
  total_ += bytes;
  samples_.emplace_back(now, total_);
  // The oldest sample kept is the last one at least a window old, so the
  // span stays about a window long.
  while (samples_.size() > 2 && now - samples_[1].first >= kRateWindowSeconds) samples_.pop_front();
}

std::optional<double> RateMeter::bitsPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  // The rate is the growth of the running total between the oldest and newest samples, so the
  // oldest sample's own bytes do not count: totals of 1 MB at 0 s and 5 MB at 4 s give 4 MB * 8 /
  // 4 s = 8 Mbit/s.
  const auto& [from, before] = samples_.front();
  const auto& [to, after] = samples_.back();
  if (to - from < kRateMinSeconds) return std::nullopt;
  return static_cast<double>(after - before) * 8.0 / (to - from);
}

std::vector<std::string> tapsWithinBudget(const std::vector<std::string>& wanted,
                                          const std::map<std::string, double>& rates, double budget) {
  if (budget <= 0.0) return wanted;
  std::vector<std::string> taken;
  if (rates.empty()) {
    if (!wanted.empty()) taken.push_back(wanted.front());
    return taken;
  }
  double known = 0.0;
  for (const auto& [address, rate] : rates) known += rate;
  const double unmeasured = known / static_cast<double>(rates.size());
  double used = 0.0;
  for (const std::string& address : wanted) {
    const auto found = rates.find(address);
    const double rate = found == rates.end() ? unmeasured : found->second;
    // Going on instead of stopping lets a smaller channel fill the gap: rates 12, 10, 6 with a
    // budget of 20 take the first and third.
    if (used + rate > budget) continue;
    used += rate;
    taken.push_back(address);
  }
  return taken;
}

}  // namespace ondrix
