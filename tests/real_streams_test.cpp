// The real client playing the stream kinds a TV client meets, each from real
// server software started here on 127.0.0.1: HLS served by nginx, MPEG-TS
// sent by ffmpeg over UDP, an Icecast radio stream (the audio-only
// visualiser), an m3u playlist address that hands over to its entry, and
// nginx as the whole channel server, which refuses the switch. Each test
// waits for the server to see the stream request (or for the picture itself
// where no server is asked) and then checks what the window shows.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/channel_switch.h"
#include "app/shown_stream.h"
#include "net/http.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/loopback_socket.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/player_peer.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/told_port.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::PpmImage;
using testsupport::Rgb;
using testsupport::TempDir;
using testsupport::waitUntil;

constexpr double kStartSeconds = 20;
// Generous bounds for a busy 2-core machine; a passing run ends far sooner.
constexpr double kRequestSeconds = 40;
constexpr double kPictureSeconds = 40;
// Streams outlast any test, so the picture is still there when it is looked at.
constexpr int kStreamSeconds = 120;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool onPath(const std::string& program) {
  return testsupport::runProcess({"sh", "-c", "command -v " + program}, 10).exitCode == 0;
}

// 32 hexadecimal digits from the kernel's random source, new for every run.
std::string randomSecret() {
  unsigned char bytes[16] = {};
  std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
  std::string hex;
  for (const unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

std::vector<std::string> ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

const std::vector<std::string> kRedInput{"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25"};
const std::vector<std::string> kH264{"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"};

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bool isBackground(Rgb p) { return p.r < 20 && p.g < 20 && p.b < 20; }

// The audio-only visualiser: its gradient in the four corners (clear of its
// glows and of the overlay windows) and amber bars on the left, light blue
// bars on the right of the baseline (as tests/overlay_screen_test.cpp reads it).
bool showsVisualiser(const PpmImage& image) {
  const auto near = [](Rgb p, Rgb want) {
    return std::abs(p.r - want.r) <= 3 && std::abs(p.g - want.g) <= 3 && std::abs(p.b - want.b) <= 3;
  };
  if (image.width != 1280 || image.height != 720) return false;
  const Rgb left = image.at(243 + 4 + 3, 446), right = image.at(1037 - 4 - 3, 446);
  return near(image.at(15, 15), {10, 15, 26}) && near(image.at(1265, 15), {10, 15, 26}) &&
         near(image.at(15, 705), {17, 27, 45}) && near(image.at(1265, 705), {17, 27, 45}) &&
         left.r > left.b + 60 && right.b > right.r + 40;
}

// nginx in the foreground as a plain process serving `root`, with its
// configuration, logs and pid file in `dir`.
class Nginx {
 public:
  bool start(const TempDir& dir, const std::string& root) {
    if (!onPath("nginx")) {
      ADD_FAILURE() << "nginx is not installed (scripts/setup installs nginx-light)";
      return false;
    }
    accessLog_ = dir.file("access.log");
    const auto launch = [&](int port) {
      writeFile(dir.file("nginx.conf"),
                "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir.file("nginx.pid") +
                    ";\nerror_log " + dir.file("error.log") + ";\nevents { worker_connections 64; }\nhttp {\n"
                    "  access_log " + accessLog_ + ";\n"
                    "  types { text/plain txt; application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
                    "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root + ";\n"
                    "  }\n}\n");
      return process_.start({"nginx", "-p", dir.path(), "-c", dir.file("nginx.conf"), "-e", dir.file("error.log")});
    };
    const auto portTaken = [&] {
      return readFile(dir.file("error.log")).find("Address already in use") != std::string::npos;
    };
    if (testsupport::startOnToldPort(process_, launch, portTaken, kStartSeconds, port_)) return true;
    ADD_FAILURE() << "nginx did not start: " << process_.err() << readFile(dir.file("error.log"));
    return false;
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // nginx writes a request's line when it has answered it.
  std::string accessLog() const { return readFile(accessLog_); }
  // The access log once it holds `text`, or as it stands after 30 s (the
  // caller's checks then name what is missing).
  std::string accessLogOnceItHolds(const std::string& text) const {
    std::string log;
    waitUntil(
        [&] {
          log = accessLog();
          return log.find(text) != std::string::npos;
        },
        30);
    return log;
  }

 private:
  testsupport::Process process_;
  int port_ = 0;
  std::string accessLog_;
};

// Runs the client against `server` (with --fast-zap and --tv-keys when
// `fastZap`: its player then joins at the stream's pace), waits for its window, then for
// `streamRequested` and for `picture` to hold; then closes the window, which
// must end the client with status 0. `run` counts the clients started
// against this server so far, this one included.
void playAndLook(const ChannelServer& server, const std::function<bool()>& streamRequested,
                 const std::function<bool(const PpmImage&)>& picture, const std::string& what, bool fastZap,
                 int run) {
  SCOPED_TRACE(fastZap ? "with --fast-zap --tv-keys" : "without flags");
  ClientWindow client;
  std::vector<std::string> args{"--server", server.url()};
  if (fastZap) args.insert(args.end(), {"--fast-zap", "--tv-keys"});
  ASSERT_TRUE(client.start(args));
  ASSERT_TRUE(client.waitForWindow());
  ASSERT_TRUE(waitUntil(streamRequested, kRequestSeconds))
      << "the stream was not requested; client stderr:\n" << client.process().err();
  PpmImage image;
  EXPECT_TRUE(waitUntil([&] { return client.grab(image) && picture(image); }, kPictureSeconds))
      << what << " not seen; centre " << (image.width ? image.at(640, 360).r : -1) << ","
      << (image.width ? image.at(640, 360).g : -1) << "," << (image.width ? image.at(640, 360).b : -1)
      << "; client stderr:\n" << client.process().err();
  EXPECT_TRUE(client.process().running()) << "the client ended by itself";
  client.process().terminate();
  ASSERT_TRUE(client.waitForExit(30));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  EXPECT_EQ(testsupport::sanitizerReport(client.process().result().err), "");
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>(static_cast<std::size_t>(run), 1));
}

// How often `text` occurs in `log`.
int occurrences(const std::string& log, const std::string& text) {
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

bool centreIsRed(const PpmImage& image) { return image.width == 1280 && testsupport::isRed(image.at(640, 360)); }

TEST(RealStreams, HlsFromNginxShowsItsPicture) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("hls").c_str(), 0755), 0);
  // Segments of one second, all listed, as a packager leaves a finished event.
  const testsupport::ProcessResult made = testsupport::runProcess(
      ffmpeg(concat({kRedInput, {"-t", std::to_string(kStreamSeconds)}, kH264,
                     {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_playlist_type", "vod",
                      "-hls_segment_filename", dir.file("hls/red%03d.ts"), dir.file("hls/red.m3u8")}})),
      300);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_NE(readFile(dir.file("hls/red.m3u8")).find("red001.ts"), std::string::npos);

  Nginx nginx;
  ASSERT_TRUE(nginx.start(dir, dir.path()));
  ChannelServer server("1\tRed HLS\t0\t0\tiptv\t" + nginx.url() + "/hls/red.m3u8\n");
  ASSERT_TRUE(server.start());
  const std::string playlist = "\"GET /hls/red.m3u8 ", firstSegment = "\"GET /hls/red000.ts ";
  for (int run = 1; run <= 2; ++run) {
    // A player may fetch the playlist more than once (mpv probes the address,
    // then FFmpeg's HLS reader opens it again), so each run waits for lines
    // beyond those of the runs before it, not for one line a run.
    const std::string before = nginx.accessLog();
    const int playlistsBefore = occurrences(before, playlist), firstSegmentsBefore = occurrences(before, firstSegment);
    playAndLook(
        server,
        [&] {
          const std::string log = nginx.accessLog();
          return occurrences(log, playlist) > playlistsBefore && occurrences(log, firstSegment) > firstSegmentsBefore;
        },
        centreIsRed, "the red HLS picture", run == 2, run);
  }
}

TEST(RealStreams, MpegTsOverUdpShowsItsPicture) {
  // The client's player opens this port itself, from the address in the
  // list, so no socket can be held for it: a process that binds it between
  // here and then (a rare ephemeral pick) would fail the test.
  const int port = testsupport::unusedLoopbackPort(testsupport::Transport::udp);
  ASSERT_NE(port, 0);
  // Sent at its own pace to a port nobody listens on until the client opens it.
  testsupport::Process sender;
  ASSERT_TRUE(sender.start(ffmpeg(concat({{"-re"}, kRedInput, {"-t", std::to_string(kStreamSeconds)}, kH264,
                                          {"-f", "mpegts", "udp://127.0.0.1:" + std::to_string(port) +
                                                               "?pkt_size=1316"}}))));
  ChannelServer server("1\tRed UDP\t0\t0\tiptv\tudp://127.0.0.1:" + std::to_string(port) + "\n");
  ASSERT_TRUE(server.start());
  // No server hears a UDP listener: the switch request is the last event
  // before the load, and the picture is the proof of the stream.
  for (int run = 1; run <= 2; ++run) {
    playAndLook(
        server, [&] { return testsupport::switchRequests(server).size() == static_cast<std::size_t>(run); },
        centreIsRed, "the red UDP picture", run == 2, run);
  }
  EXPECT_TRUE(sender.running()) << "ffmpeg stopped sending: " << sender.err();
}

// Icecast 2 as a plain process with its configuration, logs and pid file in
// a private folder; a fresh source password every run. As root it must be
// told whom to become, and that user must be able to write the folder.
class Icecast {
 public:
  bool start(const TempDir& dir) {
    if (!onPath("icecast2")) {
      ADD_FAILURE() << "icecast2 is not installed (scripts/setup installs it)";
      return false;
    }
    password_ = randomSecret();
    errorLog_ = dir.file("error.log");
    const std::string security =
        geteuid() == 0 ? "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group>"
                         "</changeowner></security>\n"
                       : "";
    if (geteuid() == 0) chmod(dir.path().c_str(), 0777);
    const auto launch = [&](int port) {
      writeFile(dir.file("icecast.xml"),
                "<icecast>\n<location>loopback</location><admin>nobody@localhost</admin>\n"
                "<limits><clients>10</clients><sources>2</sources><source-timeout>10</source-timeout></limits>\n"
                "<authentication><source-password>" + password_ + "</source-password>"
                "<relay-password>" + randomSecret() + "</relay-password><admin-user>admin</admin-user>"
                "<admin-password>" + randomSecret() + "</admin-password></authentication>\n"
                "<hostname>127.0.0.1</hostname>\n"
                "<listen-socket><port>" + std::to_string(port) + "</port><bind-address>127.0.0.1</bind-address>"
                "</listen-socket>\n<fileserve>1</fileserve>\n"
                "<paths><basedir>/usr/share/icecast2</basedir><logdir>" + dir.path() + "</logdir>"
                "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
                "<pidfile>" + dir.file("icecast.pid") + "</pidfile></paths>\n"
                "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                "<loglevel>4</loglevel></logging>\n" + security + "</icecast>\n");
      // The passwords are for this run and this user alone; Icecast reads the
      // file before it changes owner.
      chmod(dir.file("icecast.xml").c_str(), 0600);
      return process_.start({"icecast2", "-c", dir.file("icecast.xml")});
    };
    // Icecast says this on its standard error when it cannot bind its port.
    const auto portTaken = [&] {
      return process_.err().find("Could not create listener socket on port") != std::string::npos;
    };
    if (testsupport::startOnToldPort(process_, launch, portTaken, kStartSeconds, port_)) return true;
    ADD_FAILURE() << "icecast2 did not start: " << process_.err() << readFile(errorLog_);
    return false;
  }

  // Where a source sends its stream, with the password in it.
  std::string sourceUrl(const std::string& mount) const {
    return "icecast://source:" + password_ + "@127.0.0.1:" + std::to_string(port_) + mount;
  }
  std::string listenUrl(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
  }
  std::string errorLog() const { return readFile(errorLog_); }

 private:
  testsupport::Process process_;
  int port_ = 0;
  std::string password_;
  std::string errorLog_;
};

TEST(RealStreams, IcecastRadioShowsTheAudioOnlyVisualiser) {
  TempDir dir;
  Icecast icecast;
  ASSERT_TRUE(icecast.start(dir));
  testsupport::Process source;
  ASSERT_TRUE(source.start(ffmpeg({"-re", "-f", "lavfi", "-i", "sine=frequency=440", "-t",
                                   std::to_string(kStreamSeconds), "-c:a", "libmp3lame", "-b:a", "64k",
                                   "-content_type", "audio/mpeg", "-f", "mp3", icecast.sourceUrl("/radio.mp3")})));
  ASSERT_TRUE(waitUntil([&] { return icecast.errorLog().find("Source logging in at mountpoint \"/radio.mp3\"") != std::string::npos; },
                        kRequestSeconds))
      << "the source did not get its mount: " << source.err() << icecast.errorLog();

  ChannelServer server("1\tLoopback Radio\t0\t0\tiptv\t" + icecast.listenUrl("/radio.mp3") + "\n");
  ASSERT_TRUE(server.start());
  // Icecast logs the mount's listener count only when it differs from the
  // count it logged last: a client that left and one that came between two of
  // its looks would leave no line. So each client starts only once the count
  // last logged is 0 (as the mount starts, and once the last client's
  // listener has gone), and its own listener must then be logged.
  const std::string countLine = "listener count on /radio.mp3 now ";
  const auto lastCountLogged = [&] {
    const std::string log = icecast.errorLog();
    const std::size_t at = log.rfind(countLine);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + countLine.size());
  };
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(waitUntil([&] { return lastCountLogged() == 0; }, kRequestSeconds))
        << "the mount has listeners before client " << run << " starts: " << icecast.errorLog();
    const std::size_t logged = icecast.errorLog().size();
    playAndLook(
        server, [&] { return icecast.errorLog().find(countLine, logged) != std::string::npos; }, showsVisualiser,
        "the audio-only visualiser", run == 2, run);
  }
  EXPECT_TRUE(source.running()) << "the source stopped: " << source.err();
}

TEST(RealStreams, M3uPlaylistAddressHandsOverToItsEntry) {
  ChannelServer server;
  std::string error;
  ASSERT_TRUE(testsupport::makeRedStream(server.mediaDir() + "/red-long.ts", kStreamSeconds, &error)) << error;
  // The entry is relative, so it is found beside the playlist on the server.
  writeFile(server.mediaDir() + "/red-long.m3u", "#EXTM3U\n#EXTINF:-1,Red\nred-long.ts\n");
  server.setChannels(testsupport::iptvChannel(1, "Red playlist", "red-long.m3u"));
  ASSERT_TRUE(server.start());
  playAndLook(
      server,
      [&] {
        return server.countRequests("GET", "/media/red-long.m3u") >= 1 &&
               server.countRequests("GET", "/media/red-long.ts") >= 1;
      },
      centreIsRed, "the red picture of the playlist's entry", false, 1);
}

// nginx serving the channel list as a static file is a channel server that
// lists but cannot switch: POST /play is answered 404 (nothing there) or
// 405 (a file there), never "ok".
class StaticNginx : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(testsupport::makeRedStream(dir.file("red.ts"), 30, &error)) << error;
    ASSERT_TRUE(nginx.start(dir, dir.path()));
    writeFile(dir.file("channels.txt"), "1\tRed\t0\t0\tiptv\t" + nginx.url() + "/red.ts\n");
  }

  TempDir dir;
  Nginx nginx;
};

TEST_F(StaticNginx, RefusedSwitchLeavesNothingPlayingWithTheServersAnswerInTheToast) {
  const struct {
    const char* what;
    bool playFileExists;
    const char* status;
  } cases[] = {
      {"no file at /play", false, "404 Not Found"},
      {"a file at /play", true, "405 Not Allowed"},
  };
  for (const auto& c : cases) {
    if (c.playFileExists) writeFile(dir.file("play"), "ok\n");
    App app;
    // A core of its own, so that an accepted switch would really fetch the
    // stream: the log below then shows that none was.
    std::string error;
    ASSERT_TRUE(app.player.init(&error)) << error;
    mpv_set_property_string(testsupport::coreOf(app.player), "ao", "null");
    ShownStream shown(app);
    Http http{"127.0.0.1", nginx.port()};
    ASSERT_TRUE(fetchChannels(app, http)) << c.what << ": " << app.toast;
    ASSERT_EQ(app.channels.size(), 1u) << c.what;
    playIndex(app, http, shown, 0);
    EXPECT_EQ(app.toast.rfind("Switch failed: <html>", 0), 0u) << c.what << ": " << app.toast;
    EXPECT_NE(app.toast.find(c.status), std::string::npos) << c.what << ": " << app.toast;
    EXPECT_EQ(app.current, -1) << c.what;
  }
  // nginx logs a request once its answer has gone out: wait for the lines.
  const std::string log = nginx.accessLogOnceItHolds("\"POST /play?index=1 HTTP/1.1\" 405 ");
  EXPECT_NE(log.find("\"POST /play?index=1 HTTP/1.1\" 404 "), std::string::npos) << log;
  EXPECT_NE(log.find("\"POST /play?index=1 HTTP/1.1\" 405 "), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /red.ts"), std::string::npos) << "a refused switch loads nothing\n" << log;
}

// The windowed run: the screenshot falls a second after start-up (by the
// client's own clock), inside the 4 s of the switch toast.
TEST_F(StaticNginx, WindowedRunShowsTheRefusalAndExitsZeroOnItsScreenshot) {
  const std::string shot = dir.file("shot.ppm");
  const testsupport::ProcessResult result = testsupport::runProcess(
      {testsupport::clientPath(), "--server", nginx.url(), "--screenshot", shot, "--screenshot-after", "1"}, 120);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(testsupport::sanitizerReport(result.err), "");
  const std::string log = nginx.accessLogOnceItHolds("\"POST /play?index=1 HTTP/1.1\" 404 ");
  EXPECT_NE(log.find("\"GET /channels.txt?iptv=1 HTTP/1.1\" 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("\"POST /play?index=1 HTTP/1.1\" 404 "), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /red.ts"), std::string::npos) << "a refused switch loads nothing\n" << log;

  PpmImage image;
  ASSERT_TRUE(testsupport::readPpm(shot, image));
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  // Nothing plays: above the toast and beside it the window is its clear colour.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{640, 200}, {200, 360}, {1080, 360}, {200, 560}})
    EXPECT_TRUE(isBackground(image.at(x, y))) << "at " << x << "," << y;
  // The toast, with nginx's error page as its text, stands centred above the
  // hints bar (its bottom edge 120 pixels above the window's): light text on
  // its dark body.
  const int bright = testsupport::countPixels(image, {340, 420, 940, 600}, [](Rgb p) {
                       return p.r > 150 && p.g > 150 && p.b > 150;
                     }).count;
  EXPECT_GT(bright, 300) << "no toast text";
}

}  // namespace
