// A client's own connection attempts, timed from inside it: a library
// preloaded into the child (support/connect_log.c) notes the time and outcome
// of every connect() it makes. This is how a test times a client's retries to
// a server that is down, whose log cannot show them. The calls themselves are
// not changed in any way.
#pragma once

#include <string>
#include <vector>

#include "support/client_window.h"
#include "support/process.h"

namespace testsupport {

struct ConnectAttempt {
  double seconds = 0;  // when connect() returned, on the clock of monotonicSeconds()
  int port = 0;
  int error = 0;  // 0 on success; EINPROGRESS for a non-blocking connect
};

class ConnectLog {
 public:
  // The environment that makes a child note its connects here; a library
  // already preloaded (the sanitizer run's) stays preloaded.
  EnvChanges env() const;
  // The attempts to this port so far, in order.
  std::vector<ConnectAttempt> attempts(int port) const;

 private:
  TempDir dir_;
};

}  // namespace testsupport
