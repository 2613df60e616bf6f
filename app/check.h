// Check mode: fetch the channel list once, print the online channels and a
// summary, no window. Everything goes to out (standard output in the client).
#pragma once

#include <cstdio>

struct Http;

// Returns the exit status: 0 with online channels, 2 without any, 1 when the
// list could not be fetched ("connection failed: ..." printed).
int runCheck(const Http& server, std::FILE* out);
