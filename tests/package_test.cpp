// The installed client, both ways a user gets it: `cmake --install` of this
// build into a private prefix, and the Debian package that cpack makes of it,
// unpacked with `dpkg -x` into a private root (nothing touches the system).
// Each must find its SDL3 and its fonts inside the tree it was installed into
// and run check mode against the channel server. The package must also pass
// Debian's own checker, lintian, and carry a manual page that man renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/headless_overlay.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::PpmImage;
using testsupport::ProcessResult;
using testsupport::TempDir;

// Packs this build as a .deb into `dir`; the path of the package, or empty
// with a test failure.
std::string makeDebianPackage(const std::string& dir) {
  // -B keeps cpack's staging tree in the test's own folder, so builds and
  // tests running side by side do not share it.
  const ProcessResult packed = testsupport::runProcess(
      {ONDRIX_CPACK_COMMAND, "--config", testsupport::buildDir() + "/CPackConfig.cmake", "-G", "DEB", "-B", dir}, 300);
  if (packed.exitCode != 0) {
    ADD_FAILURE() << "cpack failed: " << packed.out << packed.err;
    return {};
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".deb") return entry.path().string();
  }
  ADD_FAILURE() << "cpack wrote no .deb: " << packed.out;
  return {};
}

std::vector<std::string> splitDepends(const std::string& field) {
  // "libc6 (>= 2.34), libmpv2 (>= 0.30.0), ..." -> {"libc6", "libmpv2", ...}
  std::vector<std::string> names;
  std::stringstream in(field);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::stringstream words(item);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

enum class Way { CmakeInstall, DebianPackage };

void PrintTo(Way way, std::ostream* out) { *out << (way == Way::CmakeInstall ? "CmakeInstall" : "DebianPackage"); }

// Installs the client one way into a fresh folder.
class InstalledClient : public testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    root = dir.file("root");
    if (GetParam() == Way::CmakeInstall) {
      const ProcessResult installed = testsupport::runProcess(
          {ONDRIX_CMAKE_COMMAND, "--install", testsupport::buildDir(), "--prefix", root}, 300);
      ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
      prefix = root;
    } else {
      fs::create_directories(dir.file("pkg"));
      const std::string deb = makeDebianPackage(dir.file("pkg"));
      ASSERT_FALSE(deb.empty());
      const ProcessResult unpacked = testsupport::runProcess({"dpkg", "-x", deb, root}, 120);
      ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
      prefix = root + "/usr";
      // The package links to the fonts of fonts-noto-core, a dependency: the
      // system's copy of that package stands in for it inside the root.
      const fs::path noto = root + ONDRIX_FONT_SOURCE_DIR;
      fs::create_directories(noto.parent_path());
      fs::create_directory_symlink(ONDRIX_FONT_SOURCE_DIR, noto);
    }
    client = prefix + "/bin/ondrix-client";
    ASSERT_TRUE(fs::exists(client)) << client;
  }

  // Runs the installed client without a window to the end.
  ProcessResult run(const std::vector<std::string>& args, double timeoutSeconds = 60) {
    std::vector<std::string> argv = {client};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProcess(argv, timeoutSeconds);
  }

  TempDir dir;
  std::string root;
  std::string prefix;  // <root> for cmake --install, <root>/usr for the package
  std::string client;
};

TEST_P(InstalledClient, FindsItsSdlAndListsTheChannelsInCheckMode) {
  // ldd resolves the libraries as the dynamic loader will for this file.
  const ProcessResult linked = testsupport::runProcess({"ldd", client}, 60);
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  const std::size_t line = linked.out.find("libSDL3.so.0 => ");
  ASSERT_NE(line, std::string::npos) << linked.out;
  const std::string sdl = linked.out.substr(line + 16, linked.out.find(' ', line + 16) - line - 16);
  if (ONDRIX_SDL3_BUNDLED) {
    EXPECT_EQ(fs::canonical(sdl), fs::canonical(prefix + "/" ONDRIX_PRIVATE_LIB_DIR "/libSDL3.so.0"))
        << "the SDL3 of scripts/setup goes with the program: " << linked.out;
  } else {
    EXPECT_EQ(sdl.rfind(root, 0), std::string::npos) << "a system SDL3 is not bundled: " << linked.out;
  }

  ChannelServer server(
      "1\tOne\t0\t0\tiptv\t{base}/media/1.ts\n"
      "5\tTuner Only\t482\t0\n"
      "103\tช่องไทย\t522\t0\tdvb\t{base}/media/103.ts\n");
  ASSERT_TRUE(server.start());
  const ProcessResult checked = run({"--check", "--server", server.url()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_EQ(checked.out, "  1  [NET] One\n"
                         "103  [NET] ช่องไทย\n"
                         "2 online channels from 127.0.0.1:" +
                             std::to_string(server.port()) + "\n");
}

// The advance width of `text` at the toast's 32 pixels in a font of the atlas.
template <typename AddFont>
float toastWidth(AddFont&& addFont, const std::string& text) {
  testsupport::HeadlessOverlay overlay;
  ImFont* font = addFont(*overlay.io().Fonts);
  float width = 0.0f;
  overlay.frame([&] { width = font->CalcTextSizeA(32.0f, FLT_MAX, 0.0f, text.c_str()).x; });
  return width;
}

// The toast of an unreachable server is drawn in the Noto Sans installed with
// the program; without the installed fonts folder it is drawn in the
// library's default font, so the width tells which the program found.
TEST_P(InstalledClient, DrawsTheToastInTheInstalledFonts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test starts one)";
  const std::string fonts = prefix + "/share/ondrix-client/fonts";
  for (const char* font : {"NotoSans-Regular.ttf", "NotoSansThai-Regular.ttf"}) {
    // Links, not copies, to the files of the font package.
    const fs::path link = fonts + "/" + font;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::canonical(link), fs::canonical(std::string(ONDRIX_FONT_SOURCE_DIR) + "/" + font));
  }
  ASSERT_FALSE(fs::exists(prefix + "/bin/fonts")) << "the installed layout has no fonts beside the executable";

  ChannelServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string toast = "Cannot reach " + url;
  const float noto = toastWidth(
      [&](ImFontAtlas& atlas) { return atlas.AddFontFromFileTTF((fonts + "/NotoSans-Regular.ttf").c_str(), 22.0f); },
      toast);
  const float fallback = toastWidth([](ImFontAtlas& atlas) { return atlas.AddFontDefault(); }, toast);
  // Glyph ink is a few pixels narrower than the advance width.
  constexpr float kInkSlack = 8.0f;
  ASSERT_GT(std::abs(noto - fallback), 4 * kInkSlack) << "the two fonts can be told apart";

  const auto toastInScreenshot = [&](const char* name) {
    const std::string shot = dir.file(name);
    const ProcessResult result = run({"--server", url, "--screenshot", shot, "--screenshot-after", "1"}, 90);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    PpmImage image;
    EXPECT_TRUE(testsupport::readPpm(shot, image)) << shot;
    return static_cast<float>(testsupport::toastTextWidth(image));
  };
  EXPECT_NEAR(toastInScreenshot("installed.ppm"), noto, kInkSlack);

  fs::remove_all(fonts);
  const float without = toastInScreenshot("without-fonts.ppm");
  EXPECT_LT(std::abs(without - fallback), std::abs(without - noto))
      << "without its fonts folder the program falls back to the default font: " << without;
}

INSTANTIATE_TEST_SUITE_P(Ways, InstalledClient, testing::Values(Way::CmakeInstall, Way::DebianPackage),
                         [](const testing::TestParamInfo<Way>& row) {
                           return row.param == Way::CmakeInstall ? "CmakeInstall" : "DebianPackage";
                         });

// The package names what the program needs at run time, every name a package
// this machine has installed, and carries the desktop entry and the icon.
TEST(DebianPackage, DependsOnTheRuntimePackagesAndShipsDesktopEntryAndIcon) {
  TempDir dir;
  const std::string deb = makeDebianPackage(dir.path());
  ASSERT_FALSE(deb.empty());

  const ProcessResult field = testsupport::runProcess({"dpkg-deb", "-f", deb, "Depends"}, 60);
  ASSERT_EQ(field.exitCode, 0) << field.err;
  const std::vector<std::string> depends = splitDepends(field.out);
  std::vector<std::string> expected = {"libc6", "libstdc++6", "libmpv2", "fonts-noto-core"};
  if (ONDRIX_SDL3_BUNDLED) {
    // SDL3 opens these itself, so no tool finds them in the executable.
    expected.insert(expected.end(), {"libx11-6", "libxext6", "libgl1"});
  }
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(depends.begin(), depends.end(), name), depends.end()) << name << " in " << field.out;
  }
  for (const std::string& name : depends) {
    const ProcessResult status = testsupport::runProcess({"dpkg-query", "-W", "-f", "${Status}", name}, 60);
    EXPECT_EQ(status.out, "install ok installed") << name << " is a Debian package: " << status.err;
  }

  const ProcessResult listing = testsupport::runProcess({"dpkg-deb", "-c", deb}, 60);
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  for (const char* path : {"./usr/bin/ondrix-client", "./usr/share/applications/ondrix-client.desktop",
                           "./usr/share/icons/hicolor/scalable/apps/ondrix-client.svg",
                           "./usr/share/man/man1/ondrix-client.1.gz", "./usr/share/doc/ondrix-client/copyright",
                           "./usr/share/doc/ondrix-client/changelog.gz"}) {
    EXPECT_NE(listing.out.find(std::string(" ") + path + "\n"), std::string::npos) << path << " in\n" << listing.out;
  }
  // The fonts are relative links into the font package's folder.
  for (const char* font : {"NotoSans-Regular.ttf", "NotoSansThai-Regular.ttf"}) {
    const std::string link = std::string(" ./usr/share/ondrix-client/fonts/") + font + " -> ../../fonts/truetype/noto/" +
                             font + "\n";
    EXPECT_NE(listing.out.find(link), std::string::npos) << link << " in\n" << listing.out;
    const ProcessResult owner =
        testsupport::runProcess({"dpkg-query", "-S", std::string("/usr/share/fonts/truetype/noto/") + font}, 60);
    EXPECT_EQ(owner.out.rfind("fonts-noto-core: ", 0), 0u) << owner.out << owner.err;
  }

  // The desktop entry starts the installed command and names the icon's file.
  const std::string root = dir.file("root");
  ASSERT_EQ(testsupport::runProcess({"dpkg", "-x", deb, root}, 120).exitCode, 0);
  std::ifstream file(root + "/usr/share/applications/ondrix-client.desktop");
  const std::string entry((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=ondrix-client\n",
                           "\nIcon=ondrix-client\n", "\nCategories=AudioVideo;TV;Player;\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
  }
  const ProcessResult icon = testsupport::runProcess(
      {"xmllint", "--noout", root + "/usr/share/icons/hicolor/scalable/apps/ondrix-client.svg"}, 60);
  EXPECT_EQ(icon.exitCode, 0) << "the icon is well-formed SVG: " << icon.err;
}

// Debian's package checker at its default level: no error, no warning.
TEST(DebianPackage, LintianReportsNothing) {
  TempDir dir;
  const std::string deb = makeDebianPackage(dir.path());
  ASSERT_FALSE(deb.empty());
  const ProcessResult checked = testsupport::runProcess({"lintian", "--fail-on", "error,warning", deb}, 240);
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "") << "lintian's findings";
}

// man renders the packaged page, which names every option of the usage text
// and of the extensions, and every key.
TEST(DebianPackage, ManualPageRendersAndNamesEveryOptionAndKey) {
  TempDir dir;
  const std::string deb = makeDebianPackage(dir.path());
  ASSERT_FALSE(deb.empty());
  const std::string root = dir.file("root");
  ASSERT_EQ(testsupport::runProcess({"dpkg", "-x", deb, root}, 120).exitCode, 0);
  const std::string page = root + "/usr/share/man/man1/ondrix-client.1.gz";
  ASSERT_TRUE(fs::exists(page));

  const ProcessResult rendered = testsupport::runProcess(
      {"man", "--warnings", "-E", "ascii", "-l", page}, 60, {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"LC_ALL", "C"}});
  EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
  EXPECT_EQ(rendered.err, "") << "groff's warnings";
  // Bold and underline come as overstrikes ("x\bx", "_\bx"): keep the
  // letters.
  std::string text;
  for (char c : rendered.out) {
    if (c == '\b') {
      if (!text.empty()) text.pop_back();
      continue;
    }
    text += c;
  }
  EXPECT_NE(text.find("ondrix-client - full-window television client"), std::string::npos) << text;

  std::vector<std::string> words;
  const std::string usage = kUsageText;
  for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    words.push_back(usage.substr(at, usage.find_first_of(" ]\n", at) - at));
  }
  ASSERT_GE(words.size(), 5u) << usage;
  words.insert(words.end(), {"--fast-zap", "--tv-keys", "--help", "Up, Down", "Enter, Space", "Tab, L", "F, F11",
                             "M", "Escape, Q", "0 to 9", "Backspace", "Page Up, Page Down", "Volume keys", "A",
                             "Gamepad"});
  // Each is the tag of a paragraph: at the indent, and followed by its
  // argument or the end of the line, or, when shorter than the 7 columns
  // between the tag and its text, by spaces up to that text.
  constexpr std::size_t kTagWidth = 7;
  const auto tagged = [&](const std::string& word) {
    for (std::size_t at = text.find("\n       " + word); at != std::string::npos;
         at = text.find("\n       " + word, at + 1)) {
      const std::size_t after = at + 8 + word.size();
      if (word.size() < kTagWidth) {
        const std::size_t body = at + 8 + kTagWidth;
        if (body < text.size() && text.find_first_not_of(' ', after) == body) return true;
      } else if (after < text.size() && (text[after] == ' ' || text[after] == '\n')) {
        return true;
      }
    }
    return false;
  };
  for (const std::string& word : words) EXPECT_TRUE(tagged(word)) << word << " in\n" << text;
}

}  // namespace
