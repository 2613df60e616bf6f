/*
 * Serves one media file to any number of clients at the pace of its bitrate. An acceptor thread
 * gives each connection a thread running serve, which reads the request and then sends whole
 * packets as its own clock makes them due. The two mutexes split the shared state: mutex_ covers
 * connections and request times, holdMutex_ the hold and the bytes under way. The hold counts
 * bytes over all connections together.
 */
#include "support/live_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "support/loopback_socket.h"
#include "support/process.h"

namespace testsupport {

namespace {

constexpr std::chrono::milliseconds kPollSlice{20};
constexpr double kLeadSeconds = 1.0;  // how far ahead of real time the stream runs
constexpr std::size_t kPacket = 188;  // MPEG-TS packet size: chunks end on packet borders
constexpr const char* kHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: video/MP2T\r\nConnection: close\r\n\r\n";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

LiveStream::LiveStream(std::string mediaPath, double seconds) : media_(readFile(mediaPath)) {
  // A file of 1,880,000 bytes lasting 10 seconds goes out at 188,000 bytes a second.
  bytesPerSecond_ = static_cast<double>(media_.size()) / seconds;
}

LiveStream::~LiveStream() { stop(); }

std::string LiveStream::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/live.ts"; }

std::size_t LiveStream::holdAfter(std::size_t bytes) {
  std::lock_guard lock(holdMutex_);
  const std::size_t letOut = sentBytes_.load() + sending_;
  // With 1880 bytes sent, 188 under way and 500 asked for, two packets fit: the hold is at 2068 +
  // 376 = 2444, and 2068 is returned.
  holdAt_ = letOut + bytes / kPacket * kPacket;
  return letOut;
}

void LiveStream::release() {
  std::lock_guard lock(holdMutex_);
  holdAt_ = kNoHold;
}

std::vector<double> LiveStream::requestTimes() const {
  std::lock_guard lock(mutex_);
  return requestTimes_;
}

bool LiveStream::start() {
  stop();
  // A child started meanwhile (the client, the channel server) must not keep
  // the port open while this server is meant to be down: the held socket is
  // close-on-exec.
  if (!port_.valid() || !port_.listen()) return false;
  listening_ = true;
  stopping_ = false;
  acceptor_ = std::thread(&LiveStream::acceptLoop, this);
  return true;
}

void LiveStream::stop() {
  if (!listening_) return;
  listening_ = false;
  stopping_ = true;
  // The acceptor is what adds to servers_, so once it has ended the list can be walked without the
  // lock.
  acceptor_.join();
  port_.unlisten();
  {
    // Cut every open stream the way a server that goes away does.
    std::lock_guard lock(mutex_);
    // Shutdown wakes a blocked send but leaves the descriptor open, since closing it belongs to
    // the serving thread.
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined with mutex_ free, because serve takes it on its way out and would otherwise deadlock
  // with this join.
  for (std::thread& server : servers_) server.join();
  servers_.clear();
  connections_.clear();
}

void LiveStream::acceptLoop() {
  while (!stopping_) {
    if (!readable(port_.socket(), kPollSlice)) continue;
    ondrix::net::Socket accepted = acceptConnection(port_.socket());
    if (!accepted.valid()) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(accepted.get());
    // Ownership of the descriptor passes to serve; connections_ keeps just the number, for stop to
    // cut.
    servers_.emplace_back(&LiveStream::serve, this, accepted.release());
  }
}

void LiveStream::serve(ondrix::net::NativeSocket fd) {
  ondrix::net::Socket connection(fd);
  std::string request;
  char buffer[4096];
  while (!stopping_ && request.find("\r\n\r\n") == std::string::npos) {
    if (!readable(connection, kPollSlice)) continue;
    const std::ptrdiff_t got = ondrix::net::receiveOnce(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (!stopping_ && request.find("\r\n\r\n") != std::string::npos) {
    {
      std::lock_guard lock(mutex_);
      requestTimes_.push_back(monotonicSeconds());
    }
    const double started = monotonicSeconds();
    std::size_t sent = 0;
    bool open = sendAll(connection, kHeader);
    while (open && !stopping_ && sent < media_.size()) {
      // The lead makes one second of media due immediately, a start-up buffer for the player.
      const double due = (monotonicSeconds() - started + kLeadSeconds) * bytesPerSecond_;
      std::size_t until = std::min(media_.size(), static_cast<std::size_t>(due) / kPacket * kPacket);
      {
        std::lock_guard lock(holdMutex_);
        if (holdAt_ != kNoHold) {
          const std::size_t letOut = sentBytes_.load() + sending_;
          // The hold is a total but sent is this connection's own, so the remaining allowance is
          // added to it: hold 2444, let out 2068 and sent 940 allow up to 1316.
          until = std::min(until, sent + (holdAt_ > letOut ? holdAt_ - letOut : 0));
        }
        // Reserved under the lock before sending, so a holdAfter during the send counts these
        // bytes and another connection cannot use the same allowance.
        if (until > sent) sending_ += until - sent;
      }
      if (until > sent) {
        open = sendAll(connection, std::string_view(media_).substr(sent, until - sent));
        std::lock_guard lock(holdMutex_);
        // Moving the bytes between the two counters under one lock keeps their sum steady for
        // holdAfter.
        sending_ -= until - sent;
        if (open) sentBytes_ += until - sent;
        sent = until;
      }
      std::this_thread::sleep_for(kPollSlice);
    }
  }
  // Closing and erasing under one lock keeps stop from shutting down a number the system has
  // already reused.
  std::lock_guard lock(mutex_);
  connection.close();
  std::erase(connections_, fd);
}

}  // namespace testsupport
