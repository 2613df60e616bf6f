// A signal that reaches the program while a request waits for the server
// (the window system's quit signal, a child's end, a profiler's timer) must
// not cut the answer short: the wait goes on and the answer arrives whole.
// Found by the HTTP fuzz target, whose own timer signal truncated answers.
// Where in the answer the interruption falls is played by the scripted rows
// of net_http_script_test.cpp; this one case takes a real signal through the
// real receive call, to show the platform's EINTR is read as such.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "net/http.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackConnection;
using testsupport::LoopbackServer;

volatile std::sig_atomic_t signalsHandled = 0;

void noteSignal(int) { signalsHandled = signalsHandled + 1; }

// A handler installed without SA_RESTART, as signal handlers often are; with
// a receive time-out set, Linux never restarts the receive anyway.
class NoOpSignalHandler {
 public:
  NoOpSignalHandler() {
    signalsHandled = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~NoOpSignalHandler() { sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

// Polls `condition` for up to `limit`; true once it holds.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// True while thread `tid` of this process sleeps in the receive system call
// (the first field of /proc/self/task/TID/syscall is its number; "running"
// when the thread is not in a call).
bool blockedInReceive(pid_t tid) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number;
  return call >> number && number == std::to_string(SYS_recvfrom);
}

TEST(InterruptedReceive, SignalDuringTheWaitDoesNotCutTheAnswerShort) {
  const std::string first = "HTTP/1.1 200 OK\r\n\r\n1\tOne\t0\t0\tiptv\n";  // sent at once
  const std::string second = "2\tTwo\t0\t0\tiptv\n";  // sent after the signal reached the waiting client
  NoOpSignalHandler handler;
  const pthread_t requester = pthread_self();
  const pid_t requesterId = static_cast<pid_t>(::syscall(SYS_gettid));
  LoopbackServer server([&, requester, requesterId](LoopbackConnection& connection) {
    connection.readRequest();
    connection.send(first);
    // The signal comes once the client has read the first part and waits in
    // its receive for the rest; the rest once the signal has been handled.
    EXPECT_TRUE(connection.waitUntilClientHasRead(30s));
    EXPECT_TRUE(waitFor([requesterId] { return blockedInReceive(requesterId); }, 30s)) << "the client waits";
    pthread_kill(requester, SIGUSR1);
    EXPECT_TRUE(waitFor([] { return signalsHandled > 0; }, 30s)) << "the signal reached the client";
    connection.send(second);
  });
  std::string body;
  std::string error;
  const bool ok = Http{"127.0.0.1", server.port()}.request("GET", "/channels.txt?iptv=1", body, &error);
  EXPECT_EQ(static_cast<int>(signalsHandled), 1) << "one signal, handled during the wait";
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(body, "1\tOne\t0\t0\tiptv\n2\tTwo\t0\t0\tiptv\n");
}

}  // namespace
