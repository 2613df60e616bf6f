// POSIX sockets, or Winsock under _WIN32: the only file that knows which.
#include "net/socket.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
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
  // A copy would run the same clean-up a second time.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Views the bytes that resolve() stored as the generic address type the system call takes.
const sockaddr* addressOf(const Endpoint& endpoint) {
  return reinterpret_cast<const sockaddr*>(endpoint.address.data());
}

#ifdef _WIN32
using AddressLength = int;
#else
using AddressLength = socklen_t;
#endif

// Holds no data of its own, so one instance can serve all sockets. Failures are reported through
// the platform's last-error value, which has to be read before another system call replaces it.
class SystemSocketCalls final : public SocketCalls {
 public:
  bool resolve(const std::string& host, const std::string& portText, std::vector<Endpoint>& endpoints) override {
    addrinfo hints{};
    // Any family, so IPv4 and IPv6 addresses both come back. Fixing the socket type keeps an
    // address from being listed once per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), portText.c_str(), &hints, &list) != 0 || list == nullptr) return false;
    // Also frees the list when push_back throws.
    ScopeExit freeList([list] { ::freeaddrinfo(list); });
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
      // Copies the address bytes, as the list is gone after the return. The string's size keeps
      // the length that connect() needs, which differs between IPv4 and IPv6. Entries are
      // appended; the vector is not cleared first.
      endpoints.push_back({entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                           std::string(reinterpret_cast<const char*>(entry->ai_addr), entry->ai_addrlen)});
    }
    return true;
  }

  // The platform's failure value equals kNoSocket, so a failed open yields a Socket that is not
  // valid().
  NativeSocket open(const Endpoint& endpoint) override {
    return static_cast<NativeSocket>(::socket(endpoint.family, endpoint.type, endpoint.protocol));
  }

  int connect(NativeSocket handle, const Endpoint& endpoint) override {
    return ::connect(handle, addressOf(endpoint), static_cast<AddressLength>(endpoint.address.size()));
  }

  int awaitConnect(NativeSocket handle) override {
#ifdef _WIN32
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(handle), &writable);
    FD_SET(static_cast<SOCKET>(handle), &failed);
    // Winsock reports a failed connect in the third set, not the second, so both are watched. It
    // ignores the first argument, and the null time-out waits as long as the attempt takes.
    if (::select(0, nullptr, &writable, &failed, nullptr) <= 0) return -1;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return -1;
    if (error == 0) return 0;
    ::WSASetLastError(error);
    return -1;
#else
    // Writable once the attempt has ended either way; SO_ERROR tells which.
    pollfd entry{handle, POLLOUT, 0};
    int ready = 0;
    // Another signal may cut this wait short as well; the connect goes on regardless, so the wait
    // is simply repeated.
    do {
      ready = ::poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
    if (error == 0) return 0;
    // SO_ERROR hands the reason back as a value; storing it in errno lets lastError() report it
    // like that of a direct connect failure.
    errno = error;
    return -1;
#endif
  }

  void setReceiveTimeout(NativeSocket handle, int milliseconds) override {
#ifdef _WIN32
    // Winsock takes the time-out as a count of milliseconds, POSIX as a timeval.
    DWORD value = static_cast<DWORD>(milliseconds);
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
#else
    timeval value{};
    // 3200 ms becomes 3 s and 200000 µs; tv_usec has to stay below one million.
    value.tv_sec = milliseconds / 1000;
    value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
#endif
  }

  std::ptrdiff_t send(NativeSocket handle, std::string_view bytes) override {
#ifdef _WIN32
    return ::send(handle, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
    return ::send(handle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
  }

  std::ptrdiff_t receive(NativeSocket handle, char* buffer, std::size_t size) override {
#ifdef _WIN32
    return ::recv(handle, buffer, static_cast<int>(size), 0);
#else
    return ::recv(handle, buffer, size, 0);
#endif
  }

  void close(NativeSocket handle) noexcept override {
#ifdef _WIN32
    ::closesocket(static_cast<SOCKET>(handle));
#else
    ::close(handle);
#endif
  }

  int lastError() override {
#ifdef _WIN32
    return ::WSAGetLastError();
#else
    return errno;
#endif
  }

  bool lastCallInterrupted() override {
#ifdef _WIN32
    return ::WSAGetLastError() == WSAEINTR;
#else
    return errno == EINTR;
#endif
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

// Connected, or an attempt cut short by a signal that then went through.
bool connectOnce(Socket& socket, const Endpoint& endpoint) {
  SocketCalls& calls = socket.calls();
  // The interruption test has to follow the failed connect directly, as it reads that call's
  // error. Any other error gives this address up.
  if (calls.connect(socket.get(), endpoint) == 0) return true;
  // Calling connect again would only report the attempt still under way.
  return calls.lastCallInterrupted() && calls.awaitConnect(socket.get()) == 0;
}

}  // namespace

SocketCalls& systemSocketCalls() {
  // Built on first use, so a Socket created during static initialisation already finds it.
  static SystemSocketCalls calls;
  return calls;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the very handle it is meant to keep.
  if (this != &other) {
    // The old handle is closed before calls_ changes, so it goes back through the calls that
    // opened it.
    close();
    calls_ = other.calls_;
    handle_ = other.release();
  }
  return *this;
}

// Leaves the object empty: the caller now owns the handle, and the destructor will not close it.
NativeSocket Socket::release() noexcept { return std::exchange(handle_, kNoSocket); }

void Socket::close() noexcept {
  // The handle is emptied before the system call runs, so a second close() or the destructor finds
  // nothing to do.
  if (valid()) calls_->close(release());
}

void startSockets() {
#ifdef _WIN32
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
}

Socket connectTcp(const std::string& host, const std::string& portText, ConnectOutcome& outcome,
                  SocketCalls& calls) {
  std::vector<Endpoint> endpoints;
  if (!calls.resolve(host, portText, endpoints) || endpoints.empty()) {
    outcome = ConnectOutcome::unresolved;
    return Socket{};
  }
  for (const Endpoint& endpoint : endpoints) {
    // A fresh socket for each address; one that fails to connect is closed at the end of its turn.
    Socket socket(calls.open(endpoint), calls);
    // A family this machine cannot open, such as IPv6 where it is disabled, does not rule out the
    // remaining addresses.
    if (!socket.valid()) continue;
    if (connectOnce(socket, endpoint)) {
      outcome = ConnectOutcome::connected;
      return socket;
    }
  }
  // Also the outcome when no socket could be opened for any of the addresses.
  outcome = ConnectOutcome::unreachable;
  return Socket{};
}

void setReceiveTimeout(Socket& socket, int milliseconds) {
  // Zero would switch the time-out off and let a receive block without end, hence the floor of 1.
  socket.calls().setReceiveTimeout(socket.get(), milliseconds < 1 ? 1 : milliseconds);
}

std::ptrdiff_t sendOnce(Socket& socket, std::string_view bytes) { return socket.calls().send(socket.get(), bytes); }

std::ptrdiff_t receiveOnce(Socket& socket, char* buffer, std::size_t size) {
  return socket.calls().receive(socket.get(), buffer, size);
}

namespace {

bool makeNonBlocking(NativeSocket handle) {
#ifdef _WIN32
  u_long on = 1;
  return ::ioctlsocket(static_cast<SOCKET>(handle), FIONBIO, &on) == 0;
#else
  // The current flags are read first because F_SETFL replaces the whole set.
  const int flags = ::fcntl(handle, F_GETFL, 0);
  return flags >= 0 && ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

// Call it straight after a failed connect, whose error it reads. EINTR counts as under way, since
// an interrupted attempt carries on by itself.
bool connectUnderWay() {
#ifdef _WIN32
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
#else
  return errno == EINPROGRESS || errno == EINTR;
#endif
}

}  // namespace

// The caller goes on with pollSockets and wantWrite set, then asks connectError how the attempt
// ended. The later addresses are not tried, unlike in connectTcp.
Socket startConnect(const std::string& host, const std::string& portText) {
  SocketCalls& calls = systemSocketCalls();
  std::vector<Endpoint> endpoints;
  if (!calls.resolve(host, portText, endpoints) || endpoints.empty()) return Socket{};
  const Endpoint& endpoint = endpoints.front();
  Socket socket(calls.open(endpoint), calls);
  // Has to come before the connect, which would otherwise block.
  if (!socket.valid() || !makeNonBlocking(socket.get())) return Socket{};
  // Zero is possible too, when the connection is made at once; the socket is handed back the same
  // way.
  if (calls.connect(socket.get(), endpoint) != 0 && !connectUnderWay()) return Socket{};
  return socket;
}

int pollSockets(std::vector<PollItem>& items, int milliseconds) {
#ifdef _WIN32
  std::vector<WSAPOLLFD> entries;
  for (const PollItem& item : items)
    entries.push_back({static_cast<SOCKET>(item.handle), static_cast<SHORT>(item.wantWrite ? POLLWRNORM : POLLRDNORM), 0});
  // WSAPoll refuses an empty array, so a plain sleep stands in for it; poll() accepts one and just
  // waits out the time.
  const int ready = entries.empty() ? (::Sleep(static_cast<DWORD>(milliseconds)), 0)
                                    : ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), milliseconds);
  constexpr short kRead = POLLRDNORM;
  constexpr short kWrite = POLLWRNORM;
#else
  std::vector<pollfd> entries;
  for (const PollItem& item : items)
    entries.push_back({item.handle, static_cast<short>(item.wantWrite ? POLLOUT : POLLIN), 0});
  const int ready = ::poll(entries.data(), entries.size(), milliseconds);
  constexpr short kRead = POLLIN;
  constexpr short kWrite = POLLOUT;
#endif
  // On an error the items keep the results they had before the call.
  if (ready < 0) return ready;
  // entries was filled in the order of items, so equal indexes belong together. After a time-out
  // this clears the flags of an earlier round.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short events = entries[i].revents;
    items[i].readable = (events & kRead) != 0;
    items[i].writable = (events & kWrite) != 0;
    // These events are reported without being asked for. An item can be both readable and failed,
    // as when the peer hangs up with data still unread.
    items[i].failed = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return ready;
}

int connectError(Socket& socket) {
  int error = 0;
#ifdef _WIN32
  int length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return -1;
#else
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so a second call would no longer see the same failure.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
#endif
  return error;
}

Socket joinMulticast(const std::string& group, const std::string& portText, const std::string& interfaceAddress) {
  in_addr groupAddress{};
  in_addr via{};
  via.s_addr = htonl(INADDR_ANY);
  // inet_pton gives 1 only for a numeric address, so a host name is refused here and never looked
  // up.
  if (::inet_pton(AF_INET, group.c_str(), &groupAddress) != 1) return Socket{};
  // With no interface address, via stays INADDR_ANY and the system chooses.
  if (!interfaceAddress.empty() && ::inet_pton(AF_INET, interfaceAddress.c_str(), &via) != 1) return Socket{};
  char* end = nullptr;
  const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
  // Text after the digits, as in "5004x", is refused. The range test comes before the narrowing to
  // 16 bits, which would turn 70000 into 4464; port 0 would have the system pick one.
  if (portText.empty() || *end != '\0' || port == 0 || port > 65535) return Socket{};
  SocketCalls& calls = systemSocketCalls();
  Socket socket(static_cast<NativeSocket>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)), calls);
  if (!socket.valid()) return Socket{};
  const int on = 1;
  // Has to be set before bind, or a port another receiver holds would be refused.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return Socket{};
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
#ifdef _WIN32
  // Winsock binds a multicast receiver to any address.
  local.sin_addr.s_addr = htonl(INADDR_ANY);
#else
  // Bound to the group, the socket gets no other datagram sent to the port.
  local.sin_addr = groupAddress;
#endif
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Socket{};
  ip_mreq membership{};
  membership.imr_multiaddr = groupAddress;
  // Names the interface to join on. The membership belongs to the socket and ends when it is
  // closed.
  membership.imr_interface = via;
  if (::setsockopt(socket.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                   sizeof membership) != 0)
    return Socket{};
  // Room for a second of a fast stream while the reader is busy elsewhere.
  const int buffer = 4 * 1024 * 1024;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  // From here on a receive with nothing waiting returns at once, which receiveNow reports as
  // kNothingYet.
  if (!makeNonBlocking(socket.get())) return Socket{};
  return socket;
}

// Does not wait only because the socket was made non-blocking beforehand, as startConnect and
// joinMulticast do.
std::ptrdiff_t receiveNow(Socket& socket, char* buffer, std::size_t size) {
  const std::ptrdiff_t count = socket.calls().receive(socket.get(), buffer, size);
  if (count >= 0) return count;
#ifdef _WIN32
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? kNothingYet : -1;
#else
  // POSIX lets EAGAIN and EWOULDBLOCK differ, so both are tested. An interrupted call counts as
  // nothing yet, so the caller tries again later instead of dropping the socket.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kNothingYet : -1;
#endif
}

}  // namespace ondrix::net
