// Start-up to the first picture: run with hyperfine, it times the process from
// its start to the first frame on screen whose centre shows the stream's red.
//
//   first_picture client http://HOST:PORT [--fast-zap]
//                                           the client's own start-up and loop
//                                           (startWindowed, then runFrame),
//                                           as with that flag when given
//   first_picture bare STREAM_URL           a bare SDL3 + libmpv player with
//                                           the player's core options
//
// Both read the centre of every frame inside its buffer swap (bench/swap_watch.h)
// and end with _Exit after the first red one is presented, so neither side's
// shutdown is timed. The
// stream must be solid red at the centre (bench/startup-figures makes one).
// With FIRST_PICTURE_TIMELINE set, it prints when each start-up step ran
// (bench/startup_timeline.cpp). Exit status 0 at the picture; 1 when start-up fails or no picture shows
// within kDeadlineSeconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/cli.h"
#include "app/clock.h"
#include "app/windowed.h"
#include "bench/bare_player.h"
#include "bench/swap_watch.h"
#include "net/socket.h"

namespace bench {
void printTimeline();  // bench/startup_timeline.cpp
}  // namespace bench

namespace {

constexpr double kDeadlineSeconds = 30.0;

int pictureShown(int frames) {
  if (std::getenv("FIRST_PICTURE_TIMELINE")) {
    bench::printTimeline();
    std::fprintf(stderr, "first picture in frame %d\n", frames);
  }
  std::fflush(stdout);
  std::_Exit(0);
}

int client(const std::string& serverUrl, bool fastZap) {
  const ServerAddress address = parseServerAddress(serverUrl);
  if (!address.valid) return 1;
  App app;
  app.server = {address.host, address.port};
  ondrix::net::startSockets();
  WindowedRun run(app);
  app.options.fastZap = fastZap;
  if (!startWindowed(run, serverUrl)) return 1;
  const double deadline = ondrix::clockSeconds() + kDeadlineSeconds;
  for (int frames = 1; !app.quit && ondrix::clockSeconds() < deadline; ++frames) {
    runFrame(run);
    if (testsupport::isRed(bench::lastSwappedCentre())) return pictureShown(frames);
  }
  std::fputs("first_picture: the client showed no picture\n", stderr);
  return 1;
}

int bare(const std::string& url) {
  bench::BarePlayer player;
  std::string error;
  if (!player.open(url, error)) {
    std::fprintf(stderr, "first_picture: %s\n", error.c_str());
    return 1;
  }
  const double deadline = ondrix::clockSeconds() + kDeadlineSeconds;
  for (int frames = 1; ondrix::clockSeconds() < deadline; ++frames) {
    player.frame();
    if (testsupport::isRed(bench::lastSwappedCentre())) return pictureShown(frames);
  }
  std::fputs("first_picture: the bare player showed no picture\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bench::watchSwaps(true);
  if (argc == 3 && std::strcmp(argv[1], "client") == 0) return client(argv[2], false);
  if (argc == 4 && std::strcmp(argv[1], "client") == 0 && std::strcmp(argv[3], "--fast-zap") == 0)
    return client(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "bare") == 0) return bare(argv[2]);
  std::fputs("usage: first_picture client SERVER_URL [--fast-zap] | first_picture bare STREAM_URL\n", stderr);
  return 2;
}
