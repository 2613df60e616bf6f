/*
 * Makes a uniquely named folder and removes it with its contents on destruction, ignoring removal
 * errors because a destructor must not throw.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ondrix-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace testsupport
