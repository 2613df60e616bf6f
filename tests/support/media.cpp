/*
 * Finds a named test file in the build tree or has it made there, and writes solid-colour streams
 * with ffmpeg on request. The look-up needs no lock: a file is made under a name of its own and
 * renamed into place, so a path that exists is whole. Only a missing file takes the folder lock,
 * and it is looked for again once the lock is held. The solid-colour functions use neither cache
 * nor lock and write straight to the caller's path.
 */
#include "support/media.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/paths.h"
#include "support/process.h"

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// Media that refer to another file beside them.
const char* companionOf(const std::string& name) { return name == "red.m3u" ? "red.ts" : nullptr; }

// Holds an exclusive lock on the media folder's lock file while it lives.
class FolderLock {
 public:
  // Close-on-exec matters here: a flock belongs to the open file, so a child that inherited the
  // descriptor could keep the folder locked after this object is gone.
  explicit FolderLock(const std::string& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    while (::flock(fd_, LOCK_EX) != 0) {
      // A signal only interrupts the wait. On a real error the descriptor is closed by hand, since
      // no destructor runs after a constructor throws.
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("cannot lock " + path);
      }
    }
  }
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

void make(const std::string& name, const std::string& path) {
  const std::string part = path + ".part" + std::to_string(::getpid());
  ProcessResult result = runProcess({sourceDir() + "/tests/make-media", name, part}, 120);
  std::error_code ignored;
  if (result.exitCode != 0 || !fs::exists(part)) {
    fs::remove(part, ignored);
    throw std::runtime_error("tests/make-media " + name + " failed: " + result.err);
  }
  fs::rename(part, path);
}

}  // namespace

std::string testMedia(const std::string& name) {
  const std::string dir = buildDir() + "/test-media";
  const std::string path = dir + "/" + name;
  // Before the lock is taken: the inner call may lock the same file through another descriptor and
  // would wait for this one for ever.
  if (const char* companion = companionOf(name)) testMedia(companion);
  if (fs::exists(path)) return path;
  fs::create_directories(dir);
  FolderLock lock(dir + "/.lock");
  // Another process may have made it while this one waited for the lock.
  if (!fs::exists(path)) make(name, path);
  return path;
}

bool makeRedStream(const std::string& path, double seconds, std::string* error, bool hevc) {
  return makeSolidStream(path, "red", seconds, error, hevc);
}

bool makeSolidStream(const std::string& path, const std::string& colour, double seconds, std::string* error,
                     bool hevc) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                   "-i", "color=c=" + colour + ":s=320x240:r=25", "-t", std::to_string(seconds)};
  if (hevc) {
    argv.insert(argv.end(), {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=25"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-g", "25"});
  }
  argv.insert(argv.end(), {"-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts", path});
  const ProcessResult made = runProcess(argv, 120);
  if (made.exitCode == 0) return true;
  if (error) *error = made.err;
  return false;
}

}  // namespace testsupport
