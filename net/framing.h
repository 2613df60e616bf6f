// Chunked transfer coding of an HTTP/1.1 answer, read from the bytes alone:
// whether a header block declares it, and the decoder of a body that has
// arrived. The receive loop never looks at either: it reads until the server
// closes or falls silent, and the body is decoded afterwards. Pure functions
// over bytes; nothing here reads past the input it is given.
#pragma once

#include <string>
#include <string_view>

namespace ondrix::net {

// True when a header block (status line and header lines, without the blank
// line that ends it) names chunked as the last transfer coding. Header names
// and the "chunked" token are matched without regard to case; another coding
// last, or chunked with a parameter, is not chunked.
bool declaresChunked(std::string_view headerBlock);

// The data of a whole chunked body, extensions and trailer dropped; bytes
// after the blank line that ends the trailer are not the body's. False,
// decoded untouched, when the body is malformed (a size that is not
// hexadecimal or does not fit in 64 bits, anything but an extension after it,
// a line or chunk data not ended by CRLF) or ends before its zero-size chunk
// and the blank line after the trailer.
bool decodeChunked(std::string_view body, std::string& decoded);

}  // namespace ondrix::net
