// The solid colours of the test media (tests/make-media) and the one test of
// whether a pixel read back from a window or a screenshot shows one of them,
// for the tests and the benchmarks alike.
#pragma once

#include <cstdlib>

namespace testsupport {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

namespace colours {
inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb lime{0, 255, 0};
inline constexpr Rgb blue{0, 0, 255};
inline constexpr Rgb yellow{255, 255, 0};
inline constexpr Rgb cyan{0, 255, 255};
inline constexpr Rgb magenta{255, 0, 255};
inline constexpr Rgb white{255, 255, 255};
}  // namespace colours

// Room for the scaler's and the encoder's rounding and for blending at an
// edge; no clear colour, overlay, black frame or other test colour passes.
inline constexpr int kColourTolerance = 60;

// True when every channel of `pixel` is within `tolerance` of `colour`'s.
inline bool shows(Rgb pixel, Rgb colour, int tolerance = kColourTolerance) {
  return std::abs(pixel.r - colour.r) <= tolerance && std::abs(pixel.g - colour.g) <= tolerance &&
         std::abs(pixel.b - colour.b) <= tolerance;
}

// The colours the tests look for most, as predicates for tables of cases.
inline bool isRed(Rgb pixel) { return shows(pixel, colours::red); }
inline bool isLime(Rgb pixel) { return shows(pixel, colours::lime); }
inline bool isBlue(Rgb pixel) { return shows(pixel, colours::blue); }
inline bool isWhite(Rgb pixel) { return shows(pixel, colours::white); }

}  // namespace testsupport
