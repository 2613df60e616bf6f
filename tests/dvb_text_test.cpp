// DVB text in each character table the client reads, to UTF-8: real titles
// in each, the default table's diacritics, the control codes, and what
// cannot be read.
#include "epg/dvb_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/utf8_check.h"

namespace {

struct TextCase {
  const char* name;
  std::string bytes;
  std::string utf8;
};

// The bytes of each sample are those of its table (checked against Python's
// codecs when written).
const TextCase kCases[] = {
    {"empty", "", ""},
    {"plain_ascii", "News at Ten", "News at Ten"},
    {"default_acute_e", "Caf\xC2" "e", "Café"},
    {"default_diaeresis", "\xC8" "Uber \xC8" "alles", "Über älles"},
    {"default_caron_and_acute", "\xCF" "Cesk\xC2" "a televize", "Česká televize"},
    {"default_cedilla_ring", "Gar\xCB" "con \xCA" "Ang", "Garçon Ång"},
    {"default_sharp_s_and_stroke", "Stra\xFB" "e \xE9" "l", "Straße Øl"},
    {"default_mark_without_precomposed_letter", "\xC8" "x", "x\u0308"},
    {"default_mark_at_end", "Caf\xC2", "Caf\uFFFD"},
    {"default_mark_before_space", "\xC2 a", "\uFFFD a"},
    {"default_undefined_byte", "A\xC0" "B", "A\uFFFDB"},
    {"default_quotes_and_note", "\xAA" "Hit\xBA \xD5", "“Hit” ♪"},
    {"emphasis_dropped_line_break_kept", "Top \x86" "Gun\x87\x8A" "1986", "Top Gun\n1986"},
    {"cyrillic_8859_5", "\x01\xBD\xDE\xD2\xDE\xE1\xE2\xD8", "Новости"},
    {"greek_8859_7", "\x03\xC5\xE9\xE4\xDE\xF3\xE5\xE9\xF2", "Ειδήσεις"},
    {"greek_undefined_byte", "\x03\xAE", "\uFFFD"},
    {"hebrew_8859_8", "\x04\xF2\xE1\xF8\xE9\xFA", "עברית"},
    {"turkish_8859_9", "\x05Haberler \xF0", "Haberler ğ"},
    {"thai_8859_11", "\x07\xA2\xE8\xD2\xC7", "ข่าว"},
    {"arabic_8859_6", "\x02\xC3\xCE\xC8\xC7\xD1", "أخبار"},
    {"icelandic_8859_10", "\x06" "Fr\xE9ttir \xFE", "Fréttir þ"},
    {"lithuanian_8859_13", "\x09\xDE" "inios", "Žinios"},
    {"welsh_8859_14", "\x0A" "Newyddion \xF0", "Newyddion ŵ"},
    {"maltese_8859_3_by_number", std::string("\x10\x00\x03" "A\xB1" "barijiet", 13), "Aħbarijiet"},
    {"latvian_8859_4_by_number", std::string("\x10\x00\x04" "Zi\xF1" "as", 8), "Ziņas"},
    {"euro_8859_15", "\x0B" "5 \xA4", "5 €"},
    {"polish_8859_2_by_number", std::string("\x10\x00\x02Wiadomo\xB6" "ci", 13), "Wiadomości"},
    {"latin1_by_number", std::string("\x10\x00\x01" "Caf\xE9", 7), "Café"},
    {"control_codes_in_8859", "\x01\xBD\x8A\xDE", "Н\nо"},
    {"ucs2_japanese", std::string("\x11\x65\xE5\x67\x2C", 5), "日本"},
    {"ucs2_line_break", std::string("\x11\x00" "A\xE0\x8A\x00" "B", 7), "A\nB"},
    {"ucs2_odd_byte", std::string("\x11\x00" "A\x00", 4), "A\uFFFD"},
    {"ucs2_surrogate", std::string("\x11\xD8\x00", 3), "\uFFFD"},
    {"utf8_title", "\x15Ünïcödé ✓", "Ünïcödé ✓"},
    {"utf8_cut_sequence", "\x15\xC3(", "\uFFFD("},
    {"utf8_overlong", "\x15\xC0\xAF", "\uFFFD\uFFFD"},
    {"utf8_surrogate", "\x15\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
    {"utf8_cut_at_end", "\x15" "ab\xE2\x9C", "ab\uFFFD\uFFFD"},
    {"utf8_c1_line_break", "\x15" "a\xC2\x8A" "b", "a\nb"},
    {"never_published_8859_12", "\x08\xA0", "\uFFFD"},
    {"selector_cut_short", std::string("\x10\x00", 2), "\uFFFD"},
    {"selector_names_8859_12", std::string("\x10\x00\x0C" "a", 4), "\uFFFD"},
    {"korean_table_unread", "\x12\xB0\xA1", "\uFFFD"},
    {"reserved_selector", "\x0C" "abc", "\uFFFD"},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class DvbTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(DvbTextTest, DecodesToUtf8) {
  const TextCase& c = GetParam();
  // On the heap at its exact size, so that a read past the end shows under
  // the sanitizer build.
  const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  EXPECT_EQ(ondrix::decodeDvbText(bytes), c.utf8);
}

std::string caseName(const testing::TestParamInfo<TextCase>& info) { return testsupport::caseNameOf(info.param.name); }
INSTANTIATE_TEST_SUITE_P(Tables, DvbTextTest, testing::ValuesIn(kCases), caseName);


// Every prefix of every sample, each one cut where a string in a
// descriptor may be cut: well-formed UTF-8, and no read past its end.
TEST(DvbText, EveryPrefixDecodesToWellFormedUtf8) {
  for (const TextCase& c : kCases) {
    for (std::size_t n = 0; n <= c.bytes.size(); ++n) {
      const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_TRUE(testsupport::wellFormedUtf8(ondrix::decodeDvbText(bytes))) << c.name << " cut to " << n;
    }
  }
}

// Every byte value in every table selector gives well-formed UTF-8.
TEST(DvbText, EveryByteOfEveryTableIsWellFormed) {
  std::vector<std::string> selectors = {""};
  for (int s = 0x01; s <= 0x0B; ++s) selectors.push_back(std::string(1, static_cast<char>(s)));
  for (int n = 0; n <= 16; ++n) selectors.push_back(std::string("\x10\x00", 2) + static_cast<char>(n));
  for (const std::string& selector : selectors) {
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
      const std::string input = selector + static_cast<char>(byte) + "a";
      const std::vector<std::uint8_t> bytes(input.begin(), input.end());
      EXPECT_TRUE(testsupport::wellFormedUtf8(ondrix::decodeDvbText(bytes))) << "selector size " << selector.size() << " byte " << byte;
    }
  }
}

}  // namespace
