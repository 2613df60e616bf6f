// How an HTTP/1.1 answer marks the end of its body, read from the bytes alone:
// the framing its header block declares (chunked transfer coding, a
// Content-Length, or nothing: the body runs to the close), the chunk decoder,
// and the progress of a receive loop that must stop once the answer is whole.
// Pure functions over bytes; nothing here reads past the input it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrix::net {

enum class BodyFraming {
  toClose,        // no usable framing header: the body is whatever arrives
  contentLength,  // exactly `length` bytes
  chunked,        // chunked transfer coding, the last coding named
};

struct Framing {
  BodyFraming kind = BodyFraming::toClose;
  std::uint64_t length = 0;  // contentLength only
};

// The framing declared by a header block (status line and header lines,
// without the blank line that ends it). Header names and the "chunked" token
// are matched without regard to case. Transfer-Encoding outranks
// Content-Length; a Content-Length that is not one decimal number (or names
// different numbers) frames nothing, as does a Transfer-Encoding whose last
// coding is not chunked.
Framing readFraming(std::string_view headerBlock);

enum class ChunkedState { incomplete, complete, malformed };

// How far a walk over a chunked body got. Start with the default value;
// pass the result back in with more bytes to go on where it stopped.
struct ChunkedProgress {
  ChunkedState state = ChunkedState::incomplete;
  std::size_t resumeAt = 0;      // offset of the first line not yet read whole
  std::size_t searchedUpTo = 0;  // that line has no line feed before this
  bool inTrailer = false;        // the zero-size chunk has been read
  std::size_t end = 0;           // complete: bytes taken up, trailer included
};

// Walks the chunk lines and data of `body` (the bytes after the header
// block, as far as they arrived) from progress.resumeAt on. Each step looks
// only at bytes it was given, so walking a growing buffer piece by piece
// gives the same answer as walking it whole. Malformed: a size that is not
// hexadecimal or does not fit in 64 bits, anything but an extension after
// it, a line or chunk data not ended by CRLF.
ChunkedProgress walkChunked(std::string_view body, ChunkedProgress progress = {});

// The data of a whole chunked body, extensions and trailer dropped. False,
// decoded untouched, when the body is malformed or ends before its
// zero-size chunk and the blank line after the trailer.
bool decodeChunked(std::string_view body, std::string& decoded);

// The receive loop's view of an answer as it grows: where its header block
// ends, the framing, and whether the whole answer is in. Pure: pass the
// previous value back in with the grown bytes.
struct ResponseProgress {
  bool headerSeen = false;
  std::size_t searchedUpTo = 0;  // the header terminator is not before this
  std::size_t bodyStart = 0;
  Framing framing;
  ChunkedProgress chunks;
  // Nothing more is worth waiting for: the declared body is all in, or its
  // chunking is already broken.
  bool finished = false;
};

ResponseProgress trackResponse(std::string_view response, ResponseProgress progress = {});

}  // namespace ondrix::net
