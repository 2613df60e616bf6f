#include "support/client_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/channel_server.h"
#include "support/media.h"
#include "support/paths.h"

namespace testsupport {

std::string iptvChannel(int number, const std::string& name, const std::string& mediaFile) {
  return channelLine(number, name, "{base}/media/" + mediaFile);
}

std::string channelLine(int number, const std::string& name, const std::string& url) {
  return std::to_string(number) + "\t" + name + "\t0\t0\tiptv\t" + url + "\n";
}

void addMedia(ChannelServer& server, const std::string& name) {
  std::filesystem::copy_file(testMedia(name), server.mediaDir() + "/" + name,
                             std::filesystem::copy_options::overwrite_existing);
}

std::vector<int> switchRequests(const ChannelServer& server) {
  constexpr std::string_view kPrefix = "/play?index=";
  std::vector<int> numbers;
  for (const LoggedRequest& request : server.requests())
    if (request.method == "POST" && request.target.rfind(kPrefix, 0) == 0)
      numbers.push_back(std::atoi(request.target.c_str() + kPrefix.size()));
  return numbers;
}

bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  const double deadline = monotonicSeconds() + timeoutSeconds;
  while (!condition()) {
    if (monotonicSeconds() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

testing::AssertionResult switchesAre(const ChannelServer& server, const std::vector<int>& expected,
                                     double timeoutSeconds) {
  waitUntil([&] { return switchRequests(server).size() >= expected.size(); }, timeoutSeconds);
  const std::vector<int> seen = switchRequests(server);
  if (seen == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the server saw " << testing::PrintToString(seen);
}

bool ClientWindow::start(const std::vector<std::string>& args, const EnvChanges& env) {
  std::vector<std::string> argv{clientPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return startCommand(argv, env);
}

bool ClientWindow::startCommand(const std::vector<std::string>& argv, const EnvChanges& env) {
  return process_.start(argv, env);
}

bool ClientWindow::waitForWindow(double timeoutSeconds) {
  // Found by pid (all conditions must hold, not any) so that windows of tests
  // running beside this one never match. xdotool ends with BadWindow when one
  // of those windows closes while it searches, so a search that finds nothing
  // is tried again until the time is up or the client has ended.
  const double deadline = monotonicSeconds() + timeoutSeconds;
  std::string searchError;
  for (;;) {
    const ProcessResult found = runProcess({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                            std::to_string(process_.pid()), "--name", "^Ondrix Client$"},
                                           timeoutSeconds);
    std::istringstream ids(found.out);
    ids >> windowId_;
    if (found.exitCode == 0 && !windowId_.empty()) return true;
    windowId_.clear();
    if (!found.err.empty()) searchError = found.err;
    if (!process_.running() || monotonicSeconds() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the client window did not appear; last xdotool error: " << searchError << "\nclient stderr:\n"
                << process_.err();
  return false;
}

bool ClientWindow::press(const std::string& key) { return pressKeys({key}); }

bool ClientWindow::pressKeys(const std::vector<std::string>& keys) {
  if (windowId_.empty()) return false;
  // Windows of tests running beside this one may lie on top of it or have
  // taken the keyboard focus when they opened: raise this one, give it the
  // focus and move the pointer into it, then press. (mousemove --sync would
  // wait forever when the pointer is already there.)
  std::vector<std::string> argv = {"xdotool", "windowraise", windowId_, "windowfocus", windowId_, "mousemove",
                                   "--window", windowId_, "640", "300", "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  const ProcessResult result = runProcess(argv, 30);
  if (result.exitCode != 0) ADD_FAILURE() << "xdotool failed: " << result.err;
  return result.exitCode == 0;
}

bool ClientWindow::grab(PpmImage& image) {
  if (windowId_.empty()) return false;
  // x11grab reads the screen, so a window of a test running beside this one
  // must not lie on top: raise this one first (a caller that polls retries
  // when another window came up in between).
  runProcess({"xdotool", "windowraise", windowId_}, 10);
  const ProcessResult geometry = runProcess({"xdotool", "getwindowgeometry", "--shell", windowId_}, 10);
  int x = -1, y = -1, width = 0, height = 0;
  std::istringstream lines(geometry.out);
  for (std::string line; std::getline(lines, line);) {
    std::sscanf(line.c_str(), "X=%d", &x);
    std::sscanf(line.c_str(), "Y=%d", &y);
    std::sscanf(line.c_str(), "WIDTH=%d", &width);
    std::sscanf(line.c_str(), "HEIGHT=%d", &height);
  }
  const char* display = std::getenv("DISPLAY");
  if (geometry.exitCode != 0 || x < 0 || y < 0 || width <= 0 || height <= 0 || !display) {
    ADD_FAILURE() << "no geometry for window " << windowId_ << ": " << geometry.out << geometry.err;
    return false;
  }
  TempDir dir;
  const std::string file = dir.file("grab.ppm");
  const ProcessResult grabbed = runProcess(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
       std::to_string(width) + "x" + std::to_string(height), "-i",
       std::string(display) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1", "-c:v", "ppm",
       "-f", "image2", "-y", file},
      30);
  if (grabbed.exitCode == 0 && readPpm(file, image)) return true;
  ADD_FAILURE() << "cannot grab window " << windowId_ << ": " << grabbed.err;
  return false;
}

Rgb PpmImage::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

PixelCount countPixels(const PpmImage& image, PixelRect rect, const std::function<bool(Rgb)>& matches) {
  PixelCount found;
  for (int y = rect.y0; y < rect.y1; ++y)
    for (int x = rect.x0; x < rect.x1; ++x) {
      if (!matches(image.at(x, y))) continue;
      ++found.count;
      found.left = found.left < 0 ? x : std::min(found.left, x);
      found.right = std::max(found.right, x);
    }
  return found;
}

int toastTextWidth(const PpmImage& image) {
  const PixelCount text = countPixels(image, {0, image.height - 200, image.width, image.height - 120},
                                      [](Rgb p) { return p.r >= 180 && p.g >= 180 && p.b >= 180; });
  return text.count == 0 ? 0 : text.right - text.left + 1;
}

bool readPpm(const std::string& path, PpmImage& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6" || maxValue != 255) return false;
  if (in.get() != '\n' || image.width < 0 || image.height < 0) return false;
  const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
  image.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return image.pixels.size() == size;
}

}  // namespace testsupport
