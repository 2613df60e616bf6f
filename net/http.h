// Minimal blocking HTTP/1.1 client for the channel server.
// Every request opens its own connection and sends "Connection: close". It
// reads until the answer is whole by its declared framing (chunked transfer
// coding or Content-Length), else until the server closes or falls silent for
// 5 s (bounded in total size and time), and returns the body: chunks decoded,
// malformed chunking an invalid response. The status code is not interpreted.
// Main thread only; holds no state between calls.
#pragma once

#include <string>

struct Http {
  std::string host;
  int port = 8090;

  // True when a response with a complete header block arrived. body is cleared
  // on entry and empty on failure; *error is replaced on failure only.
  bool request(const std::string& method, const std::string& path, std::string& body,
               std::string* error) const;
};
