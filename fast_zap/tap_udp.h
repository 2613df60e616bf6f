// The udp:// stream addresses a tap can join, as pure logic: an IPv4
// multicast group and port, as FFmpeg (and so the player) takes them.
#pragma once

#include <string>
#include <string_view>

namespace ondrix {

// udp://GROUP:PORT or udp://@GROUP:PORT, GROUP from 224.0.0.0 to
// 239.255.255.255, with "localaddr=ADDRESS" in the query naming the
// interface to join on; the query's other options are the player's own.
// Invalid for a unicast address (its port has one receiver: the player's
// own would lose its datagrams to the tap) and for a source-specific one
// ("sources=", "block="), which a plain join would not honour.
struct UdpTapUrl {
  std::string group;
  std::string port;
  std::string interfaceAddress;  // empty: the system's choice
  bool valid = false;
};
UdpTapUrl parseUdpTapUrl(std::string_view address);

}  // namespace ondrix
