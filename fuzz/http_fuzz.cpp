// What a server sends back, fed through the socket layer over a socket pair:
// the receive loop (with a size bound taken from the first input byte), the
// split into header block and body, and the channel list read from the body
// as check mode and the channel fetch read it. The bytes received must be
// exactly the bytes sent, cut at the bound, and the body exactly what follows
// the first header terminator.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/channels.h"
#include "net/response.h"
#include "net/socket.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// First byte below 128: the normal bounds. Otherwise a bound of 16 to 2048
// bytes, so that cutting a response short is explored too.
ondrix::net::ReceiveLimits limitsFor(std::uint8_t control) {
  ondrix::net::ReceiveLimits limits;
  limits.silence = std::chrono::milliseconds(2000);
  if (control >= 128) limits.maxBytes = std::size_t{control - 127u} * 16;
  return limits;
}

// Writes everything, then closes: the peer of a server that answers and hangs
// up. A thread of its own, since a large answer fills the pair's buffer.
void serve(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ondrix::net::ReceiveLimits limits = limitsFor(data[0]);
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);

  int fds[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  ondrix::net::Socket client(fds[0]);
  ondrix::net::setReceiveTimeout(client, static_cast<int>(limits.silence.count()));
  std::thread server(serve, fds[1], sent);
  const std::string response = ondrix::net::receiveResponse(client, limits);
  client.close();
  server.join();
  require(response == sent.substr(0, limits.maxBytes));

  std::string body = "left from before";
  const bool complete = ondrix::net::splitResponse(response, body);
  const std::size_t end = response.find("\r\n\r\n");
  require(complete == (end != std::string::npos));
  if (!complete) {
    require(body == "left from before");
    return 0;
  }
  require(body == response.substr(end + 4));

  std::vector<ClientChannel> channels;
  parseChannels(body, channels);
  keepOnlineOnly(channels);
  for (const ClientChannel& channel : channels) require(isOnline(channel));
  return 0;
}
