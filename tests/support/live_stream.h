// A live MPEG-TS stream over HTTP on 127.0.0.1, served the way a camera or a
// tuner relay serves one: no length, sent at its own bitrate and only a moment
// ahead, so a player never holds more than a second or two of it. It can be
// stopped (every connection is cut) and started again on the same port, and
// it notes the time of every request. Runs in threads of its own.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "support/loopback_socket.h"

namespace testsupport {

class LiveStream {
 public:
  // `mediaPath` is an MPEG-TS file of `seconds` length, sent once per request.
  LiveStream(std::string mediaPath, double seconds);
  ~LiveStream();
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  // Listens on its port, the same in every run.
  bool start();
  void stop();

  int port() const { return port_.port(); }
  std::string url() const;  // http://127.0.0.1:PORT/live.ts
  // monotonicSeconds() of each request, in order.
  std::vector<double> requestTimes() const;
  // Bytes of media sent so far, over every connection.
  std::size_t sentBytes() const { return sentBytes_.load(); }
  // Lets `bytes` more of the media out (whole packets, counted from what was
  // let out so far, a send under way included), then holds the rest back
  // until release(), and returns where the hold began: what a player can do
  // with just that much more of the stream, judged by its own events and not
  // by how fast it ran. After release the stream catches up with its clock.
  std::size_t holdAfter(std::size_t bytes);
  void release();

 private:
  void acceptLoop();
  void serve(ondrix::net::NativeSocket fd);

  std::string media_;
  double bytesPerSecond_ = 0;
  HeldPort port_;  // refuses while stopped, and nobody else can take it
  bool listening_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> sentBytes_{0};
  static constexpr std::size_t kNoHold = static_cast<std::size_t>(-1);
  std::mutex holdMutex_;
  std::size_t holdAt_ = kNoHold;  // in bytes let out
  std::size_t sending_ = 0;       // let out, not yet in sentBytes_
  mutable std::mutex mutex_;
  std::vector<double> requestTimes_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
  std::thread acceptor_;
};

}  // namespace testsupport
