// What differs between the systems the client runs on, in one unit: the
// environment, the user's folders, local and UTC time, process ids, files
// made anew or written to the disk, and the console's calls (for the guard
// of app/console.h). Besides the socket layer (net/socket.*), the only code
// with _WIN32 branches; a rule elsewhere that differs by system asks
// kWindows. Paths and texts are UTF-8; failures return false with a short
// message in *error; nothing is thrown.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Reads one environment variable: its value, or nothing when it is unset.
// The program reads its own process's (processEnvironment); tests give a
// table, so that no test changes the environment of the process it runs in.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// This process's environment, read at each lookup; UTF-8 on Windows too.
Environment processEnvironment();

// The folder the client keeps its state in: "$XDG_STATE_HOME/ondrix-client"
// (an absolute XDG_STATE_HOME only), else "$HOME/.local/state/ondrix-client";
// on Windows "Ondrix Client" in the roaming application data folder
// (%APPDATA% when the system names none). Empty when none is known.
std::filesystem::path stateFolder(const Environment& environment);

// The folder recordings go to, UTF-8: the XDG videos folder (~/Videos where
// none is set); on Windows the Videos known folder. Empty when there is no
// home to find it in.
std::string videosFolder(const Environment& environment);

// The XDG videos folder: XDG_VIDEOS_DIR in the text of a user-dirs.dirs file
// ("$HOME/..." or an absolute path, in double quotes, shell escapes), else
// home + "/Videos". `userDirs` may be empty (no such file).
std::string videosFolderFromUserDirs(std::string_view userDirs, const std::string& home);

// Where the user-dirs.dirs file is: $XDG_CONFIG_HOME when it is an absolute
// path, else home + "/.config". The arguments are the variables' values, empty
// when unset.
std::string userDirsPath(const std::string& xdgConfigHome, const std::string& home);

enum class TimeZone { Local, Utc };

// The calendar time of `when` in that zone.
std::tm calendarTime(std::time_t when, TimeZone zone);

// The time now, in UTC seconds since 1970.
std::int64_t utcSeconds();

// This process's id.
unsigned long processId();

// False only when the system says there is no process `pid`.
bool processMayRun(unsigned long pid);

// Creates an empty file only if no file of that name exists: 0, else the
// errno value (EEXIST when the name is taken).
int createNewFile(const std::filesystem::path& path);

// Writes `text` to `file` (created for this user alone, or truncated) and
// flushes it to the disk.
bool writeAndFlush(const std::filesystem::path& file, std::string_view text, std::string* error);

// Renames `from` over `to` (replacing it) so that the rename itself reaches
// the disk.
bool replaceBy(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);

// Adds or removes the handler of the console's control events (Ctrl+C,
// Ctrl+Break, the closing of the console window), which puts the console's
// code page back (restoreConsoleCodePage, app/console.h) before the event
// goes on. Nothing to do elsewhere.
void watchConsoleControlEvents(bool watch);

}  // namespace ondrix
