#include "support/told_port.h"

#include "support/client_window.h"
#include "support/loopback_socket.h"

namespace testsupport {

namespace {

// A port taken between the look and the server's bind is rare; five in a row
// would be something else.
constexpr int kLaunches = 5;
constexpr double kExitSeconds = 10;

}  // namespace

bool startOnToldPort(Process& server, const std::function<bool(int port)>& launch,
                     const std::function<bool()>& portTaken, double seconds, int& port) {
  for (int attempt = 0; attempt < kLaunches; ++attempt) {
    port = unusedLoopbackPort();
    if (port == 0 || !launch(port)) return false;
    // Listening on the port is not enough: another test's server may be
    // the one that does.
    waitUntil([&] { return !server.running() || listensOn(server.pid(), port); }, seconds);
    if (server.running()) return listensOn(server.pid(), port);
    server.wait(kExitSeconds);
    if (!portTaken()) return false;
  }
  return false;
}

}  // namespace testsupport
