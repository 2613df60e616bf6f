// The kill test's writer: writes testsupport::numberedState(FIRST),
// (FIRST + 1), ... to FOLDER/kNumberedStateFile with the client's own
// writer, for ever, and prints each number on standard output once its
// write has returned. The test kills it at a moment of its choosing.
//
//   state_writer FOLDER FIRST
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "remember/remember.h"
#include "remember/state_file.h"
#include "support/numbered_state.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: state_writer FOLDER FIRST\n", stderr);
    return 2;
  }
  const std::filesystem::path file = std::filesystem::path(argv[1]) / testsupport::kNumberedStateFile;
  for (int n = std::atoi(argv[2]);; ++n) {
    std::string error;
    if (!ondrix::writeWholeFile(file, ondrix::writeState(testsupport::numberedState(n)), &error)) {
      std::fprintf(stderr, "state_writer: %s\n", error.c_str());
      return 1;
    }
    // Unbuffered, so that what the test reads after the kill is every write
    // that returned.
    const std::string line = std::to_string(n) + "\n";
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  }
}
