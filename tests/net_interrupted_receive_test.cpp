// A signal that reaches the program while a request waits for the server
// (the window system's quit signal, a child's end, a profiler's timer) must
// not cut the answer short: the wait goes on and the answer arrives whole.
// Found by the HTTP fuzz target, whose own timer signal truncated answers.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/http.h"
#include "support/loopback_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackConnection;
using testsupport::LoopbackServer;

void ignoreSignal(int) {}

// A handler installed without SA_RESTART, as signal handlers often are; with
// a receive time-out set, Linux never restarts the receive anyway.
class NoOpSignalHandler {
 public:
  NoOpSignalHandler() {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~NoOpSignalHandler() { sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

struct InterruptedCase {
  const char* name;
  std::string first;   // sent at once
  std::string second;  // sent after the signal reached the waiting client
  std::string body;    // expected
};

void PrintTo(const InterruptedCase& c, std::ostream* out) { *out << c.name; }

class InterruptedReceive : public testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedReceive, SignalDuringTheWaitDoesNotCutTheAnswerShort) {
  const InterruptedCase& c = GetParam();
  NoOpSignalHandler handler;
  LoopbackServer server([&c](LoopbackConnection& connection) {
    connection.readRequest();
    connection.send(c.first);
    std::this_thread::sleep_for(600ms);
    connection.send(c.second);
  });
  const pthread_t requester = pthread_self();
  std::thread signaller([requester] {
    std::this_thread::sleep_for(300ms);  // the client now waits for the second part
    pthread_kill(requester, SIGUSR1);
  });
  std::string body;
  std::string error;
  const bool ok = Http{"127.0.0.1", server.port()}.request("GET", "/channels.txt?iptv=1", body, &error);
  signaller.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(body, c.body);
}

const InterruptedCase kInterruptedCases[] = {
    {"InTheHeader", "HTTP/1.1 200 OK\r\nContent-", "Type: text/plain\r\n\r\n1\tOne\t0\t0\tiptv\n",
     "1\tOne\t0\t0\tiptv\n"},
    {"InTheBody", "HTTP/1.1 200 OK\r\n\r\n1\tOne\t0\t0\tiptv\n", "2\tTwo\t0\t0\tiptv\n",
     "1\tOne\t0\t0\tiptv\n2\tTwo\t0\t0\tiptv\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedReceive, testing::ValuesIn(kInterruptedCases),
                         [](const testing::TestParamInfo<InterruptedCase>& row) { return row.param.name; });

}  // namespace
