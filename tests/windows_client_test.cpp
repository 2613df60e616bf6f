// The Windows build under Wine: usage text, check mode over real Winsock
// (compared with the Linux build case by case, carriage returns aside), the
// windowed run's first picture of an H.264 and an HEVC channel, the hardware
// decoders the shipped DLLs offer, the executable's icon and version, and the
// fonts taken from the Windows font folder when none lie beside the
// executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "support/temp_dir.h"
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
  EXPECT_EQ(result.exitCode, 0) << testsupport::howItEnded(result) << "\n" << result.err;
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

struct CodecCase {
  const char* name;
  bool hevc;
};

void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

class WindowsWindowedRun : public WindowsBuild, public testing::WithParamInterface<CodecCase> {};

// The start-up switch plays the first online channel, solid red, and the
// screenshot shows it at the centre under the overlay. The player asks for
// hardware decoding ("auto-safe") as always; Wine offers no hardware decoder,
// so this is the fall-back to decoding on the processor, for both codecs of
// television streams.
TEST_P(WindowsWindowedRun, ShowsTheFirstChannelInItsScreenshot) {
  ChannelServer server("1\tTuner\t482\t0\n" + testsupport::iptvChannel(7, "Red", "red-long.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 60, &error, GetParam().hevc)) << error;
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  const std::string shot = dir.file("shot.ppm");
  // Wine takes a Linux path through its Z: drive. The delay leaves a slow
  // machine ample time for the first picture of a stream that lasts a minute.
  const ProcessResult result =
      client.run({"--server", server.url(), "--screenshot", "Z:" + shot, "--screenshot-after", "6"});
  EXPECT_EQ(result.exitCode, 0) << testsupport::howItEnded(result) << "\n" << result.err;
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>{7});
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  EXPECT_TRUE(testsupport::isRed(image.at(640, 360))) << "the centre shows the red channel";
}

INSTANTIATE_TEST_SUITE_P(Codecs, WindowsWindowedRun, testing::Values(CodecCase{"H264", false}, CodecCase{"Hevc", true}),
                         [](const testing::TestParamInfo<CodecCase>& row) { return row.param.name; });

// The shipped ffmpeg and libmpv DLLs, asked by a program that runs beside
// them, offer decoding through Direct3D 11 and DXVA2 for the three video
// codecs, and libmpv has its Direct3D hardware-decoding features. Playing an
// H.264 stream with "auto-safe", libmpv tries the copy-back DXVA2 method,
// which needs no Direct3D output, and falls back to decoding on the
// processor when it cannot decode there (as under Wine).
TEST_F(WindowsBuild, ShippedLibrariesOfferDirect3DHardwareDecoding) {
  const std::string tool = client.dir() + "/hwdec-list.exe";
  ASSERT_TRUE(fs::copy_file(WindowsClient::hwdecListTool(), tool)) << WindowsClient::hwdecListTool();
  const ProcessResult listed = testsupport::runProcess(
      WindowsClient::wineCommand({tool, WindowsClient::windowsPath(testsupport::testMedia("red.ts"))}), 90,
      WindowsClient::environment());
  ASSERT_EQ(listed.exitCode, 0) << testsupport::howItEnded(listed) << "\n" << listed.out << listed.err;
  const std::string out = testsupport::withoutCarriageReturns(listed.out);
  std::vector<std::string> wanted = {"device d3d11va", "device dxva2", "mpv-feature d3d-hwaccel",
                                     "mpv-feature d3d9-hwaccel", "mpv-feature gl-dxinterop-d3d9"};
  for (const char* codec : {"h264", "hevc", "mpeg2video"}) {
    for (const char* device : {"d3d11va", "dxva2"}) wanted.push_back(std::string("hwaccel ") + codec + " " + device);
  }
  for (const std::string& line : wanted) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << " in\n" << out;

  // Under Wine with a display, the DXVA2 device opens but the decoder's
  // set-up fails, and libmpv falls back to the processor there.
  EXPECT_NE(out.find("tried h264-dxva2-copy\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("tried h264-dxva2\n"), std::string::npos) << "the zero-copy dxva2 is not a safe method: " << out;
  EXPECT_NE(out.find("hwdec-current no\n"), std::string::npos) << out;
}

// Explorer shows the executable with our icon, at the sizes it picks from,
// and its version information names this version.
TEST_F(WindowsBuild, ExecutableCarriesTheIconAndThisVersion) {
  testsupport::TempDir dir;
  const std::string exe = client.dir() + "/ondrix-client.exe";
  const ProcessResult icon =
      testsupport::runProcess({"wrestool", "--extract", "--type=group_icon", "--output=" + dir.file("icon.ico"), exe});
  ASSERT_EQ(icon.exitCode, 0) << testsupport::howItEnded(icon) << "\n" << icon.err;
  const ProcessResult sizes = testsupport::runProcess({"icotool", "--list", dir.file("icon.ico")});
  ASSERT_EQ(sizes.exitCode, 0) << testsupport::howItEnded(sizes) << "\n" << sizes.err;
  for (const char* size : {"--width=16 --height=16", "--width=32 --height=32", "--width=48 --height=48",
                           "--width=256 --height=256"}) {
    EXPECT_NE(sizes.out.find(size), std::string::npos) << size << " in\n" << sizes.out;
  }

  const ProcessResult version = testsupport::runProcess({"wrestool", "--extract", "--raw", "--type=version", exe});
  ASSERT_EQ(version.exitCode, 0) << testsupport::howItEnded(version) << "\n" << version.err;
  const std::string& block = version.out;
  // VS_FIXEDFILEINFO: its signature, then the structure version, then the
  // file version as two 32-bit words (major << 16 | minor, patch << 16).
  const std::string signature("\xBD\x04\xEF\xFE", 4);
  const std::size_t fixed = block.find(signature);
  ASSERT_NE(fixed, std::string::npos) << "no fixed file information";
  ASSERT_LE(fixed + 16, block.size());
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(block[at + i]);
    return value;
  };
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(ONDRIX_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(word(fixed + 8), major << 16 | minor);
  EXPECT_EQ(word(fixed + 12), patch << 16);
  // The string table, in UTF-16: each name followed by its value.
  const auto utf16 = [](const std::string& text) {
    std::string out;
    for (char c : text) out += {c, '\0'};
    return out;
  };
  for (const char* name : {"FileVersion", "ProductVersion"}) {
    const std::size_t at = block.find(utf16(name) + std::string(2, '\0'));
    ASSERT_NE(at, std::string::npos) << name;
    // The value starts at the next 32-bit boundary.
    std::size_t value = at + utf16(name).size() + 2;
    value = (value + 3) / 4 * 4;
    EXPECT_EQ(block.compare(value, utf16(ONDRIX_VERSION).size(), utf16(ONDRIX_VERSION)), 0) << name;
  }
  EXPECT_NE(block.find(utf16("Ondrix Client")), std::string::npos) << "the product name";
}

// The advance width of a toast text at 32 pixels in the font of that file.
float toastWidthIn(const std::string& fontFile, const std::string& text) {
  return testsupport::textWidthIn(fontFile, text, 32.0f);
}

// --epg under Wine: a guide the client cannot read gives one toast, naming
// the missing file, and the red channel plays on.
TEST_F(WindowsBuild, EpgThatCannotBeReadGivesOneToastAndPlaysOn) {
  ChannelServer server(testsupport::iptvChannel(7, "Red", "red-long.ts"));
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", 60, &error, false)) << error;
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  const std::string shot = dir.file("shot.ppm");
  const ProcessResult result = client.run({"--server", server.url(), "--epg", "Z:" + dir.file("none.xml"),
                                           "--screenshot", "Z:" + shot, "--screenshot-after", "4"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>{7});
  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  EXPECT_TRUE(testsupport::isRed(image.at(640, 360))) << "the channel plays on";
  const std::string noto = testsupport::buildDir() + "/fonts/NotoSans-Regular.ttf";
  const float notRead = toastWidthIn(noto, "Programme guide could not be read: none.xml");
  const float width = static_cast<float>(testsupport::toastTextWidth(image));
  constexpr float kInkSlack = 8.0f;  // glyph ink is a few pixels narrower than the advance width
  EXPECT_LE(std::abs(width - notRead), kInkSlack) << width << " is not " << notRead;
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
  EXPECT_EQ(result.exitCode, 0) << testsupport::howItEnded(result) << "\n" << result.err;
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
