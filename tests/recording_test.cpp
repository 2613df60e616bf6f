// The rules of a recording as tables: the file name from the channel's name
// and the start time under both file systems' rules, the videos folder from
// a user-dirs text, the badge's text and what R does.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "recording/recording.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

using ondrix::NameRules;

// Takes calendar numbers as people write them and stores the offsets std::tm uses: years since
// 1900 and months from 0, so 2026 and 12 become 126 and 11. Weekday, day of the year and the
// daylight flag stay zero, because nothing here normalises the value.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The single-digit minute makes the expected names prove zero padding (21-05-33), and December,
// stored as 11, would expose a month written without adding 1.
const std::tm kStart = at(2026, 12, 14, 21, 5, 33);

// The channel is a std::string rather than a C string so that a row can hold a NUL byte, which
// needs an explicit length. The test body never reads the label.
struct NameCase {
  const char* what;
  std::string channel;
  NameRules rules;
  std::string file;
};

// The space after the last escape matters: a hex escape swallows every hex digit that follows it,
// so a 3 placed directly there would become part of the byte.
const std::string kThai = "\xE0\xB8\x8A\xE0\xB9\x88\xE0\xB8\xAD\xE0\xB8\x87 3";  // "ช่อง 3"

// Rows that meet several rules also fix their order. "../../etc/passwd" first becomes
// ".._.._etc_passwd", then its leading dot turns into "_". For ".." on Windows the leading dot is
// replaced first, giving "_.", and the trailing dot is then dropped; trimming first would leave
// nothing and yield "Recording". Reserved names are matched without regard to case and on the part
// before the dot.
const NameCase kNames[] = {
    {"plain", "Channel name", NameRules::Posix, "Channel name 2026-12-14 21-05-33.ts"},
    {"Thai kept as it is", kThai, NameRules::Windows, kThai + " 2026-12-14 21-05-33.ts"},
    {"slashes never separate", "News/Sport", NameRules::Posix, "News_Sport 2026-12-14 21-05-33.ts"},
    {"a way up is no way up", "../../etc/passwd", NameRules::Posix, "_._.._etc_passwd 2026-12-14 21-05-33.ts"},
    {"dot dot alone", "..", NameRules::Windows, "_ 2026-12-14 21-05-33.ts"},
    {"a hidden name is not hidden", ".secret", NameRules::Posix, "_secret 2026-12-14 21-05-33.ts"},
    {"NUL byte", std::string("A\0B", 3), NameRules::Posix, "A_B 2026-12-14 21-05-33.ts"},
    {"what Windows refuses", "a<b>c:d\"e/f\\g|h?i*j", NameRules::Windows, "a_b_c_d_e_f_g_h_i_j 2026-12-14 21-05-33.ts"},
    {"the same on Linux", "a<b>c:d\"e\\g|h?i*j", NameRules::Posix, "a<b>c:d\"e\\g|h?i*j 2026-12-14 21-05-33.ts"},
    {"control characters on Windows", "Tab\there\nnow", NameRules::Windows, "Tab_here_now 2026-12-14 21-05-33.ts"},
    {"backslash paths on Windows", "..\\..\\Windows", NameRules::Windows, "_._.._Windows 2026-12-14 21-05-33.ts"},
    {"trailing dots and blanks on Windows", "Channel. . ", NameRules::Windows, "Channel 2026-12-14 21-05-33.ts"},
    {"reserved name", "CON", NameRules::Windows, "_CON 2026-12-14 21-05-33.ts"},
    {"reserved in any case", "nul", NameRules::Windows, "_nul 2026-12-14 21-05-33.ts"},
    {"reserved before a dot", "Com1.tv", NameRules::Windows, "_Com1.tv 2026-12-14 21-05-33.ts"},
    {"reserved with a superscript digit", "LPT\xC2\xB9", NameRules::Windows, "_LPT\xC2\xB9 2026-12-14 21-05-33.ts"},
    {"not reserved: COM0", "COM0", NameRules::Windows, "COM0 2026-12-14 21-05-33.ts"},
    {"not reserved: longer", "CONSOLE", NameRules::Windows, "CONSOLE 2026-12-14 21-05-33.ts"},
    {"reserved names are fine on Linux", "CON", NameRules::Posix, "CON 2026-12-14 21-05-33.ts"},
    {"empty name", "", NameRules::Posix, "Recording 2026-12-14 21-05-33.ts"},
    {"blanks only", "   ", NameRules::Windows, "Recording 2026-12-14 21-05-33.ts"},
};

// Serves only the TEST_P below. The plain TESTs that share its name derive from testing::Test and
// have no parameter to read.
class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, AreSafeOnTheirFileSystem) {
  const NameCase& c = GetParam();
  EXPECT_EQ(ondrix::recordingFileName(c.channel, kStart, c.rules), c.file);
}

// The cases run as Recording/FileNames.AreSafeOnTheirFileSystem/N, where N is the row's position
// from 0, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Recording, FileNames, testing::ValuesIn(kNames));

TEST(FileNames, ACopyIsNumbered) {
  EXPECT_EQ(ondrix::recordingFileName("News", kStart, NameRules::Posix, 2), "News 2026-12-14 21-05-33 (2).ts");
  EXPECT_EQ(ondrix::recordingFileName("News", kStart, NameRules::Posix, 1), "News 2026-12-14 21-05-33.ts");
}

// A long name is cut before the limit and never inside a character: each
// Thai letter is three bytes, so the cut falls where no whole one fits.
TEST(FileNames, ALongNameIsCutOnACharacterBoundary) {
  // At least three times the limit, so a cut is needed whatever the constant's value is.
  std::string thai;
  while (thai.size() < 3 * ondrix::kMaxNameStemBytes) thai += "\xE0\xB8\x81";  // "ก"
  for (const NameRules rules : {NameRules::Posix, NameRules::Windows}) {
    const std::string stem = ondrix::safeNameStem(thai, rules);
    EXPECT_LE(stem.size(), ondrix::kMaxNameStemBytes);
    // Together with the line above, this demands the longest stem that fits: with a limit of 200
    // bytes, only 198 would pass, as 66 letters of three bytes.
    EXPECT_GT(stem.size(), ondrix::kMaxNameStemBytes - 3);
    EXPECT_EQ(stem.size() % 3, 0u) << "a whole number of letters";
    EXPECT_EQ(thai.compare(0, stem.size(), stem), 0);
  }
  // One-byte letters leave no remainder, so the stem must fill the limit exactly. The 300 has to
  // stay above the limit for this to test a cut.
  const std::string ascii(300, 'x');
  EXPECT_EQ(ondrix::safeNameStem(ascii, NameRules::Posix), std::string(ondrix::kMaxNameStemBytes, 'x'));
  // 255 bytes is the usual limit for one file name on Linux. The time takes 20 bytes with its
  // blank, " (99)" takes 5 and ".ts" 3, which leaves 227 for the stem.
  const std::string file = ondrix::recordingFileName(thai, kStart, NameRules::Posix, 99);
  EXPECT_LE(file.size(), 255u) << file;
}

// Here userDirs is the text of the file, not its path; an empty text stands for a file that is
// absent.
struct FolderCase {
  const char* what;
  std::string userDirs;
  std::string folder;
};

// "/home/viewer/Videos" is the fallback when no line is usable, so rows expecting it show a line
// being rejected. Only a quoted value that is absolute or starts with $HOME/ counts. The Thai row
// also has no final newline, so the last line must be read without one.
const FolderCase kFolders[] = {
    {"no file", "", "/home/viewer/Videos"},
    {"as xdg-user-dirs writes it", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filmy\"\n",
     "/home/viewer/Filmy"},
    {"absolute", "XDG_VIDEOS_DIR=\"/srv/videos/\"\n", "/srv/videos"},
    {"Thai, indented", "  XDG_VIDEOS_DIR=\"$HOME/\xE0\xB8\xA7\xE0\xB8\xB4\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB9\x82\xE0\xB8\xAD\"",
     "/home/viewer/\xE0\xB8\xA7\xE0\xB8\xB4\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB9\x82\xE0\xB8\xAD"},
    {"shell escapes", "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"\n", "/home/viewer/My \"Films\""},
    {"the home itself (switched off)", "XDG_VIDEOS_DIR=\"$HOME/\"\n", "/home/viewer"},
    {"a later line wins", "XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"$HOME/B\"\n", "/home/viewer/B"},
    {"commented out", "#XDG_VIDEOS_DIR=\"$HOME/A\"\n", "/home/viewer/Videos"},
    {"unquoted is not the format", "XDG_VIDEOS_DIR=$HOME/A\n", "/home/viewer/Videos"},
    {"unterminated quote", "XDG_VIDEOS_DIR=\"$HOME/A\n", "/home/viewer/Videos"},
    {"relative is not the format", "XDG_VIDEOS_DIR=\"Videos2\"\n", "/home/viewer/Videos"},
    {"$HOMEX is not $HOME", "XDG_VIDEOS_DIR=\"$HOMEX/A\"\n", "/home/viewer/Videos"},
    {"another key", "XDG_VIDEOS_DIRS=\"$HOME/A\"\n", "/home/viewer/Videos"},
    {"carriage returns", "XDG_VIDEOS_DIR=\"$HOME/A\"\r\n", "/home/viewer/A"},
};

class VideosFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(VideosFolders, ComeFromTheUserDirsText) {
  // The home is passed in, so the result doesn't depend on the HOME of the machine running the
  // test.
  EXPECT_EQ(ondrix::videosFolderFromUserDirs(GetParam().userDirs, "/home/viewer"), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Recording, VideosFolders, testing::ValuesIn(kFolders));

TEST(VideosFolders, TheUserDirsFileFollowsXdgConfigHome) {
  EXPECT_EQ(ondrix::userDirsPath("", "/home/viewer"), "/home/viewer/.config/user-dirs.dirs");
  EXPECT_EQ(ondrix::userDirsPath("/etc/cfg", "/home/viewer"), "/etc/cfg/user-dirs.dirs");
  // A relative XDG_CONFIG_HOME is ignored as if unset, not joined to the home.
  EXPECT_EQ(ondrix::userDirsPath("relative/cfg", "/home/viewer"), "/home/viewer/.config/user-dirs.dirs");
}

// The lookup reads the run's environment and the user-dirs file it names.
TEST(VideosFolders, AreFoundThroughTheGivenEnvironment) {
  const testsupport::TempDir home;
  // The folder must exist first, since an ofstream doesn't create parent folders.
  std::filesystem::create_directories(home.file("cfg"));
  // The stream is a temporary that closes at the end of this statement, so the text is on file
  // before the lookups read it.
  std::ofstream(home.file("cfg/user-dirs.dirs")) << "XDG_VIDEOS_DIR=\"$HOME/Filmy\"\n";
  using testsupport::tableEnvironment;
  EXPECT_EQ(ondrix::videosFolder(tableEnvironment({})), "") << "no home";
  EXPECT_EQ(ondrix::videosFolder(tableEnvironment({{"HOME", ""}})), "") << "an empty home";
  EXPECT_EQ(ondrix::videosFolder(tableEnvironment({{"HOME", home.path()}})), home.path() + "/Videos")
      << "no user-dirs file in the home's .config";
  // Same home as the lookup before; only XDG_CONFIG_HOME differs, so the changed answer must come
  // from the file, with $HOME filled in from the table.
  EXPECT_EQ(ondrix::videosFolder(tableEnvironment({{"HOME", home.path()}, {"XDG_CONFIG_HOME", home.file("cfg")}})),
            home.path() + "/Filmy");
}

struct BadgeCase {
  double seconds;
  const char* text;
};

// Fractions are dropped, not rounded: 3599.9 stays at 59:59. The hour appears from 3600 on, and
// minutes then get two digits: 3723 = 3600 + 2 * 60 + 3 gives 1:02:03. Negative times count as
// zero.
const BadgeCase kBadges[] = {
    {0.0, "REC 0:00"},    {0.99, "REC 0:00"},      {42.5, "REC 0:42"},        {60.0, "REC 1:00"},
    {599.0, "REC 9:59"},  {3599.9, "REC 59:59"},   {3600.0, "REC 1:00:00"},   {3723.0, "REC 1:02:03"},
    {36000.0, "REC 10:00:00"}, {-0.5, "REC 0:00"},  // a clock read just before the start
};

TEST(RecordingBadge, ShowsMinutesThenHours) {
  for (const BadgeCase& c : kBadges) EXPECT_EQ(ondrix::recordingBadge(c.seconds), c.text) << c.seconds;
}

TEST(RecordKey, StartsStopsOrSaysThereIsNothing) {
  using ondrix::RecordAction;
  // All four combinations are listed. A running recording decides alone; whether something is
  // shown matters only when none runs.
  struct {
    bool recording, shown;
    RecordAction action;
  } const cases[] = {
      {false, true, RecordAction::Start},
      {true, true, RecordAction::Stop},
      {true, false, RecordAction::Stop},  // what records is saved even with nothing shown
      {false, false, RecordAction::Nothing},
  };
  // On failure the two flags print as digits, so "01" means not recording with a channel shown.
  for (const auto& c : cases)
    EXPECT_EQ(ondrix::recordKeyAction(c.recording, c.shown), c.action) << c.recording << c.shown;
}

}  // namespace
