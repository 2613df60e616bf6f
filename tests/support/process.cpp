/*
 * Runs child programs with their output captured and a limit on their time, and reads thread
 * stacks with gdb. start() connects the child through pipes, startInTerminal() through a
 * pseudo-terminal; both go through spawn() and then startReading(), whose thread appends to out_
 * and err_ under mutex_. The child's end is noticed in running(), which wait() polls: it reaps the
 * child and calls finish(), which joins the reader and copies the output. So result_ holds the
 * output only after one of these calls has seen the end. runProcess() puts the whole sequence
 * together.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

// How long output is still collected after the child exited: a grandchild that
// inherited the pipes may keep them open, so end of file cannot be awaited.
constexpr double kDrainAfterExit = 0.5;
// The longest a time-out spends reading the stacks of the child's processes.
constexpr double kStacksSeconds = 20;

// The changes win over this process's own variables, and a name without a value is removed.
// Entries are split at the first '=', so "A=b=c" gives A the value "b=c".
std::vector<std::string> mergedEnvironment(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers borrow from `texts`, which must stay alive and unchanged until the spawn call
// returns. The null at the end is how that call finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Process::~Process() {
  if (pid_ > 0 && !exited_) {
    kill();
    wait(10);
  }
  if (reader_.joinable()) {
    // The reader looks at exited_ first and then at drainUntil_, so the deadline is moved into the
    // past before exited_ is set; it then stops at its first poll that finds nothing.
    drainUntil_ = 0;
    exited_ = true;
    reader_.join();
  }
}

std::string howItEnded(const ProcessResult& result) {
  if (!result.started) return "never started";
  // Asked before the signal, because a run killed at its time-out ended by SIGKILL as well and
  // would otherwise read as a crash.
  if (result.timedOut) return "killed at the time-out";
  if (result.signal != 0) return "signal " + std::to_string(result.signal) + " (" + ::strsignal(result.signal) + ")";
  return "exit code " + std::to_string(result.exitCode);
}

bool Process::start(const std::vector<std::string>& argv, const EnvChanges& env, int handedFd) {
  result_ = ProcessResult{};
  int outPipe[2], errPipe[2];
  if (argv.empty() || pipe2(outPipe, O_CLOEXEC) != 0) {
    result_.err = "cannot start: no program or no pipe";
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    result_.err = "cannot start: no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The copy is not close-on-exec, whatever the original is.
  if (handedFd >= 0) posix_spawn_file_actions_adddup2(&actions, handedFd, 3);
  // Own process group, so a time-out can kill the child's children too.
  const bool spawned = spawn(argv, env, actions, POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must go: while one is open, the reader would never see
  // the end of the file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (!spawned) {
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  startReading(outPipe[0], errPipe[0]);
  return true;
}

// Standard output and standard error share the one terminal, so everything the child prints
// arrives in out_ and err_ stays empty.
bool Process::startInTerminal(const std::vector<std::string>& argv, const EnvChanges& env) {
  result_ = ProcessResult{};
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  char name[128];
  if (argv.empty() || openpty(&master, &terminal, nullptr, nullptr, &size) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    if (master >= 0) close(master);
    if (terminal >= 0) close(terminal);
    result_.err = "cannot start: no program or no pseudo-terminal";
    return false;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  // Opened anew in the child, after setsid and without O_NOCTTY, the terminal
  // becomes the new session's controlling terminal.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  // A session leader leads its process group too: a time-out kills it all.
  const bool spawned = spawn(argv, env, actions, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_destroy(&actions);
  close(terminal);
  if (!spawned) {
    close(master);
    return false;
  }
  startReading(master, -1);
  return true;
}

bool Process::spawn(const std::vector<std::string>& argv, const EnvChanges& env,
                    const posix_spawn_file_actions_t& actions, short sessionFlag) {
  // Default signal handling, whatever the test runner changed for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Group 0 means a new group with the child's own pid as its number, which is what lets kill()
  // address the group as -pid_. It takes effect only with POSIX_SPAWN_SETPGROUP; with
  // POSIX_SPAWN_SETSID the new session brings such a group anyway.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, sessionFlag | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = argv;
  std::vector<std::string> envTexts = mergedEnvironment(env);
  auto argp = pointers(args);
  auto envp = pointers(envTexts);
  startedAt_ = monotonicSeconds();
  int rc = posix_spawnp(&pid_, args[0].c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself. With pid_ at -1, running() answers false, so no
  // signal is sent for a child that never came to be.
  if (rc != 0) {
    pid_ = -1;
    result_.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  result_.started = true;
  return true;
}

void Process::startReading(int outFd, int errFd) {
  {
    std::lock_guard lock(mutex_);
    out_.clear();
    err_.clear();
  }
  exited_ = false;
  if (reader_.joinable()) reader_.join();
  reader_ = std::thread([this, outFd, errFd] { readOutput(outFd, errFd); });
}

void Process::readOutput(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  int open = (outFd >= 0) + (errFd >= 0);  // poll skips a negative descriptor
  char buffer[65536];
  while (open > 0) {
    // Until the child is reaped, the poll wakes every 50 ms to look at exited_ again. Past the
    // deadline it no longer waits: what is already in the pipes is still read, and the first empty
    // poll ends the loop.
    bool late = exited_ && monotonicSeconds() >= drainUntil_;
    int n = poll(fds, 2, late ? 0 : 50);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (late) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        std::lock_guard lock(mutex_);
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
}

// More than a question: the call that finds the child ended also reaps it and runs finish(), so it
// can block while the remaining output is drained.
bool Process::running() {
  if (pid_ <= 0 || exited_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    finish(status);
    return false;
  }
  return true;
}

void Process::terminate() {
  if (running()) ::kill(pid_, SIGTERM);
}

void Process::kill() {
  // Once the child has been reaped its pid may belong to another process, so nothing is signalled
  // then. The signal alone does not reap: a wait() has to follow before result_ is filled.
  if (!running()) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

// On a time-out the child is left running, and the caller decides what becomes of it. A limit of 0
// still checks once.
bool Process::wait(double timeoutSeconds) {
  double deadline = monotonicSeconds() + timeoutSeconds;
  while (running()) {
    if (monotonicSeconds() >= deadline) return false;
    usleep(5000);
  }
  return exited_;
}

void Process::finish(int status) {
  result_.seconds = monotonicSeconds() - startedAt_;
  if (WIFEXITED(status)) {
    result_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  // The deadline is set before exited_, which makes the reader heed it. The join comes before the
  // copy, so that result_ gets all that was collected: at once when the pipes close with the
  // child, about half a second later when a grandchild keeps them open.
  drainUntil_ = monotonicSeconds() + kDrainAfterExit;
  exited_ = true;
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mutex_);
  result_.out = out_;
  result_.err = err_;
}

std::string Process::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Process::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

namespace {

// The processes of one process group, as process ids with their command names.
std::vector<std::pair<std::string, std::string>> groupMembers(pid_t group) {
  std::vector<std::pair<std::string, std::string>> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t open = line.find('(');
    // A command name may itself hold spaces and parentheses, so it ends at the last ')'. In "42
    // (a) b) S 1 42" the name is "a) b", and the rest gives state S, parent 1 and group 42. A
    // process that has gone meanwhile leaves an empty line and is skipped.
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long parent = 0, processGroup = 0;
    if (rest >> state >> parent >> processGroup && processGroup == group)
      members.emplace_back(pid, line.substr(open + 1, close - open - 1));
  }
  return members;
}

// Every thread's stack of every process the child started, read with gdb
// before a time-out kills them: what a run that hung was waiting for. Empty
// when gdb is missing.
// At most kStacksSeconds in all, so a slow gdb cannot hide the time-out.
std::string stacksOfGroup(pid_t group) {
  std::string report;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStacksSeconds);
  for (const auto& [pid, name] : groupMembers(group)) {
    // The processes share one allowance: if the first takes 15 of the 20 seconds, 5 are left for
    // the next.
    const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    const std::string stacks = threadStacks(pid, left);
    if (stacks.empty()) return report;
    report += "\n== stacks of " + pid + " (" + name + ") at the time-out\n" + stacks;
  }
  return report;
}

}  // namespace

std::string threadStacks(const std::string& pid, double seconds) {
  Process gdb;
  if (!gdb.start({"gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 25"})) return "";
  if (!gdb.wait(seconds)) gdb.kill();
  // Returns at once if gdb has ended. After a kill it reaps gdb and so brings in the part of the
  // output written until then.
  gdb.wait(5);
  return gdb.result().out;
}

bool writeOwnThreadStacks(int fd, double seconds) {
  const std::string self = std::to_string(getpid());
  std::vector<std::string> args{"gdb", "-p", self, "-batch", "-nx", "-ex", "thread apply all bt 25"};
  std::vector<char*> argp = pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // gdb writes straight to `fd`: the threads of this process stand still while it is attached, so
  // none could pass its output on.
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  pid_t gdb = -1;
  const int rc = posix_spawnp(&gdb, args[0].c_str(), &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Polled, not waited for: this thread is stopped while gdb is attached.
  const double end = monotonicSeconds() + seconds;
  int status = 0;
  while (waitpid(gdb, &status, WNOHANG) == 0) {
    if (monotonicSeconds() > end) {
      ::kill(gdb, SIGKILL);
      waitpid(gdb, &status, 0);
      return false;
    }
    usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProcessResult runProcess(const std::vector<std::string>& argv, double timeoutSeconds, const EnvChanges& env) {
  Process child;
  if (!child.start(argv, env)) return child.result();
  bool timedOut = !child.wait(timeoutSeconds);
  std::string stacks;
  if (timedOut) {
    // The stacks have to be read before the kill, while the processes still exist. They are added
    // to the copied result below, after the child's own error output.
    stacks = stacksOfGroup(child.pid());
    child.kill();
    child.wait(10);
  }
  ProcessResult result = child.result();
  result.timedOut = timedOut;
  result.err += stacks;
  return result;
}

// The resident memory from the VmRSS line: "VmRSS: 5120 kB" gives 5120. 0 when the process has
// gone or has no such line.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long value = 0;
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace testsupport
