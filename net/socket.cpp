// POSIX sockets, or Winsock under _WIN32: the only file that knows which.
#include "net/socket.h"

#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace ondrix::net {

namespace {

// Runs a clean-up when the scope ends, whichever way it is left.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

void closeNative(NativeSocket handle) noexcept {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(handle));
#else
  ::close(handle);
#endif
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.release();
  }
  return *this;
}

NativeSocket Socket::release() noexcept { return std::exchange(handle_, kNoSocket); }

void Socket::close() noexcept {
  if (valid()) closeNative(release());
}

void startSockets() {
#ifdef _WIN32
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

int lastSocketError() {
#ifdef _WIN32
  return ::WSAGetLastError();
#else
  return errno;
#endif
}

bool lastCallInterrupted() {
#ifdef _WIN32
  return ::WSAGetLastError() == WSAEINTR;
#else
  return errno == EINTR;
#endif
}

Socket connectTcp(const std::string& host, const std::string& portText, ConnectOutcome& outcome) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), portText.c_str(), &hints, &list) != 0 || list == nullptr) {
    outcome = ConnectOutcome::unresolved;
    return Socket{};
  }
  ScopeExit freeList([list] { ::freeaddrinfo(list); });

  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    Socket socket(static_cast<NativeSocket>(
        ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol)));
    if (!socket.valid()) continue;
#ifdef _WIN32
    const int length = static_cast<int>(entry->ai_addrlen);
#else
    const socklen_t length = entry->ai_addrlen;
#endif
    if (::connect(socket.get(), entry->ai_addr, length) == 0) {
      outcome = ConnectOutcome::connected;
      return socket;
    }
  }
  outcome = ConnectOutcome::unreachable;
  return Socket{};
}

void setReceiveTimeout(Socket& socket, int milliseconds) {
  if (milliseconds < 1) milliseconds = 1;
#ifdef _WIN32
  DWORD value = static_cast<DWORD>(milliseconds);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
               sizeof value);
#else
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
#endif
}

std::ptrdiff_t sendOnce(Socket& socket, std::string_view bytes) {
#ifdef _WIN32
  return ::send(socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0);
#else
  return ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
}

std::ptrdiff_t receiveOnce(Socket& socket, char* buffer, std::size_t size) {
#ifdef _WIN32
  return ::recv(socket.get(), buffer, static_cast<int>(size), 0);
#else
  return ::recv(socket.get(), buffer, size, 0);
#endif
}

}  // namespace ondrix::net
