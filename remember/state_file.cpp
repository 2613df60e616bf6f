// POSIX calls, or the Win32 ones under _WIN32: the only file of --remember
// that knows which.
#include "remember/state_file.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// FOLDERID_RoamingAppData defined here, not taken from a library.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "app/utf8_path.h"

namespace fs = std::filesystem;

namespace ondrix {

namespace {

constexpr int kMaxAsideTries = 100;

bool report(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

constexpr const char* kTemporaryMark = ".tmp-";

fs::path temporaryBeside(const fs::path& file) {
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  // One name per process: its writes follow one another, and another
  // process's temporary file is never touched.
  fs::path temporary = file;
  temporary += kTemporaryMark + std::to_string(pid);
  return temporary;
}

// False only when the system says there is no process `pid`.
bool processMayRun(unsigned long pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process) {
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return !ended;
  }
  return GetLastError() != ERROR_INVALID_PARAMETER;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

#ifdef _WIN32

// The system's reason first, before anything else can change it.
bool failWithSystemError(std::string* error, const char* what, const fs::path& path) {
  const DWORD code = GetLastError();
  return report(error, std::string(what) + " " + utf8Text(path) + ": error " + std::to_string(code));
}

bool writeAndFlush(const fs::path& temporary, std::string_view text, std::string* error) {
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failWithSystemError(error, "cannot create", temporary);
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  if (!ok) failWithSystemError(error, "cannot write", temporary);
  CloseHandle(file);
  return ok;
}

bool replaceBy(const fs::path& temporary, const fs::path& file, std::string* error) {
  if (MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  return failWithSystemError(error, "cannot rename to", file);
}

#else

// The system's reason first, before anything else can change it.
bool failWithSystemError(std::string* error, const char* what, const fs::path& path) {
  const int code = errno;
  return report(error, std::string(what) + " " + utf8Text(path) + ": " + std::strerror(code));
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool writeAndFlush(const fs::path& temporary, std::string_view text, std::string* error) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failWithSystemError(error, "cannot create", temporary);
  const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  if (!ok) failWithSystemError(error, "cannot write", temporary);
  ::close(fd);
  return ok;
}

bool replaceBy(const fs::path& temporary, const fs::path& file, std::string* error) {
  if (::rename(temporary.c_str(), file.c_str()) != 0) return failWithSystemError(error, "cannot rename to", file);
  // The rename itself reaches the disk with the folder's entry.
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

#endif

std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  return stamp;
}

}  // namespace

fs::path stateFolder() {
#ifdef _WIN32
  PWSTR roaming = nullptr;
  fs::path folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming) == S_OK) folder = roaming;
  CoTaskMemFree(roaming);
  if (folder.empty())
    if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData && *appData) folder = appData;
  return folder.empty() ? folder : folder / L"Ondrix Client";
#else
  // A relative XDG_STATE_HOME is invalid by the base-directory rules.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return fs::path(state) / "ondrix-client";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/state/ondrix-client";
  return {};
#endif
}

FileRead readWholeFile(const fs::path& file, std::string& text, std::string* error) {
  std::error_code code;
  const fs::file_status status = fs::status(file, code);
  if (status.type() == fs::file_type::not_found) return FileRead::Missing;
  std::ifstream in;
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
  if (code) return report(error, "cannot make " + utf8Text(file.parent_path()) + ": " + code.message());
  const fs::path temporary = temporaryBeside(file);
  if (!writeAndFlush(temporary, text, error) || !replaceBy(temporary, file, error)) {
    fs::remove(temporary, code);
    return false;
  }
  return true;
}

void removeStaleTemporaries(const fs::path& file) {
  const std::string prefix = utf8Text(file.filename()) + kTemporaryMark;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), code)) {
    const std::string name = utf8Text(entry.path().filename());
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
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
    if (fs::exists(tried, code)) continue;
    fs::rename(file, tried, code);
    if (code) return report(error, "cannot rename " + utf8Text(file) + ": " + code.message());
    if (aside) *aside = tried;
    return true;
  }
  return report(error, "no free name beside " + utf8Text(file));
}

}  // namespace ondrix
