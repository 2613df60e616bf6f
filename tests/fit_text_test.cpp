// The ellipsis rule of long names (ui/fit_text.h) as a table, measured with
// a stand-in font: every character 10 pixels wide, a Thai vowel or tone mark
// none (it sits on its consonant), the ellipsis 10.
#include <gtest/gtest.h>

#include "support/case_name.h"

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include "ui/fit_text.h"

namespace {

// The Thai code point of a three-byte sequence at `at` (U+0E00 to U+0E7F
// are E0 B8 80 to E0 B9 BF), or 0.
unsigned thaiAt(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE0) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const unsigned low = static_cast<unsigned char>(text[at + 2]) & 0x3F;
  if (second == 0xB8) return 0x0E00 + low;
  if (second == 0xB9) return 0x0E40 + low;
  return 0;
}

bool isThaiMark(unsigned c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }

// The width of UTF-8 text in the stand-in font.
float standInWidth(std::string_view text) {
  float width = 0.0f;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (!isThaiMark(thaiAt(text, i))) width += 10.0f;
  }
  return width;
}

struct FitCase {
  const char* what;
  std::string text;
  float maxWidth;
  std::string fitted;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.what; }

const FitCase kCases[] = {
    {"a name that fits stays whole", "News", 40, "News"},
    {"an empty name stays empty", "", 0, ""},
    {"cut after the last word that fits", "Das Erste HD Extra", 130, "Das Erste HD…"},
    {"the blank before the ellipsis goes", "Das Erste HD", 70, "Das…"},
    {"a word end keeping under half: cut between characters", "Ab Cdefghijklmnop", 110, "Ab Cdefghi…"},
    {"one long word: cut between characters", "Regionalprogramm", 60, "Regio…"},
    {"nothing but the ellipsis fits", "Wide", 5, "…"},
    {"a Thai mark stays on its consonant", "กิ่งไม้", 30, "กิ่ง…"},
    {"never a cut between consonant and mark", "กิ่งไม้", 20, "กิ่…"},
    {"Thai without blanks: cut between characters", "ช่องข่าวภาค", 50, "ช่องข่…"},
    {"a stray byte counts as a character", "\xff\xfe" "ABCDEF", 50, "\xff\xfe" "AB…"},
};

class FitWithEllipsis : public testing::TestWithParam<FitCase> {};

TEST_P(FitWithEllipsis, CutsAsTheTableSays) {
  const FitCase& c = GetParam();
  const std::string fitted = ondrix::fitWithEllipsis(c.text, c.maxWidth, standInWidth, "…");
  EXPECT_EQ(fitted, c.fitted) << c.what;
  if (fitted != "…") {
    EXPECT_LE(standInWidth(fitted), c.maxWidth) << c.what;
  }
}

std::string caseName(const testing::TestParamInfo<FitCase>& info) { return testsupport::caseNameOf(info.param.what); }

INSTANTIATE_TEST_SUITE_P(Names, FitWithEllipsis, testing::ValuesIn(kCases), caseName);

}  // namespace
