// The cache sizes of a core, one named profile per role it plays: shown, a
// standby, the timeshift window. Player is their one writer: a player holds
// the profile of its role and gives it to its core at once, on a load and
// after a take-over; nothing else sets these properties of a core.
#pragma once

#include <cstdint>

namespace ondrix {

inline constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// mpv's names of the two sizes a profile sets.
inline constexpr const char* kCacheAheadProperty = "demuxer-max-bytes";
inline constexpr const char* kCacheBehindProperty = "demuxer-max-back-bytes";

struct CacheProfile {
  const char* name;          // the role, for messages
  std::int64_t aheadBytes;   // held ahead of the playing position
  std::int64_t behindBytes;  // held behind it

  constexpr bool sameSizes(const CacheProfile& other) const {
    return aheadBytes == other.aheadBytes && behindBytes == other.behindBytes;
  }
};

// mpv's own behind size (libmpv 0.35), which the option table leaves.
inline constexpr std::int64_t kMpvDefaultBehindBytes = 50 * kMiB;

// A shown core: what the option table gives every core at its creation.
inline constexpr CacheProfile kShownCache{"shown", 32 * kMiB, kMpvDefaultBehindBytes};

// A standby keeps about a second of its live stream ahead of the playing
// position (it arrives in real time), and nothing behind it, as nobody seeks
// back in a channel that is not shown.
inline constexpr CacheProfile kStandbyCache{"standby", 4 * kMiB, 0};

// The timeshift window's size by default: at least 10 minutes of a 4 Mbit/s
// channel (300 MB of transport stream, which the core holds as somewhat fewer
// bytes of packets plus ~0.5 KiB of bookkeeping each).
inline constexpr std::int64_t kTimeshiftWindowBytes = 320 * kMiB;
// The core's own budget behind the position. mpv lends the behind side what
// the ahead side leaves unused only while the behind side has a budget of its
// own, so it gets a token one: the window is then one budget of its size plus
// this much.
inline constexpr std::int64_t kBehindFloorBytes = 1 * kMiB;

// The shown core under --tv-keys: a window of `windowBytes` ahead, which the
// behind side borrows from, and the token floor behind.
constexpr CacheProfile timeshiftWindowCache(std::int64_t windowBytes) {
  return {"timeshift window", windowBytes, kBehindFloorBytes};
}

// A size as mpv reads it, in a fixed buffer so that the option table can
// hold it: whole mebibytes as "32MiB", any other size in bytes ("409600").
struct SizeText {
  char chars[24] = {};
  constexpr const char* c_str() const { return chars; }
};

constexpr SizeText sizeText(std::int64_t bytes) {
  SizeText text;
  const bool mebibytes = bytes > 0 && bytes % kMiB == 0;
  std::int64_t rest = mebibytes ? bytes / kMiB : (bytes < 0 ? 0 : bytes);  // sizes are never negative
  char digits[20] = {};
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  int at = 0;
  while (count > 0) text.chars[at++] = digits[--count];
  if (mebibytes)
    for (char c : {'M', 'i', 'B'}) text.chars[at++] = c;
  return text;
}

// The shown profile's ahead size as the option table writes it.
inline constexpr SizeText kShownAheadText = sizeText(kShownCache.aheadBytes);

}  // namespace ondrix
