// Text of DVB service information (names, titles, descriptions) as UTF-8.
// The first bytes pick the character table: none (a byte of 0x20 or more
// first) for the default Latin table, which is ISO 6937's with its
// non-spacing diacritics put before the letter they sit on; 0x01 to 0x0B
// for ISO 8859-5 to -15; 0x10 0x00 N for ISO 8859-N; 0x11 for UCS-2 (big
// endian); 0x15 for UTF-8. Of the control codes, the emphasis marks are
// dropped and the line break becomes "\n". What cannot be read (an unknown
// table, a byte a table leaves undefined, broken UTF-8 or UCS-2, a cut
// selector) becomes U+FFFD; nothing past the bytes given is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ondrix {

std::string decodeDvbText(std::span<const std::uint8_t> bytes);

}  // namespace ondrix
