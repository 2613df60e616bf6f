/*
 * Runs the same parse and online filter as the windowed fetch, but on a local list, and turns the
 * outcome into an exit status.
 */
#include "app/check.h"

#include <vector>

#include "net/channels.h"
#include "net/http.h"
#include "net/switch.h"

namespace {

constexpr int kStatusOnline = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusNoneOnline = 2;

}  // namespace

int runCheck(const Http& server, std::FILE* out) {
  std::string body;
  std::string error;
  if (!server.request("GET", kChannelListPath, body, &error)) {
    std::fprintf(out, "connection failed: %s\n", error.c_str());
    return kStatusFailed;
  }
  std::vector<ClientChannel> channels;
  parseChannels(body, channels);
  keepOnlineOnly(channels);
  for (const ClientChannel& channel : channels) {
    std::fprintf(out, "%3d  [NET] %s\n", channel.number, channel.name.c_str());
  }
  // The summary is printed for an empty list too, so status 2 still comes with a "0 online
  // channels" line.
  std::fprintf(out, "%zu online channels from %s:%d\n", channels.size(), server.host.c_str(), server.port);
  return channels.empty() ? kStatusNoneOnline : kStatusOnline;
}
