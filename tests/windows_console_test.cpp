// The Windows build leaves the console as it found it: after every way a run
// can end, also with its output going to a file, the console's output code
// page is the one it had before. (Whether the guard touches a console whose
// program writes elsewhere is a rule of app_console_test.cpp: from outside,
// only the end can be seen.)
//
// Wine gives a console program a real console only on a terminal (through a
// pipe there is none, and no code page to change), so each case is a console
// session: Wine's cmd in a pseudo-terminal runs a batch file that sets the
// output code page to 850, runs the client, and writes the code page it then
// finds to a file. console-code-page.exe reads and sets the page; Wine's chcp
// cannot serve, as it shows the input code page, which the client never
// touches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/windows_client.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::Process;
using testsupport::WindowsClient;

constexpr unsigned kFoundCodePage = 850;  // Western European, not Wine's default 437
// Wine starts cmd, the helper twice and the client: seconds each on a busy
// machine, never minutes.
constexpr double kSessionSeconds = 240;

const std::string kThaiName = "ช่องไทย";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the terminal shows, without Wine's console control sequences (cursor
// hiding, line clearing, cursor moves, which stand for blanks).
std::string terminalText(const std::string& shown) {
  static const std::regex kControl("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(shown, kControl, "");
}

// One console session around one run of the client.
class ConsoleSession {
 public:
  // outputFile: where the client's standard output goes; empty: the console.
  ConsoleSession(const WindowsClient& client, const std::vector<std::string>& args,
                 const std::string& outputFile = "") {
    std::string run = quotedPath(client.dir() + "/ondrix-client.exe");
    for (const std::string& arg : args) run += " \"" + arg + "\"";
    if (!outputFile.empty()) run += " > " + quotedPath(outputFile);
    const std::string tool = quotedPath(WindowsClient::consoleCodePageTool());
    // One command a line, each read when it runs, so %errorlevel% is the
    // client's; CRLF line ends, as cmd expects them.
    std::ofstream(batch()) << "@echo off\r\n"
                           << tool << " " << kFoundCodePage << "\r\n"
                           << run << "\r\n"
                           << "set status=%errorlevel%\r\n"
                           << tool << " > " << quotedPath(dir_.file("after.txt")) << "\r\n"
                           << "exit %status%\r\n";
  }

  bool start() {
    return process_.startInTerminal(WindowsClient::wineCommand({"cmd", "/c", WindowsClient::windowsPath(batch())}),
                                    WindowsClient::environment());
  }
  // Waits for the session's end; false after kSessionSeconds, with what the
  // session's processes were doing then in left().
  bool finish() {
    if (process_.wait(kSessionSeconds)) return true;
    left_ = sessionProcesses();
    process_.kill();
    process_.wait(10);
    return false;
  }
  // The session's processes still running when finish() gave up: pid, state
  // and command line, a line each.
  const std::string& left() const { return left_; }
  // The client's exit status, as cmd passes it on.
  int status() const { return process_.result().exitCode; }
  std::string shown() const { return terminalText(process_.result().out); }
  // The output code page the console has after the client; 0 when unread.
  unsigned codePageAfter() const { return static_cast<unsigned>(std::strtoul(readFile(dir_.file("after.txt")).c_str(), nullptr, 10)); }

  // The Linux process of the running client, found among the processes of the
  // session by its Windows path; 0 when there is none.
  pid_t clientProcess() const {
    for (const pid_t pid : sessionPids())
      if (programOf(pid).ends_with("\\ondrix-client.exe")) return pid;
    return 0;
  }

 private:
  static std::string quotedPath(const std::string& linuxPath) {
    return "\"" + WindowsClient::windowsPath(linuxPath) + "\"";
  }
  std::string batch() const { return dir_.file("session.cmd"); }

  std::vector<pid_t> sessionPids() const {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (getsid(pid) == process_.pid()) pids.push_back(pid);
    }
    return pids;
  }

  static std::string programOf(pid_t pid) {
    const std::string commandLine = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    return commandLine.substr(0, commandLine.find('\0'));
  }

  std::string sessionProcesses() const {
    std::string text;
    for (const pid_t pid : sessionPids()) {
      const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
      const std::size_t state = stat.rfind(") ");
      text += std::to_string(pid) + " " + (state == std::string::npos ? "?" : stat.substr(state + 2, 1)) + " " +
              programOf(pid) + "\n";
    }
    return text;
  }

  testsupport::TempDir dir_;
  Process process_;
  std::string left_;
};

class WindowsConsole : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
    ASSERT_TRUE(client.ready());
    ASSERT_TRUE(fs::exists(WindowsClient::consoleCodePageTool()))
        << WindowsClient::consoleCodePageTool() << " is missing: run scripts/build-windows";
  }

  WindowsClient client;
};

// How one run ends, from the channel server it is given.
struct EndCase {
  const char* name;
  std::function<std::vector<std::string>(const std::string& url)> args;
  int status;
  bool toFile = false;  // standard output goes to a file instead of the console
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class WindowsConsoleEnd : public WindowsConsole, public testing::WithParamInterface<EndCase> {};

TEST_P(WindowsConsoleEnd, CodePageIsTheOneFoundAfterTheRun) {
  const EndCase& c = GetParam();
  ChannelServer server("12\t" + kThaiName + "\t0\t1\tiptv\n");
  ASSERT_TRUE(server.start());
  testsupport::TempDir outDir;
  const std::string outputFile = c.toFile ? outDir.file("out.txt") : "";
  ConsoleSession session(client, c.args(server.url()), outputFile);
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(session.finish()) << session.shown() << "\nstill running:\n" << session.left();
  EXPECT_EQ(session.status(), c.status) << session.shown();
  EXPECT_EQ(session.codePageAfter(), kFoundCodePage) << session.shown();
  if (c.toFile) {
    EXPECT_NE(readFile(outputFile).find(kThaiName), std::string::npos) << "the bytes are written unchanged";
  }
}

std::vector<std::string> checkOf(const std::string& url) { return {"--check", "--server", url}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsConsoleEnd,
    testing::Values(EndCase{"Help", [](const std::string&) { return std::vector<std::string>{"--help"}; }, 0},
                    EndCase{"CheckMode", checkOf, 0},
                    // A start-up failure: main returns early.
                    EndCase{"InvalidServerUrl",
                            [](const std::string&) { return std::vector<std::string>{"--server", "box:99999999999999999999"}; },
                            1},
                    EndCase{"OutputToAFile", checkOf, 0, true}),
    [](const testing::TestParamInfo<EndCase>& row) { return row.param.name; });

// Ctrl+C reaches a Windows program under Wine as SIGINT to its process, which
// Wine turns into the console's CTRL_C_EVENT; sent to the client alone, it
// leaves cmd to finish the session, as a Windows cmd ignores it while a
// program runs. Check mode then ends at once (the system's handling ends the
// process, main never returns); the windowed run hears a quit from SDL and
// shuts down.
//
// Wine 8.0's SIGINT handler starts the thread of CTRL_C_EVENT from within the
// signal handler (pthread_create, which allocates). When the signal lands on
// a thread inside glibc's malloc, which the windowed run's Mesa calls all the
// time, that allocation waits for the lock the interrupted malloc holds, for
// ever: 1 of 24 windowed runs here hung so, its main thread in
// __libc_calloc under NtCreateThreadEx under the signal, under _int_malloc in
// swrast_dri.so. A terminal's Ctrl+C leaves the choice of thread to the
// kernel; the test gives the signal to a thread of the client that waits for
// the Wine server (a read of its reply pipe, SIGINT not blocked), where the
// handler runs as it does on an idle thread.
pid_t threadWaitingForTheWineServer(pid_t process) {
  constexpr long kReadSyscall = 0;  // x86-64
  std::error_code ignored;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", ignored)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    unsigned long long blocked = ~0ULL;
    while (std::getline(status, line))
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    if (blocked & (1ULL << (SIGINT - 1))) continue;
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    if (syscall >> number && number == kReadSyscall) return static_cast<pid_t>(std::stol(task.path().filename()));
  }
  return -1;
}

struct InterruptCase {
  const char* name;
  std::vector<std::string> extraArgs;
  std::string control;  // keeps check mode waiting for the list
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class WindowsConsoleInterrupt : public WindowsConsole, public testing::WithParamInterface<InterruptCase> {};

TEST_P(WindowsConsoleInterrupt, CtrlCPutsTheCodePageBack) {
  const InterruptCase& c = GetParam();
  ChannelServer server("5\tTuner Only\t482\t0\n");
  if (!c.control.empty()) server.setControl(c.control);
  ASSERT_TRUE(server.start());
  std::vector<std::string> args = c.extraArgs;
  args.insert(args.end(), {"--server", server.url()});
  ConsoleSession session(client, args);
  ASSERT_TRUE(session.start());

  // The list request shows the client running, past its console set-up.
  const double deadline = testsupport::monotonicSeconds() + kSessionSeconds;
  while (server.countRequests("GET", "/channels.txt") == 0 && testsupport::monotonicSeconds() < deadline)
    usleep(20000);
  ASSERT_GT(server.countRequests("GET", "/channels.txt"), 0) << session.shown();
  const pid_t clientPid = session.clientProcess();
  ASSERT_GT(clientPid, 0);
  pid_t thread = threadWaitingForTheWineServer(clientPid);
  while (thread <= 0 && testsupport::monotonicSeconds() < deadline) {
    usleep(20000);
    thread = threadWaitingForTheWineServer(clientPid);
  }
  ASSERT_GT(thread, 0) << "no thread of the client waited for the Wine server";
  ASSERT_EQ(syscall(SYS_tgkill, clientPid, thread, SIGINT), 0);

  ASSERT_TRUE(session.finish()) << "the client ended on Ctrl+C (SIGINT to " << clientPid << ", thread " << thread << ")\n"
                                << session.shown() << "\nstill running:\n" << session.left();
  EXPECT_EQ(session.codePageAfter(), kFoundCodePage) << session.shown();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsConsoleInterrupt,
    testing::Values(
        // Each byte of the list 4 s apart: a check that lasts until its 30 s bound.
        InterruptCase{"CheckMode", {"--check"}, R"({"list": {"mode": "trickle", "interval": 4}})"},
        InterruptCase{"WindowedRun", {}, ""}),
    [](const testing::TestParamInfo<InterruptCase>& row) { return row.param.name; });

}  // namespace
