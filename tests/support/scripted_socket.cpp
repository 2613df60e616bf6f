/*
 * Plays a list of steps as the results of socket calls, so that receiving code runs without a
 * network or real waiting. receive walks the list with next_ and offset_ and moves clock_ for
 * time-outs and pauses alone, which is what now() and elapsed() show. Failures go through fail,
 * which stores the code that lastError and lastCallInterrupted read afterwards; a successful call
 * leaves the old code in place.
 */
#include "support/scripted_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

constexpr ondrix::net::NativeSocket kFirstHandle = 1000;  // never a real descriptor of these tests

}  // namespace

Step script::pause(std::chrono::milliseconds time) {
  Step step(Step::Kind::pause);
  step.time = time;
  return step;
}

ScriptedSocket::ScriptedSocket(std::vector<Step> steps) : receives_(std::move(steps)) {}

std::size_t ScriptedSocket::unplayed() const { return receives_.size() - next_; }

std::chrono::milliseconds ScriptedSocket::elapsed() const { return clock_; }

std::ptrdiff_t ScriptedSocket::fail(int error) {
  lastError_ = error;
  return -1;
}

bool ScriptedSocket::resolve(const std::string&, const std::string&, std::vector<ondrix::net::Endpoint>& endpoints) {
  for (int i = 0; i < addresses; ++i) endpoints.push_back({0, 0, 0, "address " + std::to_string(i)});
  return addresses > 0;
}

ondrix::net::NativeSocket ScriptedSocket::open(const ondrix::net::Endpoint&) { return kFirstHandle + opened++; }

int ScriptedSocket::connect(ondrix::net::NativeSocket, const ondrix::net::Endpoint&) {
  const std::size_t attempt = static_cast<std::size_t>(connectAttempts++);
  // With connects holding ECONNREFUSED and 0, the first attempt fails, and the second and all
  // later ones succeed.
  const int error = attempt < connects.size() ? connects[attempt] : 0;
  return error == 0 ? 0 : static_cast<int>(fail(error));
}

int ScriptedSocket::awaitConnect(ondrix::net::NativeSocket) {
  ++awaitedConnects;
  return connectSettles == 0 ? 0 : static_cast<int>(fail(connectSettles));
}

void ScriptedSocket::setReceiveTimeout(ondrix::net::NativeSocket, int milliseconds) {
  receiveTimeoutMs_ = milliseconds;
  timeouts.push_back(milliseconds);
}

std::ptrdiff_t ScriptedSocket::send(ondrix::net::NativeSocket, std::string_view bytes) {
  if (sendError != 0) return fail(sendError);
  sent.append(bytes);
  return static_cast<std::ptrdiff_t>(bytes.size());
}

std::ptrdiff_t ScriptedSocket::receive(ondrix::net::NativeSocket, char* buffer, std::size_t size) {
  const std::chrono::milliseconds receiveTimeout(receiveTimeoutMs_);
  while (!peerClosed_) {
    if (next_ == receives_.size()) {
      // Running out of steps gives 0 just as a close does; this flag lets a test tell the two
      // apart.
      readPastTheScript = true;
      return 0;
    }
    const Step& step = receives_[next_];
    switch (step.kind) {
      case Step::Kind::bytes: {
        // A 5-byte item read with a 3-byte buffer gives 3 bytes and leaves offset_ at 3; the next
        // receive gives the other 2 and moves on to the next item.
        const std::size_t count = std::min(size, step.bytes.size() - offset_);
        std::memcpy(buffer, step.bytes.data() + offset_, count);
        offset_ += count;
        if (offset_ == step.bytes.size()) {
          ++next_;
          offset_ = 0;
        }
        if (count == 0) continue;  // an empty item gives nothing, not a close
        return static_cast<std::ptrdiff_t>(count);
      }
      case Step::Kind::error:
        ++next_;
        return fail(step.error);
      case Step::Kind::timeout:
        ++next_;
        clock_ += receiveTimeout;
        return fail(EAGAIN);
      case Step::Kind::close:
        ++next_;
        // Stays set, so later receives give 0 at once and any steps after the close remain
        // unplayed.
        peerClosed_ = true;
        break;
      case Step::Kind::pause: {
        // Here offset_ counts milliseconds. A 250 ms pause under a 100 ms time-out fails twice,
        // leaving offset_ at 200; the third receive finds 50 left, moves the clock by that and
        // goes on to the next item. A remainder equal to the time-out still fails, but ends the
        // pause.
        const std::chrono::milliseconds left = step.time - std::chrono::milliseconds(offset_);
        if (receiveTimeoutMs_ > 0 && left >= receiveTimeout) {
          // The rest of the pause is still to come for the next receive.
          clock_ += receiveTimeout;
          offset_ += static_cast<std::size_t>(receiveTimeoutMs_);
          if (left == receiveTimeout) {
            ++next_;
            offset_ = 0;
          }
          return fail(EAGAIN);
        }
        clock_ += left;
        ++next_;
        offset_ = 0;
        break;
      }
    }
  }
  return 0;
}

void ScriptedSocket::close(ondrix::net::NativeSocket) noexcept { ++closedCount; }

bool ScriptedSocket::lastCallInterrupted() { return lastError_ == EINTR; }

}  // namespace testsupport
