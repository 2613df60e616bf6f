// Scripted system calls for the socket layer: a table row says what each
// receive gives, in order — bytes, an interruption (EINTR), a time-out, the
// peer's close — and when time passes, on a clock of its own that only the
// script moves. Connect and send results can be scripted too. No real socket,
// no thread, no wait: the tests of the receive loop and the HTTP fuzz target
// run on it. Errors are POSIX codes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "net/socket.h"

namespace testsupport {

// One item of a receive script.
struct Step {
  enum class Kind { bytes, error, timeout, close, pause };
  Kind kind = Kind::close;
  std::string bytes;                 // bytes: handed out over as many receives as they need
  int error = 0;                     // error: the receive fails with it (EINTR: cut short)
  std::chrono::milliseconds time{};  // pause: how long the peer stays quiet before the next item

  Step(const char* data) : kind(Kind::bytes), bytes(data) {}
  Step(std::string data) : kind(Kind::bytes), bytes(std::move(data)) {}
  Step(int code) : kind(Kind::error), error(code) {}
  Step(Kind k) : kind(k) {}
};

namespace script {
// Nothing arrives within the receive time-out then set: the clock moves on by it.
inline const Step timeout{Step::Kind::timeout};
// The peer closed: this and every later receive gives 0.
inline const Step closed{Step::Kind::close};
// The peer stays quiet for `time`: a receive whose time-out is shorter times
// out after its time-out, the rest of the pause still to come; otherwise the
// clock moves on and the next item arrives.
Step pause(std::chrono::milliseconds time);
}  // namespace script

class ScriptedSocket final : public ondrix::net::SocketCalls {
 public:
  explicit ScriptedSocket(std::vector<Step> steps = {});

  // The script of the calls before the receives.
  int addresses = 1;             // what the host resolves to; 0: it does not resolve
  std::vector<int> connects;     // each connect in turn: 0 or an error; past the end 0
  int connectSettles = 0;        // awaitConnect after an interrupted connect: 0 or an error
  int sendError = 0;             // the send fails with it; 0: all is sent

  // What the client did.
  std::string sent;
  std::vector<int> timeouts;     // each receive time-out set, in milliseconds
  int opened = 0;
  int closedCount = 0;
  int connectAttempts = 0;
  int awaitedConnects = 0;
  bool readPastTheScript = false;  // a receive came after the last item (it gave 0)
  std::size_t unplayed() const;    // items not reached, the one under way included
  std::chrono::milliseconds elapsed() const;  // on the script's clock

  bool resolve(const std::string& host, const std::string& portText,
               std::vector<ondrix::net::Endpoint>& endpoints) override;
  ondrix::net::NativeSocket open(const ondrix::net::Endpoint& endpoint) override;
  int connect(ondrix::net::NativeSocket handle, const ondrix::net::Endpoint& endpoint) override;
  int awaitConnect(ondrix::net::NativeSocket handle) override;
  void setReceiveTimeout(ondrix::net::NativeSocket handle, int milliseconds) override;
  std::ptrdiff_t send(ondrix::net::NativeSocket handle, std::string_view bytes) override;
  std::ptrdiff_t receive(ondrix::net::NativeSocket handle, char* buffer, std::size_t size) override;
  void close(ondrix::net::NativeSocket handle) noexcept override;
  int lastError() override { return lastError_; }
  bool lastCallInterrupted() override;
  std::chrono::steady_clock::time_point now() override { return start_ + clock_; }

 private:
  std::ptrdiff_t fail(int error);

  std::vector<Step> receives_;
  std::size_t next_ = 0;       // the item under way
  std::size_t offset_ = 0;     // bytes of it already handed out, or time of a pause gone by
  std::chrono::milliseconds clock_{0};
  std::chrono::steady_clock::time_point start_{};
  int lastError_ = 0;
  bool peerClosed_ = false;
  int receiveTimeoutMs_ = 0;   // 0: none set, a time-out never comes
};

}  // namespace testsupport
