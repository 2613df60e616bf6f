#include "app/fonts.h"

#include <SDL3/SDL_filesystem.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "app/platform.h"
#include "app/utf8_path.h"

namespace ondrix {

namespace {

constexpr float kFontSize = 22.0f;

// The atlas keeps these pointers for as long as the fonts exist.
constexpr ImWchar kLatinRanges[] = {0x0020, 0x00FF, 0};
constexpr ImWchar kThaiRanges[] = {0x0E00, 0x0E7F, 0};

constexpr ImWchar kTvRanges[] = {0x2212, 0x2212, 0};  // MINUS SIGN
constexpr ImWchar kGuideRanges[] = {0x2013, 0x2013, 0};  // EN DASH
constexpr const char* kMinusSignFont = "NotoSansMath-Regular.ttf";

constexpr const char* kSystemLatin[] = {"C:/Windows/Fonts/segoeui.ttf", "C:/Windows/Fonts/arial.ttf",
                                        "C:/Windows/Fonts/tahoma.ttf"};
constexpr const char* kSystemThai[] = {"C:/Windows/Fonts/leelawui.ttf", "C:/Windows/Fonts/leelawad.ttf",
                                       "C:/Windows/Fonts/tahoma.ttf"};

// Replaces path with the first candidate that exists; leaves it alone if none.
template <std::size_t N>
void takeFirstExisting(std::string& path, const char* const (&candidates)[N], const PathExists& exists) {
  for (const char* candidate : candidates) {
    if (exists(candidate)) {
      path = candidate;
      return;
    }
  }
}

bool entryExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(utf8Path(path), error);
}

}  // namespace

std::string installedDataDir(const char* baseDir) {
  if (!baseDir || !*baseDir) return {};
  std::string dir = baseDir;
  dir.pop_back();  // the separator that ends the executable's directory
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos || dir.empty()) return {};
  return dir.substr(0, slash + 1) + "share/ondrix-client/";
}

FontPaths chooseFontPaths(const char* baseDir, const PathExists& exists) {
  FontPaths paths;
  if (baseDir && *baseDir) {
    const std::string dir = baseDir;
    if (exists(dir + "fonts/NotoSans-Regular.ttf")) paths.latin = dir + "fonts/NotoSans-Regular.ttf";
    if (exists(dir + "fonts/NotoSansThai-Regular.ttf")) paths.thai = dir + "fonts/NotoSansThai-Regular.ttf";
  }
  // A missing file beside the executable sends both to the system folder, so
  // the pair always comes from one place when the system has both.
  if (paths.latin.empty() || paths.thai.empty()) {
    takeFirstExisting(paths.latin, kSystemLatin, exists);
    takeFirstExisting(paths.thai, kSystemThai, exists);
  }
  // An installed program lives in <prefix>/bin with its data in
  // <prefix>/share (not on Windows); searched last and by the same rule, so a
  // build tree or a folder with the fonts beside the executable is read as
  // before.
  if (!kWindows && (paths.latin.empty() || paths.thai.empty())) {
    const std::string dir = installedDataDir(baseDir);
    if (!dir.empty()) {
      if (exists(dir + "fonts/NotoSans-Regular.ttf")) paths.latin = dir + "fonts/NotoSans-Regular.ttf";
      if (exists(dir + "fonts/NotoSansThai-Regular.ttf")) paths.thai = dir + "fonts/NotoSansThai-Regular.ttf";
    }
  }
  if (paths.latin.empty()) paths.latin = kSystemLatin[0];
  if (paths.thai.empty()) paths.thai = kSystemThai[0];
  return paths;
}

bool fileReadable(const std::string& path) {
  std::ifstream file(utf8Path(path), std::ios::binary);
  // Opening alone is not enough: a directory opens but cannot be read.
  return file.get() != std::ifstream::traits_type::eof();
}

void addFonts(ImFontAtlas& atlas, const FontPaths& paths) {
  // The library asserts on a file it cannot load, so unreadable files never reach it.
  ImFont* main = nullptr;
  if (fileReadable(paths.latin)) main = atlas.AddFontFromFileTTF(paths.latin.c_str(), kFontSize, nullptr, kLatinRanges);
  if (!main) atlas.AddFontDefault();

  if (paths.thai == paths.latin || !fileReadable(paths.thai)) return;
  ImFontConfig config;
  config.MergeMode = true;
  config.PixelSnapH = true;
  atlas.AddFontFromFileTTF(paths.thai.c_str(), kFontSize, &config, kThaiRanges);
}

std::string minusSignFontPath(const std::string& latin, const PathExists& exists) {
  const std::size_t slash = latin.rfind('/');
  if (slash == std::string::npos) return latin;
  const std::string math = latin.substr(0, slash + 1) + kMinusSignFont;
  return exists(math) ? math : latin;
}

void addTvGlyphs(ImFontAtlas& atlas, const std::string& path) {
  if (!fileReadable(path)) return;
  ImFontConfig config;
  config.MergeMode = true;
  atlas.AddFontFromFileTTF(path.c_str(), kFontSize, &config, kTvRanges);
}

void addTvGlyphs() {
  const FontPaths paths = chooseFontPaths(SDL_GetBasePath(), entryExists);
  addTvGlyphs(*ImGui::GetIO().Fonts, minusSignFontPath(paths.latin, entryExists));
}

void addGuideGlyphs() {
  const FontPaths paths = chooseFontPaths(SDL_GetBasePath(), entryExists);
  if (!fileReadable(paths.latin)) return;
  ImFontConfig config;
  config.MergeMode = true;
  ImGui::GetIO().Fonts->AddFontFromFileTTF(paths.latin.c_str(), kFontSize, &config, kGuideRanges);
}

void loadFonts() { addFonts(*ImGui::GetIO().Fonts, chooseFontPaths(SDL_GetBasePath(), entryExists)); }

}  // namespace ondrix
