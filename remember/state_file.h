// The file layer of --remember: a file written whole or not at all, and a bad
// file set aside, on the system calls of app/platform.h (where the state
// folder is found too). Plain file-system calls, no SDL or mpv; wide-character
// paths on Windows. Failures return false with a short message in *error;
// nothing is thrown.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ondrix {

enum class FileRead { Read, Missing, Failed };

// Reads the whole file into `text`: Missing when there is no such file,
// Failed when it cannot be read.
FileRead readWholeFile(const std::filesystem::path& file, std::string& text, std::string* error);

// Replaces `file` by `text` atomically: the folder is made when missing, the
// text goes to a temporary file of this process beside it, flushed to the
// disk, then renamed over the old one. Readers see the old file or the new,
// never a part; of two writers at once the later rename wins.
bool writeWholeFile(const std::filesystem::path& file, std::string_view text, std::string* error);

// Removes the temporary files beside `file` that writers which no longer
// run left behind (killed between the write and the rename); those of a
// running process, perhaps another client writing now, stay.
void removeStaleTemporaries(const std::filesystem::path& file);

// Renames `file` to "<file>.bad-<UTC date and time>" (with "-N" added when
// that is taken) and returns the new name in *aside.
bool setAside(const std::filesystem::path& file, std::filesystem::path* aside, std::string* error);

}  // namespace ondrix
