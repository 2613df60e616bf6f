/*
 * Runs the demo server as a child process and exchanges data with it through files in a temporary
 * folder: channels and control are written there, and the request log is read back and parsed anew
 * on each query. The listening socket stays with this process and is handed to the child at each
 * start, so the port outlives any single server. The constructor must have made the folder before
 * a start, and a failed start or a stop leaves the port refusing connections.
 */
#include "support/channel_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/loopback_socket.h"
#include "support/paths.h"

namespace testsupport {
namespace {

constexpr double kStartTimeout = 30;  // python starts in well under a second when idle
constexpr double kStopTimeout = 5;
// Has to match the server's own output word for word, since start() waits for it.
constexpr std::string_view kListening = "listening on ";

}  // namespace

ChannelServer::ChannelServer(std::string_view channels) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ondrix-server-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable string. `dir_` is set only
  // after it succeeds, and stays empty otherwise, which tells the destructor there is nothing to
  // remove.
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot make a folder for the channel server";
    return;
  }
  dir_ = pattern;
  std::filesystem::create_directory(mediaDir());
  setChannels(channels);
  setControl("{}");
  writeFile(dir_ + "/requests.log", "");
}

ChannelServer::~ChannelServer() {
  // The server goes first, as it uses the files in the folder. The error_code form of remove_all
  // then reports a failure without throwing out of the destructor.
  stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool ChannelServer::start() {
  // Makes a second start a restart, which picks up changed extra arguments.
  stop();
  if (!port_.valid() || !port_.listen()) {
    ADD_FAILURE() << "no port on 127.0.0.1 for the channel server";
    return false;
  }
  // The server gets the held socket as its descriptor 3, already listening.
  std::vector<std::string> argv = {
      sourceDir() + "/tools/demo-server", "--listen-fd", "3",
      "--channels",                       dir_ + "/channels.txt",
      "--media",                          mediaDir(),
      "--log",                            dir_ + "/requests.log", "--log-times",
      "--control",                        dir_ + "/control.json",
      "--parent-pid",                     std::to_string(getpid())};
  argv.insert(argv.end(), extraArgs_.begin(), extraArgs_.end());
  if (!process_.start(argv, {}, port_.socket().get())) {
    ADD_FAILURE() << process_.result().err;
    port_.unlisten();
    return false;
  }
  // The closing newline keeps port 4321 from matching the start of 43210.
  const std::string listening = std::string(kListening) + "127.0.0.1:" + std::to_string(port()) + "\n";
  for (const double deadline = monotonicSeconds() + kStartTimeout; monotonicSeconds() < deadline;) {
    // Output is looked at before the process state; a server that ends without the line breaks the
    // loop at once instead of using up the timeout.
    if (process_.out().find(listening) != std::string::npos) return true;
    if (!process_.running()) break;
    usleep(10000);
  }
  ADD_FAILURE() << "the channel server did not start on port " << port() << ": " << process_.err();
  stop();
  return false;
}

void ChannelServer::stop() {
  if (process_.running()) {
    process_.terminate();
    // Each wait is bounded, so a stop spends at most about twice kStopTimeout waiting.
    if (!process_.wait(kStopTimeout)) {
      process_.kill();
      process_.wait(kStopTimeout);
    }
  }
  // This process still holds the socket the server listened on (also when
  // the server ended by itself): from now on it refuses.
  port_.unlisten();
}

bool ChannelServer::running() { return process_.running(); }

std::string ChannelServer::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void ChannelServer::writeFile(const std::string& path, std::string_view text) {
  // Written aside and renamed, so the server never reads half a file.
  std::string temp = path + ".new";
  {
    // The inner block closes the stream, and so flushes the text, before the rename puts the file
    // in place.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::rename(temp.c_str(), path.c_str());
}

void ChannelServer::setChannels(std::string_view text) { writeFile(dir_ + "/channels.txt", text); }

void ChannelServer::setControl(std::string_view json) { writeFile(dir_ + "/control.json", json); }

std::vector<LoggedRequest> ChannelServer::requests() const {
  std::vector<LoggedRequest> out;
  std::ifstream f(dir_ + "/requests.log", std::ios::binary);
  std::string line;
  // "SECONDS METHOD TARGET"; a line still being written has no newline yet.
  while (std::getline(f, line) && !f.eof()) {
    const auto first = line.find(' ');
    // Without the guard, npos + 1 would wrap to 0 and search the line from its start.
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    // The target is all that follows the second space, so it may hold spaces itself: "12.5 LIVE
    // /media/av.ts 900" gives the method "LIVE", the target "/media/av.ts 900" and 12.5 seconds.
    out.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1),
                   std::strtod(line.c_str(), nullptr)});
  }
  return out;
}

namespace {

bool matches(const LoggedRequest& r, std::string_view method, std::string_view targetPrefix) {
  // A plain prefix test: "/play?index=1" also matches "/play?index=12", and an empty prefix
  // matches every target.
  return r.method == method && std::string_view(r.target).substr(0, targetPrefix.size()) == targetPrefix;
}

}  // namespace

int ChannelServer::countRequests(std::string_view method, std::string_view targetPrefix) const {
  int n = 0;
  for (const auto& r : requests())
    if (matches(r, method, targetPrefix)) ++n;
  return n;
}

std::vector<double> ChannelServer::requestTimes(std::string_view method, std::string_view targetPrefix) const {
  std::vector<double> times;
  for (const auto& r : requests())
    if (matches(r, method, targetPrefix)) times.push_back(r.seconds);
  return times;
}

std::vector<LiveJoin> ChannelServer::liveJoins(std::string_view media) const {
  std::vector<LiveJoin> joins;
  constexpr std::string_view kFolder = "/media/";
  for (const LoggedRequest& r : requests()) {
    // The last space is taken, so a file name with spaces stays whole. For "/media/av.ts 900" it
    // is at 12 and the folder takes 7 characters, leaving "av.ts" and byte 900.
    const std::size_t space = r.target.rfind(' ');
    if (r.method != "LIVE" || r.target.rfind(kFolder, 0) != 0 || space == std::string::npos) continue;
    LiveJoin join{r.target.substr(kFolder.size(), space - kFolder.size()),
                  std::strtoull(r.target.c_str() + space + 1, nullptr, 10), r.seconds};
    // The name must be equal here, not just begin alike; an empty `media` lets every join through.
    if (media.empty() || join.media == media) joins.push_back(std::move(join));
  }
  return joins;
}

void ChannelServer::clearRequests() { writeFile(dir_ + "/requests.log", ""); }

std::string ChannelServer::serverErrors() const { return process_.err(); }

}  // namespace testsupport
