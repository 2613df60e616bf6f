/*
 * Gives a child the environment that preloads the connect logger and reads back the lines it
 * wrote; both sides meet in one file of the log's own directory.
 */
#include "support/connect_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace testsupport {

EnvChanges ConnectLog::env() const {
  std::string preload = ONDRIX_CONNECT_LOG_LIBRARY;
  const char* earlier = std::getenv("LD_PRELOAD");
  // With LD_PRELOAD already a.so, the child gets a.so, a colon and then the logger.
  if (earlier && *earlier) preload = std::string(earlier) + ":" + preload;
  return {{"LD_PRELOAD", preload}, {"ONDRIX_CONNECT_LOG", dir_.file("connects.log")}};
}

std::vector<ConnectAttempt> ConnectLog::attempts(int port) const {
  std::vector<ConnectAttempt> out;
  std::ifstream log(dir_.file("connects.log"));
  std::string line;
  // A line still being written has no newline yet.
  while (std::getline(log, line) && !log.eof()) {
    ConnectAttempt attempt;
    if (std::sscanf(line.c_str(), "%lf %d %d", &attempt.seconds, &attempt.port, &attempt.error) == 3 &&
        attempt.port == port)
      out.push_back(attempt);
  }
  return out;
}

}  // namespace testsupport
