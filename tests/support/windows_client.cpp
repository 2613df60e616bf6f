#include "support/windows_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/paths.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver64";
// Making a prefix starts Wine's whole desktop set-up once: minutes on a busy
// machine, never more.
constexpr double kPrefixSeconds = 300;

// The packages scripts/build-windows makes, named with the version.
constexpr const char* kPackageBase = "ondrix-client-" ONDRIX_VERSION "-win64";

std::string zipPath() {
  const char* given = std::getenv("ONDRIX_WIN64_ZIP");
  return given && *given ? given : sourceDir() + "/build-win64/" + kPackageBase + ".zip";
}

// ONDRIX_TEST_WINE_PREFIX gives a copy of the suite run beside others a
// prefix of its own (scripts/stress), as another machine would have: the
// tests' users' folders must not be shared between two copies of one test.
std::string prefixPath() {
  const char* own = std::getenv("ONDRIX_TEST_WINE_PREFIX");
  return own && *own ? std::string(own) : buildDir() + "/wine64-prefix";
}

// Wine finds its own fonts elsewhere and leaves the Windows font folder empty;
// a Windows installation has Tahoma there, so the prefix gets Wine's Tahoma.
constexpr const char* kWineTahoma = "/usr/share/wine/fonts/tahoma.ttf";

bool ensureFontFolder() {
  const std::string target = WindowsClient::fontFolder() + "/tahoma.ttf";
  std::error_code error;
  if (fs::exists(target) ||
      fs::copy_file(kWineTahoma, target, fs::copy_options::overwrite_existing, error))
    return true;
  ADD_FAILURE() << "cannot copy " << kWineTahoma << " (Debian's fonts-wine) into the prefix: " << error.message();
  return false;
}

// Wine's first start in a new prefix builds it; later starts reuse it, also
// several at once. Mono and Gecko are left out, so the set-up never asks to
// install them. Tests running side by side make it once, under a lock.
bool ensurePrefix() {
  const int lockFd = ::open((prefixPath() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock " << prefixPath() << ".lock";
    if (lockFd >= 0) ::close(lockFd);
    return false;
  }
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lockFd};
  if (fs::exists(prefixPath() + "/system.reg")) return ensureFontFolder();
  EnvChanges env = WindowsClient::environment();
  env.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
  const ProcessResult boot = runProcess({kWine, "wineboot", "--init"}, kPrefixSeconds, env);
  const ProcessResult settled = runProcess({kWineServer, "-w"}, kPrefixSeconds, env);
  if (boot.exitCode == 0 && settled.exitCode == 0 && fs::exists(prefixPath() + "/system.reg"))
    return ensureFontFolder();
  ADD_FAILURE() << "cannot make the Wine prefix " << prefixPath() << ": " << boot.err << settled.err;
  return false;
}

}  // namespace

bool windowsTestsSkipped() {
  const char* skip = std::getenv("ONDRIX_SKIP_WINDOWS_TESTS");
  return skip && std::string(skip) == "1";
}

std::string withoutCarriageReturns(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

WindowsClient::WindowsClient() {
  if (windowsTestsSkipped()) return;  // the test skips; nothing is missing then
  if (!fs::exists(kWine)) {
    ADD_FAILURE() << kWine << " is missing: install Debian's wine64 (scripts/test does)";
    return;
  }
  if (!fs::exists(zipPath())) {
    ADD_FAILURE() << zipPath() << " is missing: run scripts/build-windows";
    return;
  }
  const ProcessResult unzip =
      runProcess({"python3", "-m", "zipfile", "-e", zipPath(), unzipped_.path()}, 60);
  if (unzip.exitCode != 0) {
    ADD_FAILURE() << "cannot unzip " << zipPath() << ": " << unzip.err;
    return;
  }
  clientDir_ = unzipped_.path() + "/" + kPackageBase;
  if (!fs::exists(clientDir_ + "/ondrix-client.exe")) {
    ADD_FAILURE() << "the zip holds no " << kPackageBase << "/ondrix-client.exe";
    return;
  }
  ready_ = ensurePrefix();
}

std::vector<std::string> WindowsClient::command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{clientDir_ + "/ondrix-client.exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  return wineCommand(argv);
}

std::vector<std::string> WindowsClient::wineCommand(const std::vector<std::string>& programAndArgs) {
  std::vector<std::string> argv{kWine};
  argv.insert(argv.end(), programAndArgs.begin(), programAndArgs.end());
  return argv;
}

std::string WindowsClient::windowsPath(const std::string& linuxPath) {
  std::string path = "Z:" + fs::absolute(linuxPath).string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string WindowsClient::consoleCodePageTool() {
  return (fs::path(zipPath()).parent_path() / "console-code-page.exe").string();
}

std::string WindowsClient::hwdecListTool() { return (fs::path(zipPath()).parent_path() / "hwdec-list.exe").string(); }

std::string WindowsClient::iconvCheckTool() { return (fs::path(zipPath()).parent_path() / "iconv-check.exe").string(); }

std::string WindowsClient::installerPath() {
  return (fs::path(zipPath()).parent_path() / (std::string(kPackageBase) + "-setup.exe")).string();
}

EnvChanges WindowsClient::environment() {
  return {{"WINEPREFIX", prefixPath()}, {"WINEDEBUG", "-all"}, {"WINEARCH", "win64"}};
}

std::string WindowsClient::fontFolder() { return prefixPath() + "/drive_c/windows/Fonts"; }

std::string WindowsClient::userFolder() {
  // Wine names the prefix's user after the Unix one; Public is shared by all.
  std::error_code error;
  for (const auto& user : fs::directory_iterator(prefixPath() + "/drive_c/users", error))
    if (user.path().filename() != "Public" && user.is_directory()) return user.path().string();
  return "";
}

std::string WindowsClient::roamingAppData() {
  const std::string user = userFolder();
  if (user.empty()) return "";
  const fs::path roaming = fs::path(user) / "AppData" / "Roaming";
  return fs::is_directory(roaming) ? roaming.string() : "";
}

ProcessResult WindowsClient::run(const std::vector<std::string>& args, double timeoutSeconds) const {
  return runProcess(command(args), timeoutSeconds, environment());
}

}  // namespace testsupport
