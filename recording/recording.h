// The rules of recording the shown channel (--tv-keys, the R key): the file
// name made from the channel's name and the start time, the badge's text and
// what R does. Pure: the folder, the files and the clock are the caller's
// (recording/recorder.h).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "app/platform.h"

namespace ondrix {

// Which file system's refusals a name must avoid.
enum class NameRules { Posix, Windows };

inline constexpr NameRules kLocalNameRules = kWindows ? NameRules::Windows : NameRules::Posix;

// The most bytes of the channel's name that go into a file name: with the
// time, a " (99)" and ".ts" it stays within the 255 bytes (ext4) or UTF-16
// units (NTFS) that a name may have.
inline constexpr std::size_t kMaxNameStemBytes = 200;
// What a recording of a channel without a usable name is called.
inline constexpr const char* kUnnamedStem = "Recording";

// The channel's name as one safe file-name part: every character the rules
// refuse, and every separator, becomes "_"; a leading dot too, so the file is
// neither hidden nor "..". Under the Windows rules a name that Windows
// reserves (CON, NUL, COM1, ...) before its first dot gets a "_" in front,
// and trailing dots and blanks go. Cut to kMaxNameStemBytes on a character
// boundary; kUnnamedStem when nothing is left.
std::string safeNameStem(std::string_view channelName, NameRules rules);

// "Channel name 2026-12-14 21-05-33.ts" for a start at that local time; with
// `copy` above 1 the file of that number among names already taken:
// "Channel name 2026-12-14 21-05-33 (2).ts".
std::string recordingFileName(std::string_view channelName, const std::tm& localStart, NameRules rules,
                              int copy = 1);

// The badge while recording: "REC 0:42", "REC 59:59", "REC 1:00:00".
std::string recordingBadge(double seconds);

// What R does.
enum class RecordAction {
  Start,    // a channel is shown and nothing records
  Stop,     // a recording runs
  Nothing,  // no channel shown: a toast says so
};

RecordAction recordKeyAction(bool recording, bool channelShown);

}  // namespace ondrix
