// The few socket calls the HTTP client makes, behind one small layer so that
// the Windows build differs in socket.cpp alone: Winsock under _WIN32, POSIX
// sockets elsewhere. Blocking calls only; no state besides the handles.
// Every system call goes through one narrow seam, SocketCalls, so that a test
// can script what each call returns; systemSocketCalls() is the real one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::net {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};  // INVALID_SOCKET
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// One address that name resolution gave: what socket() and connect() need.
struct Endpoint {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::string address;  // the platform's socket address, as raw bytes
};

// The system calls of one exchange. Each returns what the platform's call
// returns; lastError() and lastCallInterrupted() describe the last failed one.
class SocketCalls {
 public:
  virtual ~SocketCalls() = default;
  // False when the name does not resolve; else its addresses, in order.
  virtual bool resolve(const std::string& host, const std::string& portText, std::vector<Endpoint>& endpoints) = 0;
  virtual NativeSocket open(const Endpoint& endpoint) = 0;
  // 0 once connected, negative on failure.
  virtual int connect(NativeSocket handle, const Endpoint& endpoint) = 0;
  // After a connect cut short by a signal the attempt goes on by itself:
  // waits for its outcome. 0 once connected, negative when it failed.
  virtual int awaitConnect(NativeSocket handle) = 0;
  virtual void setReceiveTimeout(NativeSocket handle, int milliseconds) = 0;
  virtual std::ptrdiff_t send(NativeSocket handle, std::string_view bytes) = 0;
  virtual std::ptrdiff_t receive(NativeSocket handle, char* buffer, std::size_t size) = 0;
  virtual void close(NativeSocket handle) noexcept = 0;
  virtual int lastError() = 0;
  virtual bool lastCallInterrupted() = 0;
  // The clock the receive loop's total bound is read from.
  virtual std::chrono::steady_clock::time_point now() = 0;
};

// POSIX sockets or Winsock, and the steady clock.
SocketCalls& systemSocketCalls();

// Owns one socket: move-only, kNoSocket when empty, closed on destruction
// through the calls that opened it.
class Socket {
 public:
  Socket() noexcept = default;
  explicit Socket(NativeSocket handle) noexcept : handle_(handle) {}
  Socket(NativeSocket handle, SocketCalls& calls) noexcept : handle_(handle), calls_(&calls) {}
  Socket(Socket&& other) noexcept : handle_(other.release()), calls_(other.calls_) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() noexcept { close(); }

  NativeSocket get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kNoSocket; }
  SocketCalls& calls() const noexcept { return *calls_; }
  NativeSocket release() noexcept;
  // Closes the socket now; the handle becomes empty.
  void close() noexcept;

 private:
  NativeSocket handle_ = kNoSocket;
  SocketCalls* calls_ = &systemSocketCalls();
};

// Whatever the platform needs before the first socket call (WSAStartup 2.2 on
// Windows, nothing elsewhere). The result is not examined by anyone.
void startSockets();

enum class ConnectOutcome { connected, unresolved, unreachable };

// Resolves host and port (any family, stream sockets) and connects to the
// first address that accepts, trying them in the order returned. The connect
// is blocking with the platform's own time-out; one cut short by a signal is
// waited out, not abandoned.
Socket connectTcp(const std::string& host, const std::string& portText, ConnectOutcome& outcome,
                  SocketCalls& calls = systemSocketCalls());

// Sets the receive time-out; milliseconds below 1 count as 1. Best effort.
void setReceiveTimeout(Socket& socket, int milliseconds);

// One send call; a write to a peer that already closed returns an error
// instead of raising SIGPIPE. Negative on failure, else the count sent.
std::ptrdiff_t sendOnce(Socket& socket, std::string_view bytes);

// One receive call: positive count, 0 when the peer closed, negative on error
// or when the receive time-out passed without data.
std::ptrdiff_t receiveOnce(Socket& socket, char* buffer, std::size_t size);

// Non-blocking use, for one thread that serves many connections at once
// (the stream taps): nothing below waits longer than it is told to.

// Starts a connect to the first address host and port resolve to, without
// waiting for it: the socket is non-blocking from now on. Resolving may
// block (a name, not an address, on a slow resolver). Empty when the name
// does not resolve or no socket opens, or the attempt failed at once.
Socket startConnect(const std::string& host, const std::string& portText);

// One socket of a pollSockets call: what to wait for, and what came.
struct PollItem {
  NativeSocket handle = kNoSocket;
  bool wantWrite = false;  // a connect under way ends when it turns writable
  bool readable = false;
  bool writable = false;
  bool failed = false;     // an error or hang-up
};

// Waits at most `milliseconds` until any item is ready; the items' results
// are set. The count of ready items, 0 when none; negative on error.
int pollSockets(std::vector<PollItem>& items, int milliseconds);

// After a started connect turned writable: 0 when it connected, else the
// system's error.
int connectError(Socket& socket);

// One receive that never waits: the count received, 0 when the peer closed,
// kNothingYet when no data is waiting, another negative value on error.
inline constexpr std::ptrdiff_t kNothingYet = -2;
std::ptrdiff_t receiveNow(Socket& socket, char* buffer, std::size_t size);

// Joins the IPv4 multicast `group` on UDP `portText`, through the interface
// of address `interfaceAddress` (empty: the system's choice), for receiving
// only: non-blocking, the port shared with other sockets that join it (the
// player's own, say), so each gets every datagram. Empty on failure.
Socket joinMulticast(const std::string& group, const std::string& portText, const std::string& interfaceAddress);

}  // namespace ondrix::net
