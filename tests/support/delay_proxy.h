// A TCP proxy on 127.0.0.1 that delays every byte in each direction by half a
// round trip, as a link to a server a few hops away does; connections also
// pay one round trip for the handshake before the first request byte moves
// on. Loopback only; no loss, no rate limit. Runs in threads of its own: one
// accepting, two per connection (one per direction).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/socket.h"

namespace testsupport {

class DelayProxy {
 public:
  DelayProxy(int targetPort, std::chrono::milliseconds roundTrip);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  // Listens on a free loopback port; false when it cannot.
  bool start();
  // Cuts every connection and ends the threads.
  void stop();
  // Cuts the connections open now, as a link that dropped them; new ones are
  // still accepted.
  void cut();
  // While held, nothing moves from the server to the clients: their
  // connections stay open and silent, as over a link that stalled. Bytes
  // that arrive meanwhile wait and go on once released.
  void hold(bool on) { holding_ = on; }

  // Bytes handed on from the server to the clients so far, over every
  // connection: what the link carried towards them.
  std::uint64_t bytesToClients() const { return toClients_.load(); }

  int port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:PORT

 private:
  struct Link;
  void acceptLoop();
  void reap(bool all);

  int targetPort_;
  std::chrono::milliseconds roundTrip_;
  int port_ = 0;
  ondrix::net::Socket listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> holding_{false};
  std::atomic<std::uint64_t> toClients_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Link>> links_;
};

}  // namespace testsupport
