/*
 * Loops a file as paced UDP datagrams to a multicast group over the loopback interface, and tells
 * beforehand whether such traffic works on this machine. start() picks the port and opens the
 * socket, then a thread in run() owns that socket, does the sending and publishes its progress in
 * sent_. The destructor raises stop_ and joins the thread. url() contains the port, so it is of
 * use only after start().
 */
#include "support/multicast_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "support/loopback_socket.h"

namespace testsupport {

namespace {

constexpr std::size_t kDatagramBytes = 7 * 188;

// A sending socket whose multicast goes out through, and back in on, lo.
int senderSocket() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return -1;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned char loop = 1;
  const unsigned char ttl = 1;
  if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0 ||
      ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
      ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

sockaddr_in groupAddress(const std::string& group, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, group.c_str(), &to.sin_addr);
  return to;
}

}  // namespace

std::string multicastUnavailableReason() {
  const std::string group = "239.255.254.1";
  const int port = unusedLoopbackPort(Transport::udp);
  const int member = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int sender = senderSocket();
  std::string reason;
  // The member binds to the group address itself, so it takes in only what is sent to that group
  // and port. It has to join before the probe goes out, or the probe would be lost.
  sockaddr_in local = groupAddress(group, port);
  ip_mreq membership{};
  membership.imr_multiaddr = local.sin_addr;
  membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  if (member < 0 || sender < 0) {
    reason = "no UDP socket";
  } else if (::bind(member, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
             ::setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
    reason = "cannot join a multicast group on 127.0.0.1";
  } else {
    const char probe[] = "probe";
    sockaddr_in to = groupAddress(group, port);
    pollfd entry{member, POLLIN, 0};
    if (::sendto(sender, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
      reason = "cannot send to a multicast group through 127.0.0.1";
    else if (::poll(&entry, 1, 5000) != 1)
      reason = "multicast sent through 127.0.0.1 does not come back";
  }
  if (member >= 0) ::close(member);
  if (sender >= 0) ::close(sender);
  return reason;
}

MulticastSender::MulticastSender(std::string group, std::string file, std::uint64_t bytesPerSecond)
    : group_(std::move(group)), file_(std::move(file)), rate_(bytesPerSecond) {}

MulticastSender::~MulticastSender() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string MulticastSender::url() const {
  return "udp://@" + group_ + ":" + std::to_string(port_) + "?localaddr=127.0.0.1";
}

bool MulticastSender::start() {
  port_ = unusedLoopbackPort(Transport::udp);
  const int s = senderSocket();
  if (s < 0 || port_ <= 0) return false;
  thread_ = std::thread([this, s] { run(s); });
  return true;
}

void MulticastSender::run(int socket) {
  std::ifstream in(file_, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only whole datagrams are looped: a file of 3000 bytes gives 2 * 1316 = 2632, and its last 368
  // are never sent. A file that is missing or shorter than one datagram gives 0, and the loop
  // never runs.
  const std::size_t usable = bytes.size() / kDatagramBytes * kDatagramBytes;
  const sockaddr_in to = groupAddress(group_, port_);
  const auto begun = std::chrono::steady_clock::now();
  std::uint64_t at = 0;
  while (!stop_ && usable > 0) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    const auto due = static_cast<std::uint64_t>(elapsed * static_cast<double>(rate_));
    // `at` counts bytes since the start, not the place in the file, so a late wake-up is made up
    // for by sending more at once. At 500000 bytes a second, 1000 are due after 2 ms and one
    // datagram of 1316 goes out; after 4 ms 2000 are due and a second follows.
    while (at < due && !stop_) {
      const std::string_view datagram(bytes.data() + at % usable, kDatagramBytes);
      ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      at += kDatagramBytes;
      sent_ = at;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::close(socket);
}

}  // namespace testsupport
