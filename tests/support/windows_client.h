// The Windows build of the client (build-win64/ondrix-client-VERSION-win64.zip,
// made by scripts/build-windows) run under Wine: unzipped into a private folder per
// test, started as `wine64 ondrix-client.exe ARGS` in one Wine prefix that
// the first test makes in the build tree and every later one reuses.
//
// The tests skip only when ONDRIX_SKIP_WINDOWS_TESTS=1 (a machine without
// Wine); anywhere else a missing zip or Wine is a failure.
#pragma once

#include <string>
#include <vector>

#include "support/client_window.h"
#include "support/process.h"

namespace testsupport {

// True when the environment asks to skip the Windows tests.
bool windowsTestsSkipped();

// Normalises a Windows console program's text-mode output for comparison
// with the Linux build's: every "\r\n" becomes "\n".
std::string withoutCarriageReturns(std::string text);

class WindowsClient {
 public:
  // Unzips the client into a fresh folder and makes sure the Wine prefix
  // exists; ready() tells whether both worked (a test failure says why not).
  WindowsClient();

  bool ready() const { return ready_; }
  // The unzipped folder holding ondrix-client.exe, its DLLs and fonts/.
  const std::string& dir() const { return clientDir_; }
  // argv that runs the Windows client with these arguments under Wine.
  std::vector<std::string> command(const std::vector<std::string>& args) const;
  // argv that runs a Windows program (a path or a name Wine finds, e.g. cmd)
  // with these arguments under Wine.
  static std::vector<std::string> wineCommand(const std::vector<std::string>& programAndArgs);
  // A Linux path as Windows programs under Wine name it: on drive Z:, with
  // backslashes (cmd reads a slash as the start of a switch).
  static std::string windowsPath(const std::string& linuxPath);
  // console-code-page.exe (tests/support/console_code_page.c), which the
  // Windows build makes beside the zip.
  static std::string consoleCodePageTool();
  // hwdec-list.exe (tests/support/hwdec_list.c), made beside the zip too; it
  // runs only beside the shipped DLLs.
  static std::string hwdecListTool();
  // iconv-check.exe (tests/support/iconv_check.c), made beside the zip too.
  static std::string iconvCheckTool();
  // The per-user installer scripts/build-windows makes beside the zip.
  static std::string installerPath();
  // The environment every Wine run gets (prefix, quiet debug output).
  static EnvChanges environment();
  // The Windows font folder of the prefix, as a Linux path.
  static std::string fontFolder();
  // The user's folder of the prefix (drive_c/users/NAME), as a Linux path;
  // empty when the prefix has none.
  static std::string userFolder();
  // The user's roaming application data folder (%APPDATA%) of the prefix, as
  // a Linux path; empty when the prefix has none.
  static std::string roamingAppData();

  // Runs the client to its end, at most `timeoutSeconds`.
  ProcessResult run(const std::vector<std::string>& args, double timeoutSeconds = 90) const;

 private:
  TempDir unzipped_;
  std::string clientDir_;
  bool ready_ = false;
};

}  // namespace testsupport
