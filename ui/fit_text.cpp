#include "ui/fit_text.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace ondrix {

namespace {

// The code point at `at` and its length in bytes; a stray byte counts as one.
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead < 0x80 || lead < 0xC0 || at + length > text.size()) {
    length = 1;
    return lead;
  }
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      length = 1;
      return lead;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return c;
}

// Marks drawn on the character before them: a cut before one would leave
// them alone or drop them from their consonant.
bool isCombiningMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) ||                      // combining diacritics
         c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) ||     // Thai vowels above and below
         (c >= 0x0E47 && c <= 0x0E4E) ||                    // Thai tone and other marks
         (c >= 0x200B && c <= 0x200D) || c == 0xFE0F;       // joiners, emoji presentation
}

bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanksAtEnd(std::string_view text) {
  while (!text.empty() && isBlank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string fitWithEllipsis(std::string_view text, float maxWidth, const TextWidth& width,
                            std::string_view ellipsis) {
  if (width(text) <= maxWidth) return std::string(text);
  // Where a cut may fall, in order: after each character with its marks.
  std::vector<std::size_t> cuts;
  std::vector<bool> afterWord;  // the character after the cut is a blank
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const char32_t c = codePointAt(text, at, length);
    if (at > 0 && !isCombiningMark(c)) {
      cuts.push_back(at);
      afterWord.push_back(isBlank(c));
    }
    at += length;
  }
  const float room = maxWidth - width(ellipsis);
  const auto fits = [&](std::size_t cut) { return width(trimBlanksAtEnd(text.substr(0, cut))) <= room; };
  // Longer starts are never narrower: the last cut that fits, by halving.
  std::size_t low = 0;
  std::size_t high = cuts.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (fits(cuts[mid]))
      low = mid + 1;
    else
      high = mid;
  }
  if (low == 0) return std::string(ellipsis);
  const std::size_t best = low - 1;
  std::size_t cut = cuts[best];
  for (std::size_t i = best + 1; i-- > 0;) {
    if (!afterWord[i]) continue;
    if (2.0f * width(text.substr(0, cuts[i])) >= width(text.substr(0, cut))) cut = cuts[i];
    break;
  }
  std::string fitted(trimBlanksAtEnd(text.substr(0, cut)));
  fitted += ellipsis;
  return fitted;
}

std::string fitWithEllipsis(std::string_view text, float maxWidth, ImFont* font, float size) {
  char ellipsis[5] = {};
  ImTextCharToUtf8(ellipsis, font->EllipsisChar);
  const TextWidth measure = [font, size](std::string_view piece) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, piece.data(), piece.data() + piece.size()).x;
  };
  return fitWithEllipsis(text, maxWidth, measure, ellipsis);
}

}  // namespace ondrix
