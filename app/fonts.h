// The overlay's fonts: a Latin main font at 22 px with the Thai block merged
// into it. The files come from the fonts folder beside the executable, with
// the Windows font folder and (outside Windows) the installed data folder as
// fallbacks; a file that cannot be read gives the library's default font
// instead of the library's assertion.
#pragma once

#include <functional>
#include <string>

struct ImFontAtlas;

namespace ondrix {

struct FontPaths {
  std::string latin;
  std::string thai;
};

// True when the file system has an entry of any kind at the path.
using PathExists = std::function<bool(const std::string& path)>;

// The data folder of an installed program, "<prefix>/share/ondrix-client/"
// for an executable in "<prefix>/bin/" (any folder name), ending in a
// separator; empty when baseDir is null, empty or the root.
std::string installedDataDir(const char* baseDir);

// Chooses both font files. baseDir is the executable's directory ending in a
// separator, or null/empty when there is none. Outside Windows the installed
// data folder's fonts/ is searched last, by the rule of the Windows font
// folder: when either file is still missing, each file found there replaces
// its path. Never returns an empty path.
FontPaths chooseFontPaths(const char* baseDir, const PathExists& exists);

// True when at least one byte of the file can be read.
bool fileReadable(const std::string& path);

// Adds the main font (or the default font when its file cannot be read) and,
// when the Thai path differs from the Latin one and can be read, merges the
// Thai glyphs into it.
void addFonts(ImFontAtlas& atlas, const FontPaths& paths);

// Fonts for the current overlay context, chosen beside the executable.
void loadFonts();

// The file --tv-keys takes the minus sign of "−1:42" from: Noto Sans has
// none, so Noto Sans Math beside the Latin font when it is there, else the
// Latin font itself (the Windows fonts have one).
std::string minusSignFontPath(const std::string& latin, const PathExists& exists);

// Merges the glyphs the --tv-keys texts add (the minus sign) from the file
// at `path` into the atlas's main font; nothing when it cannot be read.
void addTvGlyphs(ImFontAtlas& atlas, const std::string& path);

// With --tv-keys, after loadFonts: addTvGlyphs for the current overlay
// context, from the file chosen beside the executable.
void addTvGlyphs();

// With --epg, after loadFonts: the en dash of a programme's times
// ("20:00–21:00") from the Latin font, merged into the main font.
void addGuideGlyphs();

}  // namespace ondrix
