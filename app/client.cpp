// Program entry: read the command line and the server address, then run the
// check mode or the windowed client.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/check.h"
#include "app/cli.h"
#include "app/console.h"
#include "app/windowed.h"
#include "net/socket.h"

int main(int argc, char** argv) {
  // Console: UTF-8 output until the program ends, however it ends
  const Utf8Console console;
  App app;

  // Command line
  const CommandLine commandLine = parseCommandLine(argc, argv);
  if (commandLine.helpRequested) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (!commandLine.usageError.empty()) {
    std::fprintf(stderr, "%s\n", commandLine.usageError.c_str());
    return 1;
  }
  app.options = commandLine;

  // Server address
  const ServerAddress address = parseServerAddress(commandLine.serverUrl);
  if (!address.valid) {
    std::fprintf(stderr, "invalid server URL: %s\n", commandLine.serverUrl.c_str());
    return 1;
  }
  app.server = {address.host, address.port};

  ondrix::net::startSockets();

  if (commandLine.checkMode) return runCheck(app.server, stdout);
  return runWindowed(app, commandLine.serverUrl);
}
