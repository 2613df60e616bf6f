// The channel server of the tests: tools/demo-server on 127.0.0.1 in a private
// temporary folder holding its channel file, media folder, control file and
// request log, which notes when each request arrived. Its port is held from
// construction to destruction (HeldPort): known before the server first
// starts (a server that is down at start), refusing connections while it is
// down, the same after a stop and a new start, and never taken meanwhile by a
// test running beside this one. The destructor stops it and removes the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/loopback_socket.h"
#include "support/process.h"

namespace testsupport {

// One request as the server logged it, e.g. {"POST", "/play?index=3", 1234.5}.
struct LoggedRequest {
  std::string method;
  std::string target;
  double seconds = 0;  // when it arrived, on the clock of monotonicSeconds()
};

// Where the server in live mode began one connection's stream: its log line
// "LIVE /media/FILE BYTE", at the time it read the live position.
struct LiveJoin {
  std::string media;  // FILE
  std::uint64_t byte = 0;
  double seconds = 0;  // on the clock of monotonicSeconds()
};

class ChannelServer {
 public:
  // Makes the folder and an empty channel file; does not start the server.
  explicit ChannelServer(std::string_view channels = "");
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Starts listening on port() and waits until the server says so. False
  // (with a test failure added and the server's error output in it) on failure.
  bool start();
  // Arguments added to the server's command line from the next start on,
  // e.g. {"--live"}.
  void setExtraArgs(std::vector<std::string> args) { extraArgs_ = std::move(args); }
  void stop();  // SIGTERM, and SIGKILL when it does not end within 5 s
  bool running();

  int port() const { return port_.port(); }
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::string dir() const { return dir_; }
  std::string mediaDir() const { return dir_ + "/media"; }

  // Replace the files the running server reads on every request; "{base}" in
  // the channel text becomes url(). The control JSON is described in the
  // server's --help.
  void setChannels(std::string_view text);
  void setControl(std::string_view json);

  std::vector<LoggedRequest> requests() const;
  // Requests with this method whose target begins with `targetPrefix`.
  int countRequests(std::string_view method, std::string_view targetPrefix) const;
  // When those requests arrived, in order: the intervals between a client's
  // own successive requests, free of how often a test looks at the log.
  std::vector<double> requestTimes(std::string_view method, std::string_view targetPrefix) const;
  // The live joins in the order the server began them; of the medium
  // `media` (a file name in mediaDir()) only, when one is given.
  std::vector<LiveJoin> liveJoins(std::string_view media = {}) const;
  void clearRequests();
  std::string serverErrors() const;  // the server's standard error so far

 private:
  static void writeFile(const std::string& path, std::string_view text);

  std::string dir_;
  HeldPort port_;
  std::vector<std::string> extraArgs_;
  Process process_;
};

}  // namespace testsupport
