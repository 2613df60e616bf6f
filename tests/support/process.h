// Child processes for tests: start a program with extra environment variables,
// capture its standard output and standard error apart, and bound its run with
// a time-out after which it is killed (with its whole process group). POSIX only.
// Standard input is /dev/null, unless the child runs in a terminal. Not
// thread-safe per object; the captured text may be read while the child runs.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProcessResult {
  int exitCode = -1;      // the exit status, or -1 when a signal ended the child
  int signal = 0;         // the signal that ended the child, 0 when it exited
  bool timedOut = false;  // the time-out passed and the child was killed
  bool started = false;   // false when the program could not be run at all
  std::string out;        // everything the child wrote to standard output
  std::string err;        // everything the child wrote to standard error; after a
                          // time-out, then the stacks of its processes (gdb)
  double seconds = 0;     // wall time from start to exit
};

// How the child ended, for a failure message: "exit code 3", "signal 9
// (Killed)", or "killed at the time-out".
std::string howItEnded(const ProcessResult& result);

// Runs argv[0] (searched in PATH when it has no slash) to its end, at most
// `timeoutSeconds`; a child still running then is killed with SIGKILL.
ProcessResult runProcess(const std::vector<std::string>& argv, double timeoutSeconds = 60,
                         const EnvChanges& env = {});

// Every thread's stack of process `pid`, read with gdb in at most `seconds`:
// what a process that hung was waiting for. Empty when gdb is missing.
std::string threadStacks(const std::string& pid, double seconds);

// The same for this process, written by gdb straight to the descriptor `fd`
// (standard error, say); false when gdb could not run or did not end within
// `seconds`. While gdb reads them every thread here stands still, a pipe's
// reader too, so its output must not pass through a pipe that this process
// drains: past the pipe's 64 KiB (some 40 threads' stacks) gdb would wait
// to write, and the process stay stopped, for ever.
bool writeOwnThreadStacks(int fd, double seconds);

// Resident memory of a process in KiB, from /proc; 0 when unreadable.
long residentKiB(pid_t pid);

// A child running in the background while the test acts on it. The destructor
// kills a child that is still running (and its process group) and reaps it.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the child in a process group of its own; false (with result().err
  // holding the reason) when it could not be started. `handedFd`, when not
  // -1, is the child's file descriptor 3 (e.g. a socket to listen on).
  bool start(const std::vector<std::string>& argv, const EnvChanges& env = {}, int handedFd = -1);
  // As start(), but in a session of its own whose controlling terminal is a
  // new pseudo-terminal (80 x 25) serving as standard input, output and
  // error: out() is everything shown on it, with the terminal's own line
  // ends and control sequences; err() stays empty. For programs that act
  // differently on a terminal (Wine gives them a real console).
  bool startInTerminal(const std::vector<std::string>& argv, const EnvChanges& env = {});
  pid_t pid() const { return pid_; }
  bool running();
  void terminate();  // SIGTERM to the child alone
  void kill();       // SIGKILL to the child's process group
  // Waits until the child has exited, at most `timeoutSeconds`; true when it
  // exited. result() then holds its status and all of its output.
  bool wait(double timeoutSeconds);
  const ProcessResult& result() const { return result_; }
  // What the child has written so far, while it runs.
  std::string out() const;
  std::string err() const;

 private:
  bool spawn(const std::vector<std::string>& argv, const EnvChanges& env,
             const posix_spawn_file_actions_t& actions, short sessionFlag);
  void startReading(int outFd, int errFd);
  void readOutput(int outFd, int errFd);
  void finish(int status);

  pid_t pid_ = -1;
  ProcessResult result_;
  double startedAt_ = 0;
  mutable std::mutex mutex_;
  std::string out_, err_;
  std::atomic<bool> exited_{false};
  std::atomic<double> drainUntil_{0};
  std::thread reader_;
};

// Seconds on a monotonic clock.
double monotonicSeconds();

}  // namespace testsupport
