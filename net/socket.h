// The few socket calls the HTTP client makes, behind one small layer so that
// the Windows build differs in socket.cpp alone: Winsock under _WIN32, POSIX
// sockets elsewhere. Blocking calls only; no state besides the handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrix::net {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};  // INVALID_SOCKET
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// Owns one socket: move-only, kNoSocket when empty, closed on destruction.
class Socket {
 public:
  Socket() noexcept = default;
  explicit Socket(NativeSocket handle) noexcept : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() noexcept { close(); }

  NativeSocket get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kNoSocket; }
  NativeSocket release() noexcept;
  // Closes the socket now; the handle becomes empty.
  void close() noexcept;

 private:
  NativeSocket handle_ = kNoSocket;
};

// Whatever the platform needs before the first socket call (WSAStartup 2.2 on
// Windows, nothing elsewhere). The result is not examined by anyone.
void startSockets();

// The platform's code for the last failed socket call (errno, or
// WSAGetLastError on Windows).
int lastSocketError();

// True when the last failed call was cut short by a signal handler: nothing
// went wrong with the connection, and the call is worth making again.
bool lastCallInterrupted();

enum class ConnectOutcome { connected, unresolved, unreachable };

// Resolves host and port (any family, stream sockets) and connects to the
// first address that accepts, trying them in the order returned. The connect
// is blocking with the platform's own time-out.
Socket connectTcp(const std::string& host, const std::string& portText, ConnectOutcome& outcome);

// Sets the receive time-out; milliseconds below 1 count as 1. Best effort.
void setReceiveTimeout(Socket& socket, int milliseconds);

// One send call; a write to a peer that already closed returns an error
// instead of raising SIGPIPE. Negative on failure, else the count sent.
std::ptrdiff_t sendOnce(Socket& socket, std::string_view bytes);

// One receive call: positive count, 0 when the peer closed, negative on error
// or when the receive time-out passed without data.
std::ptrdiff_t receiveOnce(Socket& socket, char* buffer, std::size_t size);

}  // namespace ondrix::net
