// Reads a decimal integer the way atoi does (leading white space, optional
// sign, digits up to the first other byte, 0 when there are none) but with a
// defined result for every input: values beyond 32 bits clamp to INT_MIN or
// INT_MAX instead of being undefined.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ondrix::net {

inline int readLeadingInt(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate as a magnitude that stops growing just past INT_MAX + 1, so no
  // step can overflow however many digits follow.
  constexpr std::int64_t kCap = std::int64_t{INT_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace ondrix::net
