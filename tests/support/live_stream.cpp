#include "support/live_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "support/process.h"

namespace testsupport {

namespace {

constexpr int kPollSliceMs = 20;
constexpr double kLeadSeconds = 1.0;  // how far ahead of real time the stream runs
constexpr std::size_t kPacket = 188;  // MPEG-TS packet size: chunks end on packet borders
constexpr const char* kHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: video/MP2T\r\nConnection: close\r\n\r\n";

bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, kPollSliceMs) > 0;
}

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

LiveStream::LiveStream(std::string mediaPath, double seconds) : media_(readFile(mediaPath)) {
  bytesPerSecond_ = static_cast<double>(media_.size()) / seconds;
}

LiveStream::~LiveStream() { stop(); }

std::string LiveStream::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/live.ts"; }

std::vector<double> LiveStream::requestTimes() const {
  std::lock_guard lock(mutex_);
  return requestTimes_;
}

bool LiveStream::start() {
  stop();
  // Close-on-exec: a child started meanwhile (the client, the channel server)
  // must not keep the port open while this server is meant to be down.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // the same port again at once
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  stopping_ = false;
  acceptor_ = std::thread(&LiveStream::acceptLoop, this);
  return true;
}

void LiveStream::stop() {
  if (listener_ < 0) return;
  stopping_ = true;
  acceptor_.join();
  ::close(listener_);
  listener_ = -1;
  {
    // Cut every open stream the way a server that goes away does.
    std::lock_guard lock(mutex_);
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& server : servers_) server.join();
  servers_.clear();
  connections_.clear();
}

void LiveStream::acceptLoop() {
  while (!stopping_) {
    if (!readable(listener_)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    servers_.emplace_back(&LiveStream::serve, this, fd);
  }
}

void LiveStream::serve(int fd) {
  std::string request;
  char buffer[4096];
  while (!stopping_ && request.find("\r\n\r\n") == std::string::npos) {
    if (!readable(fd)) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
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
    bool open = sendAll(fd, kHeader, std::char_traits<char>::length(kHeader));
    while (open && !stopping_ && sent < media_.size()) {
      const double due = (monotonicSeconds() - started + kLeadSeconds) * bytesPerSecond_;
      std::size_t until = std::min(media_.size(), static_cast<std::size_t>(due) / kPacket * kPacket);
      if (until > sent) {
        open = sendAll(fd, media_.data() + sent, until - sent);
        sent = until;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
    }
  }
  std::lock_guard lock(mutex_);
  ::close(fd);
  std::erase(connections_, fd);
}

}  // namespace testsupport
