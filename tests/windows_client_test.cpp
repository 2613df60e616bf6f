// The Windows build under Wine: usage text, check mode over real Winsock
// (compared with the Linux build case by case, carriage returns aside), the
// windowed run's first picture, and the fonts taken from the Windows font
// folder when none lie beside the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/headless_overlay.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/windows_client.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::PpmImage;
using testsupport::ProcessResult;
using testsupport::WindowsClient;

class WindowsBuild : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
    ASSERT_TRUE(client.ready());
  }

  WindowsClient client;
};

TEST_F(WindowsBuild, HelpPrintsTheUsageTextAndExitsZero) {
  const ProcessResult result = client.run({"--help"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testsupport::withoutCarriageReturns(result.out), kUsageText);
  EXPECT_EQ(result.out.find("\n"), result.out.find("\r\n") + 1) << "a Windows console program writes CRLF";
}

// One channel server, as each row sets it up, answers the Linux build and then
// the Windows build.
struct CheckCase {
  const char* name;
  std::string channels;
  std::string control;        // how the server misbehaves; empty: not at all
  bool serverUp = true;       // false: nothing listens on the port
  std::string host = "127.0.0.1";
  int status;                 // the exit status both builds must give
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

const std::string kList =
    "1\tOne\t0\t0\tiptv\t{base}/media/1.ts\n"
    "5\tTuner Only\t482\t0\n"
    "12\tช่องไทย\t0\t1\tiptv\n"
    "103\tHundred Three\t522\t0\tdvb\t{base}/media/103.ts\n";

std::string listControl(const std::string& mode) { return R"({"list": {"mode": ")" + mode + R"("}})"; }

std::vector<CheckCase> checkCases() {
  return {
      {"NormalList", kList, "", true, "127.0.0.1", 0},
      {"CrlfList", "7\tSeven\t0\t0\tiptv\r\n8\tEight\t0\t0\tiptv\t{base}/media/8.ts\r\n", "", true, "127.0.0.1", 0},
      {"TunerOnly", "5\tNews One\t482\t0\n9\tCity Radio\t506\t1\tdvb\t\n", "", true, "127.0.0.1", 2},
      {"EmptyList", "", "", true, "127.0.0.1", 2},
      {"UnreachableServer", kList, "", false, "127.0.0.1", 1},
      {"UnresolvableHost", kList, "", true, "no-such-host.invalid", 1},
      {"EndlessBodyIsBounded", kList, listControl("endless"), true, "127.0.0.1", 0},
      {"HeaderBlockThatNeverEnds", kList, listControl("endless-header"), true, "127.0.0.1", 1},
      {"ResetInTheHeader", kList, listControl("reset-header"), true, "127.0.0.1", 1},
      {"ResetInTheBody", kList, listControl("reset-body"), true, "127.0.0.1", 0},
      {"BinaryGarbage", kList, listControl("garbage"), true, "127.0.0.1", 1},
  };
}

class WindowsCheckMode : public WindowsBuild, public testing::WithParamInterface<CheckCase> {};

TEST_P(WindowsCheckMode, PrintsWhatTheLinuxBuildPrints) {
  const CheckCase& c = GetParam();
  ChannelServer server(c.channels);
  if (!c.control.empty()) server.setControl(c.control);
  const int port = c.serverUp ? (server.start() ? server.port() : 0) : server.port();
  ASSERT_GT(port, 0);
  const std::string url = "http://" + c.host + ":" + std::to_string(port);

  const ProcessResult onLinux = testsupport::runProcess({testsupport::clientPath(), "--check", "--server", url}, 90);
  const ProcessResult onWindows = client.run({"--check", "--server", url});
  ASSERT_FALSE(onWindows.timedOut);
  EXPECT_EQ(onLinux.exitCode, c.status) << onLinux.out << onLinux.err;
  EXPECT_EQ(onWindows.exitCode, c.status) << onWindows.out << onWindows.err;
  EXPECT_FALSE(onLinux.out.empty());
  EXPECT_EQ(testsupport::withoutCarriageReturns(onWindows.out), onLinux.out);
  EXPECT_EQ(onWindows.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsCheckMode, testing::ValuesIn(checkCases()),
                         [](const testing::TestParamInfo<CheckCase>& row) { return row.param.name; });

// The start-up switch plays the first online channel, solid red, and the
// screenshot shows it at the centre under the overlay.
TEST_F(WindowsBuild, WindowedRunShowsTheFirstChannelInItsScreenshot) {
  ChannelServer server("1\tTuner\t482\t0\n" + testsupport::iptvChannel(7, "Red", "red-long.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 60, &error)) << error;
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  const std::string shot = dir.file("shot.ppm");
  // Wine takes a Linux path through its Z: drive. The delay leaves a slow
  // machine ample time for the first picture of a stream that lasts a minute.
  const ProcessResult result =
      client.run({"--server", server.url(), "--screenshot", "Z:" + shot, "--screenshot-after", "6"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>{7});
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  EXPECT_TRUE(testsupport::isRed(image.at(640, 360))) << "the centre shows the red channel";
}

// The advance width of a toast text at 32 pixels in the font of that file.
float toastWidthIn(const std::string& fontFile, const std::string& text) {
  testsupport::HeadlessOverlay overlay;
  static const ImWchar kLatin[] = {0x0020, 0x00FF, 0};
  ImFont* font = overlay.io().Fonts->AddFontFromFileTTF(fontFile.c_str(), 22.0f, nullptr, kLatin);
  float width = 0.0f;
  overlay.frame([&] { width = font->CalcTextSizeA(32.0f, FLT_MAX, 0.0f, text.c_str()).x; });
  return width;
}

struct FontCase {
  const char* name;
  std::vector<const char*> removed;  // taken from the unzipped fonts/ folder
  bool fromWindowsFolder;            // else the Noto Sans beside the executable
};

void PrintTo(const FontCase& c, std::ostream* out) { *out << c.name; }

class WindowsFonts : public WindowsBuild, public testing::WithParamInterface<FontCase> {};

// The toast of an unreachable server is drawn in Noto Sans when both font
// files lie beside the executable, and in the Windows folder's Tahoma (the
// font Wine ships, which the test prefix holds where Windows keeps its fonts)
// when either is missing.
TEST_P(WindowsFonts, ToastIsDrawnInTheChosenFont) {
  const FontCase& c = GetParam();
  for (const char* file : c.removed) fs::remove_all(client.dir() + "/fonts/" + file);
  ChannelServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  testsupport::TempDir dir;
  const std::string shot = dir.file("shot.ppm");
  const ProcessResult result = client.run({"--server", url, "--screenshot", "Z:" + shot, "--screenshot-after", "1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));

  const std::string toast = "Cannot reach " + url;
  const float noto = toastWidthIn(testsupport::buildDir() + "/fonts/NotoSans-Regular.ttf", toast);
  const float tahoma = toastWidthIn(WindowsClient::fontFolder() + "/tahoma.ttf", toast);
  // Glyph ink is a few pixels narrower than the advance width.
  constexpr float kInkSlack = 8.0f;
  ASSERT_GT(std::abs(noto - tahoma), 4 * kInkSlack) << "the two fonts can be told apart";
  EXPECT_NEAR(testsupport::toastTextWidth(image), c.fromWindowsFolder ? tahoma : noto, kInkSlack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsFonts,
    testing::Values(FontCase{"BothBesideTheExecutable", {}, false},
                    FontCase{"NoFontsFolder", {""}, true},
                    FontCase{"OnlyTheLatinFontBesideTheExecutable", {"NotoSansThai-Regular.ttf"}, true}),
    [](const testing::TestParamInfo<FontCase>& row) { return row.param.name; });

}  // namespace
