// Text cut to a width with an ellipsis, for names that must not run past
// their place. Pure: the caller measures, so the rule is tested with any
// measure and drawn with the overlay's font.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct ImFont;

namespace ondrix {

// The width of a piece of UTF-8 text.
using TextWidth = std::function<float(std::string_view text)>;

// `text` whole when it is at most maxWidth wide; else its longest start that,
// with `ellipsis` after it, is. The cut falls after a word when that keeps
// at least half of what a cut anywhere would, else between two characters,
// never before a combining mark (a Thai vowel or tone mark stays on its
// consonant). Blanks before the ellipsis go; the ellipsis alone when nothing
// else fits.
std::string fitWithEllipsis(std::string_view text, float maxWidth, const TextWidth& width,
                            std::string_view ellipsis);

// As above, measured with `font` at `size`, with the font's own ellipsis
// character (U+2026 from Noto Sans; the library's three dots in a font
// without one).
std::string fitWithEllipsis(std::string_view text, float maxWidth, ImFont* font, float size);

}  // namespace ondrix
