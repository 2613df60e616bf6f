// Minimal blocking HTTP/1.1 client for the channel server.
// Every request opens its own connection and sends "Connection: close". It
// reads until the server closes or falls silent for 5 s (bounded in total
// size and time) and returns everything after the header block as the body;
// a chunked body is decoded, malformed chunking is an invalid response. The
// status code and Content-Length are not interpreted.
// Main thread only; holds no state between calls.
#pragma once

#include <string>

// Where the channel server is when nothing else is said: this machine.
inline constexpr const char* kDefaultServerHost = "127.0.0.1";
inline constexpr int kDefaultServerPort = 8090;

struct Http {
  std::string host;
  int port = kDefaultServerPort;

  // True when a response with a complete header block arrived. body is cleared
  // on entry and empty on failure; *error is replaced on failure only.
  bool request(const std::string& method, const std::string& path, std::string& body,
               std::string* error) const;
};
