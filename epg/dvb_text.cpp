/*
 * Turns a DVB service-information string into UTF-8. decodeDvbText looks at the first byte to
 * choose a character table, then hands the text to one of four decoders: the default Latin table,
 * a part of ISO 8859, two-byte characters, or UTF-8. The decoders append to the caller's string
 * and share appendControl for the DVB control codes and appendUtf8 for output. Nothing is reported
 * as an error: what cannot be read shows up in the result as U+FFFD. The tables are constant and
 * no state is kept between calls.
 */
#include "epg/dvb_text.h"

#include <array>
#include <optional>

namespace ondrix {

namespace {

// Stands for an undefined byte, a broken sequence, or a whole string whose table is not supported,
// so a reader of the result sees that something was lost.
constexpr char32_t kReplacement = 0xFFFD;

// Does no checking of its own: callers must pass a code point up to U+10FFFF that is not a
// surrogate, or the output is not valid UTF-8. The lead byte takes the top bits and each further
// byte six more. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Only decodeUtf8 can get here, since the tables and the two-byte decoder yield nothing above
    // U+FFFF.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The control codes of the one-byte tables (0x80 to 0x9F) and their
// two-byte forms (U+E080 to U+E09F): the line break is kept, the rest
// (emphasis on and off, reserved ones) dropped. False for any other.
bool appendControl(std::string& out, char32_t c) {
  // Folds the two-byte form onto the one-byte one, so that U+E08A and 0x8A both end up as the line
  // break below.
  const char32_t code = c >= 0xE080 && c <= 0xE09F ? c - 0xE000 : c;
  if (code < 0x80 || code > 0x9F) return false;
  if (code == 0x8A) out += '\n';
  // True also for the codes that were dropped, which tells the caller to move on without writing
  // anything.
  return true;
}

// Where a part of ISO 8859 differs from ISO 8859-1 in 0xA0 to 0xFF: `count`
// bytes from `first` on map to code points from `codePoint` on (0: the
// bytes are undefined).
struct Run {
  std::uint8_t part;
  // Must be at least 0xA0, and `first` + `count` at most 0x100: iso8859 uses them unchecked to
  // index an array of 96.
  std::uint8_t first;
  std::uint8_t count;
  std::uint16_t codePoint;
};
// Only the differences are listed, so a byte without a row keeps its ISO 8859-1 meaning, as 0xAD
// does in part 5. Part 1 has no rows because it is the starting point itself. The order of rows
// matters only if two of the same part overlap, in which case the later one wins.
constexpr Run kIso8859Runs[] = {
    {2, 0xA1, 1, 0x0104}, {2, 0xA2, 1, 0x02D8}, {2, 0xA3, 1, 0x0141}, {2, 0xA5, 1, 0x013D},
    {2, 0xA6, 1, 0x015A}, {2, 0xA9, 1, 0x0160}, {2, 0xAA, 1, 0x015E}, {2, 0xAB, 1, 0x0164},
    {2, 0xAC, 1, 0x0179}, {2, 0xAE, 1, 0x017D}, {2, 0xAF, 1, 0x017B}, {2, 0xB1, 1, 0x0105},
    {2, 0xB2, 1, 0x02DB}, {2, 0xB3, 1, 0x0142}, {2, 0xB5, 1, 0x013E}, {2, 0xB6, 1, 0x015B},
    {2, 0xB7, 1, 0x02C7}, {2, 0xB9, 1, 0x0161}, {2, 0xBA, 1, 0x015F}, {2, 0xBB, 1, 0x0165},
    {2, 0xBC, 1, 0x017A}, {2, 0xBD, 1, 0x02DD}, {2, 0xBE, 1, 0x017E}, {2, 0xBF, 1, 0x017C},
    {2, 0xC0, 1, 0x0154}, {2, 0xC3, 1, 0x0102}, {2, 0xC5, 1, 0x0139}, {2, 0xC6, 1, 0x0106},
    {2, 0xC8, 1, 0x010C}, {2, 0xCA, 1, 0x0118}, {2, 0xCC, 1, 0x011A}, {2, 0xCF, 1, 0x010E},
    {2, 0xD0, 1, 0x0110}, {2, 0xD1, 1, 0x0143}, {2, 0xD2, 1, 0x0147}, {2, 0xD5, 1, 0x0150},
    {2, 0xD8, 1, 0x0158}, {2, 0xD9, 1, 0x016E}, {2, 0xDB, 1, 0x0170}, {2, 0xDE, 1, 0x0162},
    {2, 0xE0, 1, 0x0155}, {2, 0xE3, 1, 0x0103}, {2, 0xE5, 1, 0x013A}, {2, 0xE6, 1, 0x0107},
    {2, 0xE8, 1, 0x010D}, {2, 0xEA, 1, 0x0119}, {2, 0xEC, 1, 0x011B}, {2, 0xEF, 1, 0x010F},
    {2, 0xF0, 1, 0x0111}, {2, 0xF1, 1, 0x0144}, {2, 0xF2, 1, 0x0148}, {2, 0xF5, 1, 0x0151},
    {2, 0xF8, 1, 0x0159}, {2, 0xF9, 1, 0x016F}, {2, 0xFB, 1, 0x0171}, {2, 0xFE, 1, 0x0163},
    {2, 0xFF, 1, 0x02D9},
    {3, 0xA1, 1, 0x0126}, {3, 0xA2, 1, 0x02D8}, {3, 0xA5, 1, 0x0000}, {3, 0xA6, 1, 0x0124},
    {3, 0xA9, 1, 0x0130}, {3, 0xAA, 1, 0x015E}, {3, 0xAB, 1, 0x011E}, {3, 0xAC, 1, 0x0134},
    {3, 0xAE, 1, 0x0000}, {3, 0xAF, 1, 0x017B}, {3, 0xB1, 1, 0x0127}, {3, 0xB6, 1, 0x0125},
    {3, 0xB9, 1, 0x0131}, {3, 0xBA, 1, 0x015F}, {3, 0xBB, 1, 0x011F}, {3, 0xBC, 1, 0x0135},
    {3, 0xBE, 1, 0x0000}, {3, 0xBF, 1, 0x017C}, {3, 0xC3, 1, 0x0000}, {3, 0xC5, 1, 0x010A},
    {3, 0xC6, 1, 0x0108}, {3, 0xD0, 1, 0x0000}, {3, 0xD5, 1, 0x0120}, {3, 0xD8, 1, 0x011C},
    {3, 0xDD, 1, 0x016C}, {3, 0xDE, 1, 0x015C}, {3, 0xE3, 1, 0x0000}, {3, 0xE5, 1, 0x010B},
    {3, 0xE6, 1, 0x0109}, {3, 0xF0, 1, 0x0000}, {3, 0xF5, 1, 0x0121}, {3, 0xF8, 1, 0x011D},
    {3, 0xFD, 1, 0x016D}, {3, 0xFE, 1, 0x015D}, {3, 0xFF, 1, 0x02D9},
    {4, 0xA1, 1, 0x0104}, {4, 0xA2, 1, 0x0138}, {4, 0xA3, 1, 0x0156}, {4, 0xA5, 1, 0x0128},
    {4, 0xA6, 1, 0x013B}, {4, 0xA9, 1, 0x0160}, {4, 0xAA, 1, 0x0112}, {4, 0xAB, 1, 0x0122},
    {4, 0xAC, 1, 0x0166}, {4, 0xAE, 1, 0x017D}, {4, 0xB1, 1, 0x0105}, {4, 0xB2, 1, 0x02DB},
    {4, 0xB3, 1, 0x0157}, {4, 0xB5, 1, 0x0129}, {4, 0xB6, 1, 0x013C}, {4, 0xB7, 1, 0x02C7},
    {4, 0xB9, 1, 0x0161}, {4, 0xBA, 1, 0x0113}, {4, 0xBB, 1, 0x0123}, {4, 0xBC, 1, 0x0167},
    {4, 0xBD, 1, 0x014A}, {4, 0xBE, 1, 0x017E}, {4, 0xBF, 1, 0x014B}, {4, 0xC0, 1, 0x0100},
    {4, 0xC7, 1, 0x012E}, {4, 0xC8, 1, 0x010C}, {4, 0xCA, 1, 0x0118}, {4, 0xCC, 1, 0x0116},
    {4, 0xCF, 1, 0x012A}, {4, 0xD0, 1, 0x0110}, {4, 0xD1, 1, 0x0145}, {4, 0xD2, 1, 0x014C},
    {4, 0xD3, 1, 0x0136}, {4, 0xD9, 1, 0x0172}, {4, 0xDD, 1, 0x0168}, {4, 0xDE, 1, 0x016A},
    {4, 0xE0, 1, 0x0101}, {4, 0xE7, 1, 0x012F}, {4, 0xE8, 1, 0x010D}, {4, 0xEA, 1, 0x0119},
    {4, 0xEC, 1, 0x0117}, {4, 0xEF, 1, 0x012B}, {4, 0xF0, 1, 0x0111}, {4, 0xF1, 1, 0x0146},
    {4, 0xF2, 1, 0x014D}, {4, 0xF3, 1, 0x0137}, {4, 0xF9, 1, 0x0173}, {4, 0xFD, 1, 0x0169},
    {4, 0xFE, 1, 0x016B}, {4, 0xFF, 1, 0x02D9},
    {5, 0xA1, 12, 0x0401}, {5, 0xAE, 66, 0x040E}, {5, 0xF0, 1, 0x2116}, {5, 0xF1, 12, 0x0451},
    {5, 0xFD, 1, 0x00A7}, {5, 0xFE, 2, 0x045E},
    {6, 0xA1, 3, 0x0000}, {6, 0xA5, 7, 0x0000}, {6, 0xAC, 1, 0x060C}, {6, 0xAE, 13, 0x0000},
    {6, 0xBB, 1, 0x061B}, {6, 0xBC, 3, 0x0000}, {6, 0xBF, 1, 0x061F}, {6, 0xC0, 1, 0x0000},
    {6, 0xC1, 26, 0x0621}, {6, 0xDB, 5, 0x0000}, {6, 0xE0, 19, 0x0640}, {6, 0xF3, 13, 0x0000},
    {7, 0xA1, 2, 0x2018}, {7, 0xA4, 1, 0x20AC}, {7, 0xA5, 1, 0x20AF}, {7, 0xAA, 1, 0x037A},
    {7, 0xAE, 1, 0x0000}, {7, 0xAF, 1, 0x2015}, {7, 0xB4, 3, 0x0384}, {7, 0xB8, 3, 0x0388},
    {7, 0xBC, 1, 0x038C}, {7, 0xBE, 20, 0x038E}, {7, 0xD2, 1, 0x0000}, {7, 0xD3, 44, 0x03A3},
    {7, 0xFF, 1, 0x0000},
    {8, 0xA1, 1, 0x0000}, {8, 0xAA, 1, 0x00D7}, {8, 0xBA, 1, 0x00F7}, {8, 0xBF, 32, 0x0000},
    {8, 0xDF, 1, 0x2017}, {8, 0xE0, 27, 0x05D0}, {8, 0xFB, 2, 0x0000}, {8, 0xFD, 2, 0x200E},
    {8, 0xFF, 1, 0x0000},
    {9, 0xD0, 1, 0x011E}, {9, 0xDD, 1, 0x0130}, {9, 0xDE, 1, 0x015E}, {9, 0xF0, 1, 0x011F},
    {9, 0xFD, 1, 0x0131}, {9, 0xFE, 1, 0x015F},
    {10, 0xA1, 1, 0x0104}, {10, 0xA2, 1, 0x0112}, {10, 0xA3, 1, 0x0122}, {10, 0xA4, 1, 0x012A},
    {10, 0xA5, 1, 0x0128}, {10, 0xA6, 1, 0x0136}, {10, 0xA8, 1, 0x013B}, {10, 0xA9, 1, 0x0110},
    {10, 0xAA, 1, 0x0160}, {10, 0xAB, 1, 0x0166}, {10, 0xAC, 1, 0x017D}, {10, 0xAE, 1, 0x016A},
    {10, 0xAF, 1, 0x014A}, {10, 0xB1, 1, 0x0105}, {10, 0xB2, 1, 0x0113}, {10, 0xB3, 1, 0x0123},
    {10, 0xB4, 1, 0x012B}, {10, 0xB5, 1, 0x0129}, {10, 0xB6, 1, 0x0137}, {10, 0xB8, 1, 0x013C},
    {10, 0xB9, 1, 0x0111}, {10, 0xBA, 1, 0x0161}, {10, 0xBB, 1, 0x0167}, {10, 0xBC, 1, 0x017E},
    {10, 0xBD, 1, 0x2015}, {10, 0xBE, 1, 0x016B}, {10, 0xBF, 1, 0x014B}, {10, 0xC0, 1, 0x0100},
    {10, 0xC7, 1, 0x012E}, {10, 0xC8, 1, 0x010C}, {10, 0xCA, 1, 0x0118}, {10, 0xCC, 1, 0x0116},
    {10, 0xD1, 1, 0x0145}, {10, 0xD2, 1, 0x014C}, {10, 0xD7, 1, 0x0168}, {10, 0xD9, 1, 0x0172},
    {10, 0xE0, 1, 0x0101}, {10, 0xE7, 1, 0x012F}, {10, 0xE8, 1, 0x010D}, {10, 0xEA, 1, 0x0119},
    {10, 0xEC, 1, 0x0117}, {10, 0xF1, 1, 0x0146}, {10, 0xF2, 1, 0x014D}, {10, 0xF7, 1, 0x0169},
    {10, 0xF9, 1, 0x0173}, {10, 0xFF, 1, 0x0138},
    {11, 0xA1, 58, 0x0E01}, {11, 0xDB, 4, 0x0000}, {11, 0xDF, 29, 0x0E3F}, {11, 0xFC, 4, 0x0000},
    {13, 0xA1, 1, 0x201D}, {13, 0xA5, 1, 0x201E}, {13, 0xA8, 1, 0x00D8}, {13, 0xAA, 1, 0x0156},
    {13, 0xAF, 1, 0x00C6}, {13, 0xB4, 1, 0x201C}, {13, 0xB8, 1, 0x00F8}, {13, 0xBA, 1, 0x0157},
    {13, 0xBF, 1, 0x00E6}, {13, 0xC0, 1, 0x0104}, {13, 0xC1, 1, 0x012E}, {13, 0xC2, 1, 0x0100},
    {13, 0xC3, 1, 0x0106}, {13, 0xC6, 1, 0x0118}, {13, 0xC7, 1, 0x0112}, {13, 0xC8, 1, 0x010C},
    {13, 0xCA, 1, 0x0179}, {13, 0xCB, 1, 0x0116}, {13, 0xCC, 1, 0x0122}, {13, 0xCD, 1, 0x0136},
    {13, 0xCE, 1, 0x012A}, {13, 0xCF, 1, 0x013B}, {13, 0xD0, 1, 0x0160}, {13, 0xD1, 1, 0x0143},
    {13, 0xD2, 1, 0x0145}, {13, 0xD4, 1, 0x014C}, {13, 0xD8, 1, 0x0172}, {13, 0xD9, 1, 0x0141},
    {13, 0xDA, 1, 0x015A}, {13, 0xDB, 1, 0x016A}, {13, 0xDD, 1, 0x017B}, {13, 0xDE, 1, 0x017D},
    {13, 0xE0, 1, 0x0105}, {13, 0xE1, 1, 0x012F}, {13, 0xE2, 1, 0x0101}, {13, 0xE3, 1, 0x0107},
    {13, 0xE6, 1, 0x0119}, {13, 0xE7, 1, 0x0113}, {13, 0xE8, 1, 0x010D}, {13, 0xEA, 1, 0x017A},
    {13, 0xEB, 1, 0x0117}, {13, 0xEC, 1, 0x0123}, {13, 0xED, 1, 0x0137}, {13, 0xEE, 1, 0x012B},
    {13, 0xEF, 1, 0x013C}, {13, 0xF0, 1, 0x0161}, {13, 0xF1, 1, 0x0144}, {13, 0xF2, 1, 0x0146},
    {13, 0xF4, 1, 0x014D}, {13, 0xF8, 1, 0x0173}, {13, 0xF9, 1, 0x0142}, {13, 0xFA, 1, 0x015B},
    {13, 0xFB, 1, 0x016B}, {13, 0xFD, 1, 0x017C}, {13, 0xFE, 1, 0x017E}, {13, 0xFF, 1, 0x2019},
    {14, 0xA1, 2, 0x1E02}, {14, 0xA4, 2, 0x010A}, {14, 0xA6, 1, 0x1E0A}, {14, 0xA8, 1, 0x1E80},
    {14, 0xAA, 1, 0x1E82}, {14, 0xAB, 1, 0x1E0B}, {14, 0xAC, 1, 0x1EF2}, {14, 0xAF, 1, 0x0178},
    {14, 0xB0, 2, 0x1E1E}, {14, 0xB2, 2, 0x0120}, {14, 0xB4, 2, 0x1E40}, {14, 0xB7, 1, 0x1E56},
    {14, 0xB8, 1, 0x1E81}, {14, 0xB9, 1, 0x1E57}, {14, 0xBA, 1, 0x1E83}, {14, 0xBB, 1, 0x1E60},
    {14, 0xBC, 1, 0x1EF3}, {14, 0xBD, 2, 0x1E84}, {14, 0xBF, 1, 0x1E61}, {14, 0xD0, 1, 0x0174},
    {14, 0xD7, 1, 0x1E6A}, {14, 0xDE, 1, 0x0176}, {14, 0xF0, 1, 0x0175}, {14, 0xF7, 1, 0x1E6B},
    {14, 0xFE, 1, 0x0177},
    {15, 0xA4, 1, 0x20AC}, {15, 0xA6, 1, 0x0160}, {15, 0xA8, 1, 0x0161}, {15, 0xB4, 1, 0x017D},
    {15, 0xB8, 1, 0x017E}, {15, 0xBC, 2, 0x0152}, {15, 0xBE, 1, 0x0178},
};

using HighHalf = std::array<char32_t, 96>;  // 0xA0 to 0xFF

// Builds the upper half afresh on each call: first ISO 8859-1, then the runs of the part written
// over it. For part 5 the run of 66 bytes from 0xAE starts at U+040E, so byte 0xB0 is two further
// on and gives U+0410.
std::optional<HighHalf> iso8859(unsigned part) {
  // Part 12 has to be refused here: with no rows in the table it would otherwise pass for ISO
  // 8859-1.
  if (part < 1 || part > 15 || part == 12) return std::nullopt;
  HighHalf half;
  // In ISO 8859-1 the byte and the code point have the same value.
  for (unsigned i = 0; i < half.size(); ++i) half[i] = 0xA0 + i;
  for (const Run& run : kIso8859Runs) {
    if (run.part != part) continue;
    for (unsigned i = 0; i < run.count; ++i)
      half[run.first - 0xA0 + i] = run.codePoint == 0 ? kReplacement : run.codePoint + i;
  }
  return half;
}

// The bytes must not include the table selector, which the caller has cut off. `half` covers 0xA0
// to 0xFF only; what lies below is ASCII in all the parts.
void decodeIso8859(std::span<const std::uint8_t> bytes, const HighHalf& half, std::string& out) {
  for (const std::uint8_t byte : bytes) {
    // Comes first so that 0x80 to 0x9F are gone by the time the byte is mapped; what then remains
    // below 0xA0 is printable ASCII.
    if (appendControl(out, byte)) continue;
    if (byte < 0x20 || byte == 0x7F) continue;  // C0 controls carry nothing to show
    appendUtf8(out, byte < 0xA0 ? char32_t{byte} : half[byte - 0xA0]);
  }
}

// The default table's upper half: 0 where undefined, 1 for a non-spacing
// diacritic (0xC1 to 0xCF, see kDiacritics).
constexpr std::array<char16_t, 96> kLatinHigh = {
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x0024, 0x00A5, 0x0023, 0x00A7,  // A0
    0x00A4, 0x2018, 0x201C, 0x00AB, 0x2190, 0x2191, 0x2192, 0x2193,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00F7, 0x2019, 0x201D, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0,      1,      1,      1,      1,      1,      1,      1,       // C0
    1,      0,      1,      1,      0,      1,      1,      1,       // C8
    0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6,  // D0
    0,      0,      0,      0,      0x215B, 0x215C, 0x215D, 0x215E,  // D8
    0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, 0,      0x0132, 0x013F,  // E0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149,  // E8
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140,  // F0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD,  // F8
};

// Each diacritic (0xC1 + index): its combining mark, and the letters it
// composes with, as pairs of letter and precomposed code point.
struct Diacritic {
  // 0 marks an undefined position, kept as a row so that the index still equals the byte minus
  // 0xC1.
  char16_t mark;
  // Must have an even length, with the plain letter first in each pair.
  std::u16string_view pairs;
};
constexpr Diacritic kDiacritics[] = {
    {0x0300, u"A\u00C0E\u00C8I\u00CCO\u00D2U\u00D9a\u00E0e\u00E8i\u00ECo\u00F2u\u00F9"},  // grave
    {0x0301, u"A\u00C1E\u00C9I\u00CDO\u00D3U\u00DAY\u00DDa\u00E1e\u00E9i\u00EDo\u00F3u\u00FAy\u00FD"
             u"C\u0106c\u0107L\u0139l\u013AN\u0143n\u0144R\u0154r\u0155S\u015As\u015BZ\u0179z\u017A"},  // acute
    {0x0302, u"A\u00C2E\u00CAI\u00CEO\u00D4U\u00DBa\u00E2e\u00EAi\u00EEo\u00F4u\u00FBC\u0108c\u0109"
             u"G\u011Cg\u011DH\u0124h\u0125J\u0134j\u0135S\u015Cs\u015DW\u0174w\u0175Y\u0176y\u0177"},  // circumflex
    {0x0303, u"A\u00C3N\u00D1O\u00D5a\u00E3n\u00F1o\u00F5I\u0128i\u0129U\u0168u\u0169"},  // tilde
    {0x0304, u"A\u0100a\u0101E\u0112e\u0113I\u012Ai\u012BO\u014Co\u014DU\u016Au\u016B"},  // macron
    {0x0306, u"A\u0102a\u0103E\u0114e\u0115G\u011Eg\u011FI\u012Ci\u012DO\u014Eo\u014FU\u016Cu\u016D"},  // breve
    {0x0307, u"C\u010Ac\u010BE\u0116e\u0117G\u0120g\u0121I\u0130Z\u017Bz\u017C"},  // dot above
    {0x0308, u"A\u00C4E\u00CBI\u00CFO\u00D6U\u00DCa\u00E4e\u00EBi\u00EFo\u00F6u\u00FCy\u00FFY\u0178"},  // diaeresis
    {0, u""},                                                         // 0xC9: undefined
    {0x030A, u"A\u00C5a\u00E5U\u016Eu\u016F"},                        // ring above
    {0x0327, u"C\u00C7c\u00E7G\u0122g\u0123K\u0136k\u0137L\u013Bl\u013CN\u0145n\u0146R\u0156r\u0157"
             u"S\u015Es\u015FT\u0162t\u0163"},  // cedilla
    {0, u""},                                   // 0xCC: undefined
    {0x030B, u"O\u0150o\u0151U\u0170u\u0171"},  // double acute
    {0x0328, u"A\u0104a\u0105E\u0118e\u0119I\u012Ei\u012FU\u0172u\u0173"},  // ogonek
    {0x030C, u"C\u010Cc\u010DD\u010Ed\u010FE\u011Ae\u011BL\u013Dl\u013EN\u0147n\u0148R\u0158r\u0159"
             u"S\u0160s\u0161T\u0164t\u0165Z\u017Dz\u017E"},  // caron
};

// A diacritic goes before its letter: the pair becomes the precomposed
// letter where Unicode has one, else the letter and the combining mark. A
// diacritic with no letter after it is unreadable.
void decodeLatin(std::span<const std::uint8_t> bytes, std::string& out) {
  // `i` also moves inside the loop, when a diacritic takes the letter after it.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    if (appendControl(out, byte)) continue;
    if (byte < 0x20 || byte == 0x7F) continue;
    if (byte < 0xA0) {
      appendUtf8(out, byte);
      continue;
    }
    // Control codes and ASCII have been dealt with above, so the byte is at least 0xA0 and the
    // index is within 0 to 95.
    const char16_t mapped = kLatinHigh[byte - 0xA0];
    if (mapped == 0) {
      appendUtf8(out, kReplacement);
    } else if (mapped != 1) {
      appendUtf8(out, mapped);
    } else {
      // For example C8 6F: 0xC8 picks row 7, the diaeresis, whose pairs turn o into U+00F6,
      // written as C3 B6. With C8 71 there is no pair for q, so q is written and then U+0308.
      const Diacritic& diacritic = kDiacritics[byte - 0xC1];
      // The length is tested first, so a diacritic at the very end reads nothing past the span.
      // The second line leaves out 0x5B to 0x60, the signs between Z and a.
      const bool letter = i + 1 < bytes.size() && bytes[i + 1] >= 0x41 && bytes[i + 1] <= 0x7A &&
                          (bytes[i + 1] <= 0x5A || bytes[i + 1] >= 0x61);
      if (diacritic.mark == 0 || !letter) {
        appendUtf8(out, kReplacement);
        // The following byte is not consumed and gets its own turn: C2 20 gives U+FFFD and then a
        // space.
        continue;
      }
      // Steps over the letter, which would otherwise be written a second time on the next round.
      const char16_t base = bytes[++i];
      char32_t composed = 0;
      for (std::size_t p = 0; p + 1 < diacritic.pairs.size(); p += 2)
        if (diacritic.pairs[p] == base) composed = diacritic.pairs[p + 1];
      if (composed != 0) {
        appendUtf8(out, composed);
      } else {
        // The order is turned round here: DVB sends the diacritic first, while Unicode wants the
        // combining mark after its letter.
        appendUtf8(out, base);
        appendUtf8(out, diacritic.mark);
      }
    }
  }
}

// The high byte comes first: 04 10 is U+0410.
void decodeUcs2(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t i = 0;
  // Written as i + 1 < size because size - 1 would wrap around for an empty span.
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t c = (char32_t{bytes[i]} << 8) | bytes[i + 1];
    if (appendControl(out, c)) continue;
    if (c < 0x20 || c == 0x7F) continue;
    // Surrogates are not paired up, so a character sent as two of them gives two U+FFFD.
    appendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);  // no surrogates in UCS-2
  }
  // After the loop `i` equals the size for an even length and is one short of it for an odd one.
  if (i < bytes.size()) appendUtf8(out, kReplacement);  // half a character
}

// Well-formed UTF-8 as it is; each byte of an ill-formed sequence (overlong,
// a surrogate, past U+10FFFF, cut) as U+FFFD.
void decodeUtf8(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The lead byte sets the length, the first bits of the code point and the least value that
    // needs that length. A stray continuation byte, 0xC0, 0xC1 and anything from 0xF5 up match no
    // branch and leave the length at 0.
    const std::uint8_t lead = bytes[i];
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, least = 0x10000;
    }
    // The length check has to come before the loop, which reads the following bytes without
    // testing the end.
    bool good = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; good && k < length; ++k) {
      good = (bytes[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    // Catches what the bit patterns alone let through: E0 80 80 is formed correctly but gives 0,
    // below the 0x800 that three bytes are for.
    if (good && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
    if (!good) {
      appendUtf8(out, kReplacement);
      // Moves on by one byte only, so that good text after a broken sequence survives: E2 82 41
      // gives two U+FFFD and then A.
      ++i;
      continue;
    }
    // Has to come before the two `continue` lines below, or a control character would keep the
    // loop on the same spot for ever.
    i += length;
    if (appendControl(out, c)) continue;
    if (c < 0x20 || c == 0x7F) continue;
    appendUtf8(out, c);
  }
}

}  // namespace

// Always returns a string, empty only if the input is empty or holds nothing to show. A selector
// without a decoder gives a single U+FFFD for the whole text, however long it is.
std::string decodeDvbText(std::span<const std::uint8_t> bytes) {
  std::string out;
  if (bytes.empty()) return out;
  // A value below 0x20 is a table selector and not text. 0x01 to 0x0B stand for ISO 8859-5 to
  // 8859-15, hence the 4 added below: 0x01 gives part 5.
  const std::uint8_t first = bytes[0];
  if (first >= 0x20) {
    // Gets the whole span, since without a selector the first byte is already part of the text.
    decodeLatin(bytes, out);
  } else if (first >= 0x01 && first <= 0x0B) {
    // 0x08 would be ISO 8859-12, which was never published.
    if (const std::optional<HighHalf> half = iso8859(first + 4u))
      decodeIso8859(bytes.subspan(1), *half, out);
    else
      appendUtf8(out, kReplacement);
  } else if (first == 0x10) {
    // This selector takes three bytes: 0x10, 0x00 and the part number, so 10 00 02 is ISO 8859-2
    // and the text starts at the fourth byte. The length is tested before bytes 1 and 2 are read;
    // a string cut short there ends as U+FFFD, as does a part number that iso8859 refuses.
    const std::optional<HighHalf> half =
        bytes.size() >= 3 && bytes[1] == 0x00 ? iso8859(bytes[2]) : std::nullopt;
    if (half)
      decodeIso8859(bytes.subspan(3), *half, out);
    else
      appendUtf8(out, kReplacement);
  } else if (first == 0x11) {
    decodeUcs2(bytes.subspan(1), out);
  } else if (first == 0x15) {
    decodeUtf8(bytes.subspan(1), out);
  } else {
    // The Korean, Chinese and compressed tables, and reserved selectors.
    appendUtf8(out, kReplacement);
  }
  return out;
}

}  // namespace ondrix
