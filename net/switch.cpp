/*
 * Formats switch request paths and checks answer prefixes.
 */
#include "net/switch.h"

std::string switchPath(int number) { return "/play?index=" + std::to_string(number); }

// An empty or one-byte body gives false; substr from 0 never throws.
bool switchAccepted(std::string_view body) { return body.substr(0, 2) == "ok"; }
