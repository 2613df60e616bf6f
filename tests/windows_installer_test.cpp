// The per-user installer of the Windows build under Wine, in a Wine prefix of
// its own made for the test: a silent install into the user's programs
// folder, the installed client's check mode (the Linux build's output), the
// Start-menu shortcut and the uninstall entry, then a silent uninstall that
// leaves no file it installed and no registry key behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/windows_client.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::EnvChanges;
using testsupport::ProcessResult;
using testsupport::WindowsClient;

constexpr const char* kUninstallKey = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\OndrixClient]";

// Every file under `root`, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of one key's section of a Wine registry file (user.reg), or
// empty when the key is not there.
std::string registrySection(const std::string& reg, const std::string& key) {
  const std::size_t at = reg.find("\n" + key);
  if (at == std::string::npos) return {};
  const std::size_t end = reg.find("\n\n", at + 1);
  return reg.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// `under` inside the one user folder of the prefix that has it, or empty.
std::string onlyUserPath(const fs::path& users, const std::string& under) {
  std::vector<std::string> found;
  if (!fs::exists(users)) return {};
  for (const auto& user : fs::directory_iterator(users)) {
    if (fs::exists(user.path() / under)) found.push_back((user.path() / under).string());
  }
  return found.size() == 1 ? found.front() : std::string();
}

class WindowsInstaller : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
    ASSERT_TRUE(fs::exists(WindowsClient::installerPath())) << "run scripts/build-windows";
    env = {{"WINEPREFIX", prefix()},
           {"WINEDEBUG", "-all"},
           {"WINEARCH", "win64"},
           // No Mono or Gecko prompts; no menu entries on the Linux desktop.
           {"WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe="}};
    ASSERT_EQ(wine({"wineboot", "--init"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(prefix() + "/user.reg"));
  }

  std::string prefix() const { return dir.file("prefix"); }

  // Runs a program under Wine and waits until every process of the prefix
  // has ended and the registry is written out: the uninstaller goes on in a
  // copy of itself after the process started here returns.
  ProcessResult wine(const std::vector<std::string>& programAndArgs) {
    const ProcessResult result = testsupport::runProcess(WindowsClient::wineCommand(programAndArgs), 300, env);
    const ProcessResult settled = testsupport::runProcess({"/usr/lib/wine/wineserver64", "-w"}, 300, env);
    EXPECT_EQ(settled.exitCode, 0) << testsupport::howItEnded(settled) << "\n" << settled.err;
    return result;
  }

  testsupport::TempDir dir;
  EnvChanges env;
};

TEST_F(WindowsInstaller, InstallsForTheUserRunsAndUninstallsWithoutATrace) {
  const fs::path driveC = prefix() + "/drive_c";
  const std::set<std::string> before = filesUnder(driveC);

  const ProcessResult installed = wine({WindowsClient::installerPath(), "/S"});
  ASSERT_EQ(installed.exitCode, 0) << testsupport::howItEnded(installed) << "\n" << installed.out << installed.err;
  const std::string home = onlyUserPath(driveC / "users", "AppData/Local/Programs/Ondrix Client/ondrix-client.exe");
  ASSERT_FALSE(home.empty()) << "not installed into the user's programs folder";
  const fs::path installDir = fs::path(home).parent_path();
  for (const char* file : {"SDL3.dll", "libmpv-2.dll", "fonts/NotoSans-Regular.ttf", "README.txt",
                           "licenses/mpv/debian-copyright", "licenses/zvbi/COPYING.md", "licenses/expat/COPYING",
                           "licenses/zlib/LICENSE", "uninstall.exe"}) {
    EXPECT_TRUE(fs::exists(installDir / file)) << file;
  }
  const std::string shortcut =
      onlyUserPath(driveC / "users", "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ondrix Client.lnk");
  EXPECT_FALSE(shortcut.empty()) << "no Start-menu shortcut";

  // The uninstall entry of the current user, as "Apps & features" reads it.
  const std::string entry = registrySection(readFile(prefix() + "/user.reg"), kUninstallKey);
  ASSERT_FALSE(entry.empty()) << "no uninstall entry in HKEY_CURRENT_USER";
  for (const char* value : {"\"DisplayName\"=\"Ondrix Client\"", "\"DisplayVersion\"=\"" ONDRIX_VERSION "\"",
                            "\"Publisher\"=\"Ondrix\"", "\"NoModify\"=dword:00000001"}) {
    EXPECT_NE(entry.find(std::string("\n") + value + "\n"), std::string::npos) << value << " in\n" << entry;
  }
  for (const char* value : {"\"DisplayIcon\"=\"", "\"UninstallString\"=\"", "\"QuietUninstallString\"=\"",
                            "\"InstallLocation\"=\"", "\"EstimatedSize\"=dword:"}) {
    EXPECT_NE(entry.find(std::string("\n") + value), std::string::npos) << value << " in\n" << entry;
  }
  EXPECT_NE(entry.find("ondrix-client.exe,0\"\n"), std::string::npos) << "the icon is the executable's: " << entry;

  // The installed client answers as the Linux build does.
  ChannelServer server("1\tOne\t0\t0\tiptv\t{base}/media/1.ts\n5\tTuner Only\t482\t0\n");
  ASSERT_TRUE(server.start());
  const ProcessResult onLinux = testsupport::runProcess({testsupport::clientPath(), "--check", "--server", server.url()});
  const ProcessResult onWindows = wine({home, "--check", "--server", server.url()});
  EXPECT_EQ(onWindows.exitCode, 0) << testsupport::howItEnded(onWindows) << "\n" << onWindows.err;
  EXPECT_EQ(testsupport::withoutCarriageReturns(onWindows.out), onLinux.out);

  const ProcessResult removed = wine({(installDir / "uninstall.exe").string(), "/S"});
  ASSERT_EQ(removed.exitCode, 0) << testsupport::howItEnded(removed) << "\n" << removed.err;
  EXPECT_FALSE(fs::exists(installDir)) << "the install folder is gone";
  for (const char* hive : {"/user.reg", "/system.reg"}) {
    const std::string reg = readFile(prefix() + hive);
    EXPECT_EQ(reg.find("Ondrix"), std::string::npos) << "a registry key or value names the program in " << hive;
  }
  // An NSIS uninstaller runs from a copy of itself in the user's temporary
  // folder, so that it can delete itself from the install folder; that copy
  // cannot delete itself, and Windows' own temporary-file clean-up (or the
  // next uninstall of any NSIS program) removes it. Nothing else may stay.
  const std::regex runningCopy("users/[^/]+/(AppData/Local/)?Temp/~nsu[0-9A-F]+\\.tmp/Un\\.exe");
  std::vector<std::string> left;
  for (const std::string& file : filesUnder(driveC)) {
    if (!before.count(file) && !std::regex_match(file, runningCopy)) left.push_back(file);
  }
  EXPECT_TRUE(left.empty()) << "left behind: " << testing::PrintToString(left);
}

}  // namespace
