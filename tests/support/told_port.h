// Servers that must be told their TCP port, in a configuration file or on the
// command line, and cannot be handed a socket to listen on (nginx, Icecast):
// started on a port found free, and started again on another when a test
// running beside this one took that port first.
#pragma once

#include <functional>

#include "support/process.h"

namespace testsupport {

// `launch(port)` writes the server's configuration for `port` and starts
// `server`, a port found free a moment before. When another process took the
// port in between, the server cannot listen and ends, and `portTaken()` finds
// its own words for that (in its log); then it is launched again on another
// port, a few times at most. True, with `port` set, once the server's own
// process listens on the port, within `seconds` of each launch; false when a
// launch fails, the server ends for another reason, or never listens.
bool startOnToldPort(Process& server, const std::function<bool(int port)>& launch,
                     const std::function<bool()>& portTaken, double seconds, int& port);

}  // namespace testsupport
