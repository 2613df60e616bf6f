// The command line and the server address. The input is split at zero bytes
// into arguments; the server address rules then run on what --server left
// and on the whole input taken as one address. A valid address always has a
// host without a slash and a port from 1 to 65535; a host in brackets holds
// something between them and nothing after the closing one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkAddress(std::string_view url) {
  const ServerAddress address = parseServerAddress(url);
  if (!address.valid) return;
  require(!address.host.empty());
  require(address.port >= 1 && address.port <= 65535);
  if (address.host.front() == '[') {
    require(address.host.size() > 2);
    require(address.host.find(']') == address.host.size() - 1);
  }
  require(address.host.find('/') == std::string::npos);
  require(url.find(address.host) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> args{"ondrix-client"};
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  const CommandLine commandLine = parseCommandLine(static_cast<int>(args.size()), argv.data());
  if (!commandLine.screenshotPath.empty()) {
    bool given = false;
    for (const std::string& arg : args) given = given || arg == commandLine.screenshotPath;
    require(given);
  }
  checkAddress(commandLine.serverUrl);
  checkAddress(input);
  return 0;
}
