// The real client with --tv-keys records a live channel on a real R key
// press and is killed with SIGKILL mid-recording: the file it leaves plays
// to where the kill cut it. HOME and XDG_CONFIG_HOME point into a folder of
// the test's own.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/media.h"
#include "support/process.h"
#include "support/recorded_file.h"
#include "support/temp_dir.h"

namespace {

using testsupport::waitUntil;

constexpr double kDeadline = testsupport::kLivePollSeconds;
// Six seconds of a live channel: wherever the copy joined, more than a GOP
// from its first key frame on.
constexpr std::uintmax_t kBytesBeforeKill = 6 * testsupport::kLiveBytesPerSecond;
constexpr double kLengthTolerance = 1.0;

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  return code ? 0 : size;
}

TEST(RecordingKeys, AClientKilledMidRecordingLeavesAFileThatPlaysToTheKill) {
  testsupport::ChannelServer server;
  testsupport::addMedia(server, "live-lime.ts");
  server.setExtraArgs({"--live"});
  server.setChannels(testsupport::iptvChannel(1, "Lime", "live-lime.ts"));
  ASSERT_TRUE(server.start());
  testsupport::TempDir home;
  std::filesystem::create_directories(home.file("config"));
  std::ofstream(home.file("config/user-dirs.dirs")) << "XDG_VIDEOS_DIR=\"$HOME/Filmy\"\n";
  const std::string folder = home.file("Filmy");

  testsupport::ClientWindow client;
  ASSERT_TRUE(client.start({"--server", server.url(), "--tv-keys"},
                           {{"HOME", home.path()}, {"XDG_CONFIG_HOME", home.file("config")}}));
  ASSERT_TRUE(client.waitForWindow());
  const auto streamGets = [&] { return server.countRequests("GET", "/media/live-lime.ts"); };
  ASSERT_TRUE(waitUntil([&] { return streamGets() == 1; }, kDeadline)) << "the channel never loaded";

  ASSERT_TRUE(client.press("r"));
  // The program makes the file as the recording starts.
  ASSERT_TRUE(waitUntil([&] { return !testsupport::filesIn(folder).empty(); }, kDeadline)) << client.process().err();
  const double started = testsupport::monotonicSeconds();
  const std::vector<std::string> files = testsupport::filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("Lime 20", 0), 0u) << files[0];
  const std::string path = folder + "/" + files[0];
  ASSERT_TRUE(waitUntil([&] { return sizeOf(path) >= kBytesBeforeKill; }, kDeadline)) << "the file did not grow";
  EXPECT_EQ(streamGets(), 2) << "the recording reads the channel's stream once, beside the player";

  client.process().kill();
  const double killed = testsupport::monotonicSeconds();
  ASSERT_TRUE(client.waitForExit());
  EXPECT_EQ(client.process().result().signal, SIGKILL);

  const double seconds = testsupport::recordedSeconds(path);
  EXPECT_NEAR(seconds, killed - started, kLengthTolerance) << sizeOf(path) << " bytes";
  testsupport::DecodedPictures pictures;
  ASSERT_TRUE(testsupport::decodedPictures(path, pictures));
  EXPECT_GT(pictures.fromFirstKeyFrame, 50) << "more than a GOP";
  // The kill may cut the last picture short.
  EXPECT_GE(pictures.decoded, pictures.fromFirstKeyFrame - 1) << "the pictures from the first key frame decode";
  testsupport::PpmImage last;
  ASSERT_TRUE(testsupport::lastPicture(path, last));
  EXPECT_TRUE(testsupport::isLime(last.at(last.width / 2, last.height / 2))) << "the channel's picture to the end";
  std::printf("recorded %.2f s until the kill, the file holds %.2f s (%ju bytes), %d of %d pictures decode\n",
              killed - started, seconds, sizeOf(path), pictures.decoded, pictures.fromFirstKeyFrame);
}

}  // namespace
