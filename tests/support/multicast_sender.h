// A multicast TS sender on the loopback interface, as an IPTV head end sends
// a channel: a file looped for ever in datagrams of seven packets to an IPv4
// group, paced at a rate of bytes a second, from a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

// Why multicast on loopback cannot be used here ("" when it can): a
// datagram sent to a group through 127.0.0.1 must come back to a member.
std::string multicastUnavailableReason();

class MulticastSender {
 public:
  // `group` e.g. "239.255.1.2"; the port is one free on loopback.
  MulticastSender(std::string group, std::string file, std::uint64_t bytesPerSecond);
  ~MulticastSender();  // stops sending
  MulticastSender(const MulticastSender&) = delete;
  MulticastSender& operator=(const MulticastSender&) = delete;

  bool start();
  int port() const { return port_; }
  // udp://@GROUP:PORT?localaddr=127.0.0.1, as a channel list would give it.
  std::string url() const;
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void run(int socket);

  std::string group_;
  std::string file_;
  std::uint64_t rate_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace testsupport
