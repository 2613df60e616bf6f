// What the stream taps may take of the network together: each channel's bit
// rate as its own tap measures it, and the taps that fit a budget in bits a
// second (--fast-zap-budget), the likeliest first. Pure: the taps' thread
// feeds the meters and asks for the plan.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrix {

// A rate is known once this much of a stream has been seen arriving...
inline constexpr double kRateMinSeconds = 2.0;
// ... and counts the bytes of about this long before the newest.
inline constexpr double kRateWindowSeconds = 6.0;

// The bit rate of one connection's stream, over its last few seconds.
class RateMeter {
 public:
  // `bytes` more arrived at `now` (seconds, never going back).
  void add(std::uint64_t bytes, double now);
  // None until kRateMinSeconds of the stream have been seen.
  std::optional<double> bitsPerSecond() const;

 private:
  std::deque<std::pair<double, std::uint64_t>> samples_;  // (when, bytes so far)
  std::uint64_t total_ = 0;
};

// Of `wanted` (likeliest first), those whose rates sum to at most `budget`
// bits a second, in order; a channel too big to fit is passed over for a
// later one that fits. A channel not measured yet counts at the mean of
// every rate measured (the channels of one server are much alike); while
// none is, only the first is taken, so that it is.
// A budget of 0 or less takes them all.
std::vector<std::string> tapsWithinBudget(const std::vector<std::string>& wanted,
                                          const std::map<std::string, double>& rates, double budget);

}  // namespace ondrix
