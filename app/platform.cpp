// POSIX calls, or the Win32 ones under _WIN32.
#include "app/platform.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
// FOLDERID_RoamingAppData and FOLDERID_Videos defined here, not taken from a
// library.
#include <initguid.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <sys/stat.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "app/console.h"
#include "app/utf8_path.h"

namespace fs = std::filesystem;

namespace ondrix {

namespace {

// A system handle, closed when it goes out of scope. `none` is the value
// that stands for no handle (-1, INVALID_HANDLE_VALUE or null).
template <class Handle, auto Close>
class Owned {
 public:
  Owned(Handle handle, Handle none) : handle_(handle), none_(none) {}
  ~Owned() {
    if (handle_ != none_) static_cast<void>(Close(handle_));
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  explicit operator bool() const { return handle_ != none_; }
  Handle get() const { return handle_; }

 private:
  Handle handle_;
  Handle none_;
};

bool report(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The quoted value of a user-dirs line, shell escapes undone; false when it
// is not quoted to its end.
bool quotedValue(std::string_view text, std::string& value) {
  if (text.empty() || text.front() != '"') return false;
  value.clear();
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') return true;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  return false;
}

#ifdef _WIN32

using OwnedHandle = Owned<HANDLE, CloseHandle>;
using OwnedCrtFile = Owned<int, _close>;

// The system's reason first, before anything else can change it.
bool failWithSystemError(std::string* error, const char* what, const fs::path& path) {
  const DWORD code = GetLastError();
  return report(error, std::string(what) + " " + utf8Text(path) + ": error " + std::to_string(code));
}

fs::path knownFolder(const KNOWNFOLDERID& id, DWORD flags) {
  PWSTR wide = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, flags, nullptr, &wide))) folder = wide;
  CoTaskMemFree(wide);
  return folder;
}

bool windowsOutputIsConsole() {
  // A pipe or a file has no console mode; NUL, a character device like the
  // console, has none either.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

unsigned windowsOutputCodePage() { return ::GetConsoleOutputCP(); }

bool windowsSetOutputCodePage(unsigned codePage) { return ::SetConsoleOutputCP(codePage) != 0; }

// Ctrl+C, Ctrl+Break and the closing of the console window. The default
// handling ends the process at once (ExitProcess, without unwinding main), so
// the code page goes back first. FALSE hands the event on unchanged: to the C
// runtime's SIGINT, which SDL turns into a quit event in the windowed run, or
// to the system, which ends the process.
BOOL WINAPI onConsoleEvent(DWORD) {
  restoreConsoleCodePage();
  return FALSE;
}

#else

using OwnedFd = Owned<int, ::close>;

bool noConsole() { return false; }
unsigned noCodePage() { return 0; }
bool cannotSetCodePage(unsigned) { return false; }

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

#endif

}  // namespace

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
#ifdef _WIN32
    // The narrow environment is in the ANSI code page; the wide one holds
    // every folder name.
    const std::wstring wideName(name.begin(), name.end());
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (!value) return std::nullopt;
    return utf8Text(fs::path(value));
#else
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
#endif
  };
}

fs::path stateFolder(const Environment& environment) {
#ifdef _WIN32
  fs::path folder = knownFolder(FOLDERID_RoamingAppData, 0);
  if (folder.empty())
    if (const std::optional<std::string> appData = environment("APPDATA"); appData && !appData->empty())
      folder = utf8Path(*appData);
  return folder.empty() ? folder : folder / L"Ondrix Client";
#else
  // A relative XDG_STATE_HOME is invalid by the base-directory rules.
  if (const std::optional<std::string> state = environment("XDG_STATE_HOME"); state && !state->empty() && state->front() == '/')
    return fs::path(*state) / "ondrix-client";
  if (const std::optional<std::string> home = environment("HOME"); home && !home->empty())
    return fs::path(*home) / ".local/state/ondrix-client";
  return {};
#endif
}

std::string videosFolder([[maybe_unused]] const Environment& environment) {
#ifdef _WIN32
  return utf8Text(knownFolder(FOLDERID_Videos, KF_FLAG_CREATE));
#else
  const std::string home = environment("HOME").value_or("");
  if (home.empty()) return "";
  std::ifstream file(userDirsPath(environment("XDG_CONFIG_HOME").value_or(""), home));
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return videosFolderFromUserDirs(text, home);
#endif
}

std::string videosFolderFromUserDirs(std::string_view userDirs, const std::string& home) {
  constexpr std::string_view kKey = "XDG_VIDEOS_DIR=";
  std::string folder = home + "/Videos";
  while (!userDirs.empty()) {
    const std::size_t end = std::min(userDirs.find('\n'), userDirs.size());
    std::string_view line = userDirs.substr(0, end);
    userDirs.remove_prefix(std::min(end + 1, userDirs.size()));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string value;
    if (!quotedValue(line.substr(kKey.size()), value)) continue;
    // As the shell would read the file, a later line wins.
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0)
      folder = home + value.substr(5);
    else if (!value.empty() && value.front() == '/')
      folder = value;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string userDirsPath(const std::string& xdgConfigHome, const std::string& home) {
  const std::string base = !xdgConfigHome.empty() && xdgConfigHome.front() == '/' ? xdgConfigHome : home + "/.config";
  return base + "/user-dirs.dirs";
}

std::tm calendarTime(std::time_t when, TimeZone zone) {
  std::tm parts{};
#ifdef _WIN32
  zone == TimeZone::Local ? localtime_s(&parts, &when) : gmtime_s(&parts, &when);
#else
  zone == TimeZone::Local ? localtime_r(&when, &parts) : gmtime_r(&when, &parts);
#endif
  return parts;
}

std::int64_t utcSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

unsigned long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

bool processMayRun(unsigned long pid) {
#ifdef _WIN32
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)), nullptr);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  return !(GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE);
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

int createNewFile(const fs::path& path) {
#ifdef _WIN32
  const OwnedCrtFile file(_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE), -1);
#else
  const OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), -1);
#endif
  return file ? 0 : errno;
}

bool writeAndFlush(const fs::path& file, std::string_view text, std::string* error) {
#ifdef _WIN32
  const OwnedHandle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                        INVALID_HANDLE_VALUE);
  if (!out) return failWithSystemError(error, "cannot create", file);
  DWORD written = 0;
  const bool ok = WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(out.get());
#else
  const OwnedFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), -1);
  if (!out) return failWithSystemError(error, "cannot create", file);
  const bool ok = writeAll(out.get(), text) && ::fsync(out.get()) == 0;
#endif
  // The reason is taken while the file is still open, before its close can
  // change it.
  if (!ok) return failWithSystemError(error, "cannot write", file);
  return true;
}

bool replaceBy(const fs::path& from, const fs::path& to, std::string* error) {
#ifdef _WIN32
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  return failWithSystemError(error, "cannot rename to", to);
#else
  if (::rename(from.c_str(), to.c_str()) != 0) return failWithSystemError(error, "cannot rename to", to);
  // The rename itself reaches the disk with the folder's entry.
  const OwnedFd folder(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1);
  if (folder) ::fsync(folder.get());
  return true;
#endif
}

void watchConsoleControlEvents([[maybe_unused]] bool watch) {
#ifdef _WIN32
  ::SetConsoleCtrlHandler(onConsoleEvent, watch ? TRUE : FALSE);
#endif
}

}  // namespace ondrix

const ConsoleCalls& systemConsoleCalls() {
#ifdef _WIN32
  static const ConsoleCalls calls{ondrix::windowsOutputIsConsole, ondrix::windowsOutputCodePage,
                                  ondrix::windowsSetOutputCodePage};
#else
  static const ConsoleCalls calls{ondrix::noConsole, ondrix::noCodePage, ondrix::cannotSetCodePage};
#endif
  return calls;
}
