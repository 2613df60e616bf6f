/*
 * Reads and writes whole state files and clears up around them. A write goes to a temporary file
 * beside the target, which then takes the target's place, so a write that fails midway leaves the
 * old content alone. Leftover temporaries are recognised by the process id in their name, and an
 * unreadable file can be renamed out of the way. Failures come back as a result with a message in
 * `error`, which may be null.
 */
#include "remember/state_file.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/platform.h"
#include "app/utf8_path.h"

namespace fs = std::filesystem;

namespace ondrix {

namespace {

constexpr int kMaxAsideTries = 100;

// Returns false so that a caller can set the message and fail in one statement.
bool report(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

constexpr const char* kTemporaryMark = ".tmp-";

fs::path temporaryBeside(const fs::path& file) {
  // One name per process: its writes follow one another, and another
  // process's temporary file is never touched.
  fs::path temporary = file;
  // Process 4321 writes "x.state" through "x.state.tmp-4321"; removeStaleTemporaries parses this
  // form, so the two must agree.
  temporary += kTemporaryMark + std::to_string(processId());
  return temporary;
}

std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm parts = calendarTime(now, TimeZone::Utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  return stamp;
}

}  // namespace

FileRead readWholeFile(const fs::path& file, std::string& text, std::string* error) {
  std::error_code code;
  const fs::file_status status = fs::status(file, code);
  // Only a file known to be absent is Missing. If the status cannot be had, the type is neither
  // this nor regular, and the result is Failed.
  if (status.type() == fs::file_type::not_found) return FileRead::Missing;
  std::ifstream in;
  // Directories, pipes and devices are not opened; opening a pipe could block the start.
  if (status.type() == fs::file_type::regular) in.open(file, std::ios::binary);
  if (!in.is_open()) {
    report(error, "cannot open " + utf8Text(file));
    return FileRead::Failed;
  }
  // libstdc++ throws from a failed read of the buffer (EIO, say) rather
  // than setting badbit.
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    report(error, "cannot read " + utf8Text(file));
    return FileRead::Failed;
  }
  return FileRead::Read;
}

bool writeWholeFile(const fs::path& file, std::string_view text, std::string* error) {
  std::error_code code;
  fs::create_directories(file.parent_path(), code);
  // A folder that already exists is no error here.
  if (code) return report(error, "cannot make " + utf8Text(file.parent_path()) + ": " + code.message());
  const fs::path temporary = temporaryBeside(file);
  if (!writeAndFlush(temporary, text, error) || !replaceBy(temporary, file, error)) {
    // `code` is reused for the removal and then ignored, so the caller still gets the message of
    // the step that failed.
    fs::remove(temporary, code);
    return false;
  }
  return true;
}

void removeStaleTemporaries(const fs::path& file) {
  const std::string prefix = utf8Text(file.filename()) + kTemporaryMark;
  std::error_code code;
  // A folder that cannot be opened gives no entries rather than an exception.
  for (const auto& entry : fs::directory_iterator(file.parent_path(), code)) {
    const std::string name = utf8Text(entry.path().filename());
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // At most nine digits keeps std::stoul within range, so it cannot throw.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    // The owner may still be in the middle of its write.
    if (processMayRun(std::stoul(digits))) continue;
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
}

bool setAside(const fs::path& file, fs::path* aside, std::string* error) {
  fs::path name = file;
  name += ".bad-" + utcStamp();
  std::error_code code;
  for (int i = 1; i <= kMaxAsideTries; ++i) {
    fs::path tried = name;
    if (i > 1) {
      tried += "-";
      tried += std::to_string(i);
    }
    // A taken name is skipped because rename can replace an existing file. The stamp counts whole
    // seconds, so a second file set aside within one gets "-2".
    if (fs::exists(tried, code)) continue;
    fs::rename(file, tried, code);
    if (code) return report(error, "cannot rename " + utf8Text(file) + ": " + code.message());
    if (aside) *aside = tried;
    return true;
  }
  return report(error, "no free name beside " + utf8Text(file));
}

}  // namespace ondrix
