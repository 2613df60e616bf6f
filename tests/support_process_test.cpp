// The child process runner that every end-to-end test stands on: statuses,
// separate output streams, environment changes and the time-out that kills the
// child's whole process group; and the start of a server that must be told
// its port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "support/loopback_socket.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/told_port.h"

namespace {

using testsupport::EnvChanges;
using testsupport::Process;
using testsupport::runProcess;

TEST(ProcessRunner, ReportsStatusSignalAndBothOutputsApart) {
  struct Case {
    const char* script;
    int exitCode;
    int signal;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"printf 'to out'; printf 'to err' >&2", 0, 0, "to out", "to err"},
      {"echo partial; exit 3", 3, 0, "partial\n", ""},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
      {"printf '\\000\\377'", 0, 0, std::string("\0\xff", 2), ""},  // bytes kept intact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto result = runProcess({"sh", "-c", c.script}, 10);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(ProcessRunner, EnvironmentChangesSetAndRemoveVariables) {
  setenv("ONDRIX_PROCESS_TEST_GONE", "present", 1);
  const EnvChanges env = {{"ONDRIX_PROCESS_TEST_SET", "value one"}, {"ONDRIX_PROCESS_TEST_GONE", std::nullopt}};
  const auto result = runProcess(
      {"sh", "-c", "echo \"$ONDRIX_PROCESS_TEST_SET|${ONDRIX_PROCESS_TEST_GONE-unset}\""}, 10, env);
  EXPECT_EQ(result.out, "value one|unset\n");
  unsetenv("ONDRIX_PROCESS_TEST_GONE");
}

TEST(ProcessRunner, TimeOutKillsTheChildAndItsChildren) {
  // The grandchild holds the output pipe open; it must die with the group, and
  // the runner must not wait for the pipe's end. Waiting for it would take the
  // grandchild's 60 s; the time-out plus at most 20 s of reading the stacks
  // stays well below that on any machine.
  const auto result = runProcess({"sh", "-c", "sleep 60 & echo started; wait"}, 1);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.out, "started\n");
  EXPECT_LT(result.seconds, 45);
  // What each process of the group was doing is told after its own output.
  if (runProcess({"sh", "-c", "command -v gdb"}, 10).exitCode == 0) {
    EXPECT_NE(result.err.find(") at the time-out\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(sleep) at the time-out"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("#0 "), std::string::npos) << result.err;
  }
}

TEST(ProcessRunner, MissingProgramIsNotStarted) {
  const auto result = runProcess({"/nonexistent/program"}, 10);
  EXPECT_FALSE(result.started);
  EXPECT_NE(result.err.find("/nonexistent/program"), std::string::npos);
}

TEST(BackgroundProcess, OutputIsReadableWhileRunningAndTerminateEndsIt) {
  Process child;
  // The trap is set before "ready" is written, so a SIGTERM sent once the
  // word is read always finds it.
  ASSERT_TRUE(child.start({"sh", "-c", "trap 'echo bye; exit 7' TERM; echo ready; while :; do sleep 0.05; done"}));
  const double deadline = testsupport::monotonicSeconds() + 30;
  while (child.out() != "ready\n" && testsupport::monotonicSeconds() < deadline) usleep(10000);
  EXPECT_EQ(child.out(), "ready\n");
  EXPECT_TRUE(child.running());
  EXPECT_FALSE(child.wait(0.2));  // it runs until terminated
  child.terminate();
  ASSERT_TRUE(child.wait(30));
  EXPECT_EQ(child.result().exitCode, 7);
  EXPECT_EQ(child.result().out, "ready\nbye\n");
  EXPECT_FALSE(child.running());
}

// A stand-in for a server that must be told its port (nginx, Icecast): it
// binds and listens on the port it is given, or says that it cannot.
constexpr const char* kToldPortServer =
    "import socket, sys, time\n"
    "s = socket.socket()\n"
    "try:\n"
    "    s.bind(('127.0.0.1', int(sys.argv[1])))\n"
    "except OSError as e:\n"
    "    print('cannot bind:', e.strerror, flush=True)\n"
    "    sys.exit(1)\n"
    "s.listen(1)\n"
    "time.sleep(60)\n";

TEST(ToldPortServer, StartsAgainOnAnotherPortOnlyWhenItsPortWasTaken) {
  struct Case {
    const char* what;
    const char* script;
    bool strangerTakesTheFirstPort;  // listens there before the server starts
    bool started;
    std::size_t launches;
  };
  const Case cases[] = {
      {"a port taken meanwhile: started again on another", kToldPortServer, true, true, 2},
      {"a free port: started once", kToldPortServer, false, true, 1},
      // Only the port's own words make a new launch.
      {"ends for another reason: not started again", "print('no configuration'); raise SystemExit(1)", false, false,
       1},
      // The stranger accepts connections on the told port; the server itself
      // never listens, so it must not pass for started.
      {"never listens itself", "import time; time.sleep(60)", true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Process server;
    std::vector<int> told;
    ondrix::net::Socket stranger;
    const auto launch = [&](int port) {
      told.push_back(port);
      if (c.strangerTakesTheFirstPort && told.size() == 1) stranger = testsupport::listenOnLoopback(port);
      return server.start({"python3", "-c", c.script, std::to_string(port)});
    };
    const auto portTaken = [&] {
      return server.out().find("cannot bind: Address already in use") != std::string::npos;
    };
    int port = 0;
    // Ample time to start Python on a busy machine; the server that never
    // listens is not started however long it is given.
    const double seconds = c.strangerTakesTheFirstPort && !c.started ? 1 : 30;
    EXPECT_EQ(testsupport::startOnToldPort(server, launch, portTaken, seconds, port), c.started) << server.out();
    EXPECT_EQ(told.size(), c.launches);
    if (c.strangerTakesTheFirstPort) {
      EXPECT_TRUE(stranger.valid()) << "the stranger took the first port";
    }
    if (c.started) {
      EXPECT_EQ(port, told.back());
      EXPECT_TRUE(testsupport::listensOn(server.pid(), port));
    }
  }
}

// A child in a terminal has it as its standard streams and as the controlling
// terminal of a session it leads; the terminal's line ends come through.
TEST(BackgroundProcess, TerminalIsTheChildsStreamsAndControllingTerminal) {
  Process child;
  ASSERT_TRUE(child.startInTerminal(
      {"sh", "-c", "test -t 0 && test -t 1 && test -t 2 && echo on a terminal; "
                   "[ \"$(ps -o sid= -p $$)\" -eq $$ ] && echo leads its session; "
                   "stty size; exec 3</dev/tty && echo has a controlling terminal; exit 4"}));
  ASSERT_TRUE(child.wait(30));
  EXPECT_EQ(child.result().exitCode, 4);
  EXPECT_EQ(child.result().out,
            "on a terminal\r\nleads its session\r\n25 80\r\nhas a controlling terminal\r\n");
  EXPECT_EQ(child.result().err, "");
}

// A windowed test's own stacks at its time-out: with more threads than a
// pipe's 64 KiB of stacks holds, gdb still ends and every thread is there.
TEST(OwnStacks, EveryThreadIsWrittenAndGdbEndsPastAPipesWorth) {
  constexpr int kThreads = 100;
  std::mutex mutex;
  std::condition_variable over;
  bool done = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      std::unique_lock<std::mutex> lock(mutex);
      over.wait(lock, [&] { return done; });
    });
  testsupport::TempDir dir;
  const int fd = open(dir.file("stacks.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const bool ended = testsupport::writeOwnThreadStacks(fd, 120);
  close(fd);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  over.notify_all();
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(ended) << "gdb did not end";
  std::ifstream file(dir.file("stacks.txt"));
  std::stringstream text;
  text << file.rdbuf();
  const std::string stacks = text.str();
  EXPECT_GT(stacks.size(), 65536u);
  int listed = 0;
  for (std::size_t at = stacks.find("\nThread "); at != std::string::npos; at = stacks.find("\nThread ", at + 1))
    ++listed;
  EXPECT_GE(listed, kThreads + 1) << "the main thread and every waiting one";
  EXPECT_NE(stacks.find("Thread 1 "), std::string::npos);
}

}  // namespace
