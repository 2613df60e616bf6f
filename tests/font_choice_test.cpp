// Which font files the overlay takes, and what it falls back to when a file
// cannot be read (the library itself would assert on such a file).
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/fonts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Base directories here end in a slash, and each file expected beside the executable is the base
// plus "fonts/" and the file name. These paths need not exist on the machine running the tests,
// since the cases say which files count as present.
constexpr const char* kBase = "/opt/ondrix/";
constexpr const char* kBesideLatin = "/opt/ondrix/fonts/NotoSans-Regular.ttf";
constexpr const char* kBesideThai = "/opt/ondrix/fonts/NotoSansThai-Regular.ttf";
// An installed program: the executable in <prefix>/bin, its data in <prefix>/share.
constexpr const char* kBin = "/usr/bin/";
constexpr const char* kBinLatin = "/usr/bin/fonts/NotoSans-Regular.ttf";
constexpr const char* kBinThai = "/usr/bin/fonts/NotoSansThai-Regular.ttf";
constexpr const char* kDataLatin = "/usr/share/ondrix-client/fonts/NotoSans-Regular.ttf";
constexpr const char* kDataThai = "/usr/share/ondrix-client/fonts/NotoSansThai-Regular.ttf";
// The cases below pin the search order of the system fonts: Segoe UI, Arial, then Tahoma for
// Latin, and leelawui, leelawad, then Tahoma for Thai. Tahoma ends both lists, so it can be chosen
// for both scripts.
constexpr const char* kSegoe = "C:/Windows/Fonts/segoeui.ttf";
constexpr const char* kArial = "C:/Windows/Fonts/arial.ttf";
constexpr const char* kTahoma = "C:/Windows/Fonts/tahoma.ttf";
constexpr const char* kLeelaUi = "C:/Windows/Fonts/leelawui.ttf";
constexpr const char* kLeelaWad = "C:/Windows/Fonts/leelawad.ttf";

// One search over a made-up file system. A path missing from existing counts as absent, yet latin
// and thai may still name such a path, because the search returns a name even when it finds
// nothing. baseDir may be null.
struct ChoiceCase {
  const char* description;
  const char* baseDir;
  std::set<std::string> existing;
  const char* latin;
  const char* thai;
};

// Taken together the rows give this order: a complete pair beside the executable, a complete pair
// in the installed data folder, then each script by itself from the system fonts. Only a script
// the system lacks takes a lone file from the first two places. With NotoSans beside, Segoe and
// leelawui present, the pair is incomplete, so Segoe wins over the NotoSans that is there; with
// only leelawad in the system folder, NotoSans is kept.
const ChoiceCase kChoices[] = {
    {"both beside the executable win over the system folder", kBase,
     {kBesideLatin, kBesideThai, kSegoe, kLeelaUi}, kBesideLatin, kBesideThai},
    {"one missing beside sends both to the system folder", kBase,
     {kBesideLatin, kSegoe, kLeelaUi}, kSegoe, kLeelaUi},
    {"system search keeps a file beside when it finds nothing for it", kBase,
     {kBesideLatin, kLeelaWad}, kBesideLatin, kLeelaWad},
    {"system lists are searched in order", nullptr, {kArial, kTahoma, kLeelaWad}, kArial, kLeelaWad},
    {"tahoma alone serves both", nullptr, {kTahoma}, kTahoma, kTahoma},
    {"nothing anywhere names the first system fonts", nullptr, {}, kSegoe, kLeelaUi},
    {"an empty base directory counts as none", "", {kBesideLatin, kBesideThai}, kSegoe, kLeelaUi},
    {"only the thai file beside", kBase, {kBesideThai}, kSegoe, kBesideThai},
    {"the installed data folder serves both when nothing lies beside", kBin,
     {kDataLatin, kDataThai}, kDataLatin, kDataThai},
    {"both beside win over the installed data folder", kBin,
     {kBinLatin, kBinThai, kDataLatin, kDataThai}, kBinLatin, kBinThai},
    {"one missing beside takes both from the installed data folder", kBin,
     {kBinLatin, kDataLatin, kDataThai}, kDataLatin, kDataThai},
    {"the installed data folder fills in what the system folder lacks", kBin,
     {kArial, kDataThai}, kArial, kDataThai},
    {"no base directory, no installed data folder", nullptr, {kDataLatin, kDataThai}, kSegoe, kLeelaUi},
};

TEST(FontChoice, PathsFollowTheSearchOrder) {
  for (const ChoiceCase& c : kChoices) {
    // The predicate answers from the row's set instead of the disk, so Windows and Linux layouts
    // are both checked on any platform.
    const ondrix::FontPaths paths =
        ondrix::chooseFontPaths(c.baseDir, [&](const std::string& path) { return c.existing.count(path) > 0; });
    EXPECT_EQ(paths.latin, c.latin) << c.description;
    EXPECT_EQ(paths.thai, c.thai) << c.description;
  }
}

// The last folder of the base is replaced by share/ondrix-client/, whatever its name: /opt/ondrix/
// gives /opt/share/ondrix-client/. The root has no folder to replace, so it gives an empty string,
// as do an empty and a null base.
TEST(FontChoice, InstalledDataFolderIsShareBesideTheExecutablesFolder) {
  const struct {
    const char* baseDir;
    std::string dataDir;
  } cases[] = {
      {"/usr/bin/", "/usr/share/ondrix-client/"},
      {"/tmp/x/bin/", "/tmp/x/share/ondrix-client/"},
      {"/opt/ondrix/", "/opt/share/ondrix-client/"},
      {"/bin/", "/share/ondrix-client/"},
      {"/", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ondrix::installedDataDir(c.baseDir), c.dataDir) << (c.baseDir ? c.baseDir : "null");
  }
}

// The Math font is looked for in the Latin font's own folder. Segoe therefore keeps its own minus
// sign although the set holds a Math file under /opt/ondrix, and a bare file name is returned
// unchanged even with a Math file of matching bare name present.
TEST(FontChoice, TheMinusSignComesFromNotoSansMathBesideTheLatinFontElseFromIt) {
  constexpr const char* kBesideMath = "/opt/ondrix/fonts/NotoSansMath-Regular.ttf";
  const struct {
    const char* description;
    const char* latin;
    std::set<std::string> existing;
    const char* minus;
  } cases[] = {
      {"Noto Sans Math beside Noto Sans", kBesideLatin, {kBesideLatin, kBesideMath}, kBesideMath},
      {"no Noto Sans Math: the Latin font", kBesideLatin, {kBesideLatin}, kBesideLatin},
      {"a Windows font has its own", kSegoe, {kSegoe, kBesideMath}, kSegoe},
      {"a path without a folder", "NotoSans-Regular.ttf", {"NotoSansMath-Regular.ttf"}, "NotoSans-Regular.ttf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ondrix::minusSignFontPath(c.latin, [&](const std::string& path) { return c.existing.count(path) > 0; }),
              c.minus)
        << c.description;
  }
}

// A fresh overlay context per test; its atlas receives the fonts.
class FontLoading : public testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    // A null name turns off ImGui's settings file, so the tests neither read nor write one in the
    // working directory.
    ImGui::GetIO().IniFilename = nullptr;
  }
  void TearDown() override {
    ImGui::DestroyContext();
  }
  static std::string shippedFont(const char* name) { return std::string(ONDRIX_BUILD_DIR) + "/fonts/" + name; }
  // Looked up through the current context on each call, so it stays right after a test replaces
  // the context.
  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
  // Sources are in the order they were added: index 0 is the main font, later ones are merged into
  // it.
  std::string sourceName(int i) { return atlas().Sources[i].Name; }
  // Must stay declared before dir, which is initialised from its path.
  testsupport::TempDir temp;
  const fs::path dir{temp.path()};
};

TEST_F(FontLoading, ShippedFontsGiveOneLatinFontWithThaiMergedIn) {
  ondrix::addFonts(atlas(), {shippedFont("NotoSans-Regular.ttf"), shippedFont("NotoSansThai-Regular.ttf")});
  // A merged file adds a source but no font, hence one font with two sources.
  ASSERT_EQ(atlas().Fonts.Size, 1);
  ASSERT_EQ(atlas().Sources.Size, 2);
  EXPECT_EQ(sourceName(0), "NotoSans-Regular.ttf");
  EXPECT_EQ(atlas().Sources[0].SizePixels, 22.0f);
  EXPECT_EQ(sourceName(1), "NotoSansThai-Regular.ttf");
  EXPECT_TRUE(atlas().Sources[1].MergeMode);
  EXPECT_TRUE(atlas().Sources[1].PixelSnapH);
  EXPECT_EQ(atlas().Sources[1].SizePixels, 22.0f);
}

// The badges' "−1:42" needs U+2212, which the shipped Noto Sans lacks (it
// would show the replacement box): the shipped fonts with the TV glyphs
// merged have it.
TEST_F(FontLoading, TheShippedFontsWithTheTvGlyphsHaveTheMinusSign) {
  const std::string latin = shippedFont("NotoSans-Regular.ttf");
  ondrix::addFonts(atlas(), {latin, shippedFont("NotoSansThai-Regular.ttf")});
  ASSERT_EQ(atlas().Fonts.Size, 1);
  // Checked before the TV glyphs are added, so that the same check at the end can only pass
  // because of them.
  EXPECT_FALSE(atlas().Fonts[0]->IsGlyphInFont(0x2212)) << "Noto Sans and Noto Sans Thai have none";

  // Comes after addFonts because a merged source needs a font already in the atlas to merge into.
  ondrix::addTvGlyphs(atlas(), ondrix::minusSignFontPath(latin, [](const std::string& path) { return fs::exists(path); }));
  ASSERT_EQ(atlas().Fonts.Size, 1);
  ASSERT_EQ(atlas().Sources.Size, 3);
  EXPECT_EQ(sourceName(2), "NotoSansMath-Regular.ttf");
  EXPECT_TRUE(atlas().Sources[2].MergeMode);
  EXPECT_TRUE(atlas().Fonts[0]->IsGlyphInFont(0x2212));
}

TEST_F(FontLoading, UnreadableMainFontFallsBackToTheDefaultFont) {
  // Opening and closing the stream leaves a file of zero bytes; with the folder named like a font
  // and the missing path, that makes three ways for a read to fail.
  std::ofstream(dir / "empty.ttf").close();
  fs::create_directories(dir / "folder.ttf");
  const std::string thai = shippedFont("NotoSansThai-Regular.ttf");
  for (const fs::path& latin : {dir / "missing.ttf", dir / "empty.ttf", dir / "folder.ttf"}) {
    // Each path starts with an empty atlas; otherwise the fonts of the previous round would add to
    // the counts. TearDown destroys the last context.
    ImGui::DestroyContext();
    ImGui::CreateContext();
    ondrix::addFonts(atlas(), {latin.string(), thai});
    ASSERT_EQ(atlas().Fonts.Size, 1) << latin;
    ASSERT_EQ(atlas().Sources.Size, 2) << latin;
    // ProggyClean is the font built into ImGui, so it needs no file.
    EXPECT_EQ(sourceName(0), "ProggyClean.ttf") << latin;
    EXPECT_EQ(sourceName(1), "NotoSansThai-Regular.ttf") << "Thai merges into the default font";
  }
}

// A missing Thai file is skipped without a substitute: no second source appears and the main font
// stays as loaded.
TEST_F(FontLoading, UnreadableThaiFontLeavesTheMainFontAlone) {
  ondrix::addFonts(atlas(), {shippedFont("NotoSans-Regular.ttf"), (dir / "missing.ttf").string()});
  ASSERT_EQ(atlas().Sources.Size, 1);
  EXPECT_EQ(sourceName(0), "NotoSans-Regular.ttf");
}

// This happens when Tahoma is chosen for both scripts. The single source is the main font itself,
// so it is not in merge mode.
TEST_F(FontLoading, EqualPathsLoadTheFileOnce) {
  const std::string font = shippedFont("NotoSans-Regular.ttf");
  ondrix::addFonts(atlas(), {font, font});
  ASSERT_EQ(atlas().Sources.Size, 1);
  EXPECT_FALSE(atlas().Sources[0].MergeMode);
}

// Only the main font has a fallback, so two missing files leave one source, not two.
TEST_F(FontLoading, NoFontFilesAtAllGiveTheDefaultFontOnly) {
  ondrix::addFonts(atlas(), {(dir / "a.ttf").string(), (dir / "b.ttf").string()});
  ASSERT_EQ(atlas().Sources.Size, 1);
  EXPECT_EQ(sourceName(0), "ProggyClean.ttf");
}

}  // namespace
