// A per-test temporary folder, so that tests running side by side, also of two
// builds at once, never share a file.
#pragma once

#include <string>

namespace testsupport {

// A fresh empty folder under the system's temporary folder, removed by the
// destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
