// A TCP server on 127.0.0.1 (port chosen by the system) that runs in its own
// thread and hands every accepted connection, one after the other, to a
// handler written by the test: it sends exactly the bytes of one case, pauses,
// streams or keeps the connection open. It records each request it read.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/socket.h"
#include "support/loopback_socket.h"

namespace testsupport {

class LoopbackServer;

// One accepted connection, as seen from the handler.
class LoopbackConnection {
 public:
  LoopbackConnection(ondrix::net::Socket socket, LoopbackServer& server)
      : socket_(std::move(socket)), server_(server) {}
  // Reads until the end of a header block or until the client stops sending,
  // records what arrived and returns it.
  std::string readRequest();
  // One blocking write of all bytes; false once the client has gone.
  bool send(std::string_view bytes);
  // Waits until the client closes its end, the server stops, or limit passes.
  // True only in the first case.
  bool waitForClientClose(std::chrono::milliseconds limit);
  // Waits until the client has read every byte sent to it so far (its
  // socket's receive queue, as /proc/net/tcp or tcp6 shows it, is empty) or
  // has closed its socket (this end sees the close); false when neither
  // happens within the limit, also when the client's socket cannot be found.
  // Bytes sent after that come to the client in a read of their own.
  bool waitUntilClientHasRead(std::chrono::milliseconds limit);
  // True once the server's owner is shutting it down.
  bool stopping() const;

 private:
  ondrix::net::Socket socket_;
  LoopbackServer& server_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(LoopbackConnection&)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();  // stops accepting, ends a running handler, joins
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> requests() const;
  bool stopping() const { return stop_.load(); }

 private:
  friend class LoopbackConnection;
  void serve();
  void record(std::string request);

  Handler handler_;
  ondrix::net::Socket listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
