// The real client in end-to-end tests: started as a child against a channel
// server, its X window found by the child's pid, keys pressed on it with
// xdotool (window raised and focused and the pointer moved over it first:
// without a window manager the focus follows the pointer, and windows of
// other tests may take it), and its PPM screenshots read back. Needs DISPLAY
// (scripts/test exports a private Xvfb).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/colours.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace testsupport {

class ChannelServer;
struct PpmImage;

// One online line of a channel list: the stream is `mediaFile` in the
// server's media folder ("{base}" is filled in by the server).
std::string iptvChannel(int number, const std::string& name, const std::string& mediaFile);
// The same for a stream at an address of its own (`url`, as it is).
std::string channelLine(int number, const std::string& name, const std::string& url);

// Copies the generated test medium `name` (tests/make-media) into the
// server's media folder under the same name.
void addMedia(ChannelServer& server, const std::string& name);

// The channel numbers of the switch requests the server received, in order.
std::vector<int> switchRequests(const ChannelServer& server);

// How long a test polls for what must come before it calls it missing: a
// bound on a failing run alone, never a measure of one that passes.
inline constexpr double kPollSeconds = 30.0;
// The same for what waits on a live stream's key frame (a join, a
// recording's own core), which a busy machine can hold up for seconds.
inline constexpr double kLivePollSeconds = 60.0;

// Polls `condition` until it holds or `timeoutSeconds` pass; true when it held.
bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds);

// The server's switch requests are `expected`, checked once there are as
// many (it logs a request a moment after answering it) or `timeoutSeconds`
// passed; the failure names what it saw.
testing::AssertionResult switchesAre(const ChannelServer& server, const std::vector<int>& expected,
                                     double timeoutSeconds = kPollSeconds);

class ClientWindow {
 public:
  // Starts the client with these arguments (argv[0] is added).
  bool start(const std::vector<std::string>& args, const EnvChanges& env = {});
  // Starts a whole command line, for a client run through a launcher (Wine).
  bool startCommand(const std::vector<std::string>& argv, const EnvChanges& env = {});
  // Waits until the child's window is mapped; false (with a test failure and
  // the child's error output) when it does not appear in time.
  bool waitForWindow(double timeoutSeconds = 30);
  // Raises the window, puts the pointer over it and presses one key by its
  // xdotool name ("Down", "Return", "q").
  bool press(const std::string& key);
  // Presses several keys one after the other in one go (xdotool's 12 ms
  // apart), for a sequence the program must see as typed together.
  bool pressKeys(const std::vector<std::string>& keys);
  // Raises the window and reads what it shows now from the X server
  // (ffmpeg's x11grab); false, with a test failure, when it cannot.
  bool grab(PpmImage& image);
  // Waits for the exit; true when the child exited within the time.
  bool waitForExit(double timeoutSeconds = 20) { return process_.wait(timeoutSeconds); }
  Process& process() { return process_; }
  // The X window id as xdotool prints it (decimal); empty before waitForWindow.
  const std::string& windowId() const { return windowId_; }

 private:
  Process process_;
  std::string windowId_;
};

struct PpmImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top first, 3 bytes a pixel
  Rgb at(int x, int y) const;
};

// Columns x0 to x1 and rows y0 to y1 of an image, x1 and y1 excluded.
struct PixelRect {
  int x0, y0, x1, y1;
};

// The pixels of a rectangle that pass a test: how many, and the first and
// last column they stand in (-1 when there are none).
struct PixelCount {
  int count = 0;
  int left = -1;
  int right = -1;
};

PixelCount countPixels(const PpmImage& image, PixelRect rect, const std::function<bool(Rgb)>& matches);

// Width of the bright (toast text) pixels in the toast band of a client
// screenshot, 0 when there are none.
int toastTextWidth(const PpmImage& image);

// Reads a binary PPM with the maximum value 255; false when it is not one or
// its pixel data is short.
bool readPpm(const std::string& path, PpmImage& image);

}  // namespace testsupport
