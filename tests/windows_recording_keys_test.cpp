// The Windows build under Wine records a live channel with a Thai name on a
// real R key press into the Videos known folder of the Wine prefix: a UTF-8
// file name through the wide-character paths of Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/media.h"
#include "support/recorded_file.h"
#include "support/windows_client.h"

namespace {

namespace fs = std::filesystem;
using testsupport::waitUntil;

constexpr double kDeadline = 120.0;  // polling bound only: Wine on a busy machine is slow
const std::string kName = "\xE0\xB8\x8A\xE0\xB9\x88\xE0\xB8\xAD\xE0\xB8\x87 Lime";  // "ช่อง Lime"
// About 3 s of a live test channel: more than its GOP, so a key frame is in
// it wherever the copy joined.
constexpr std::uintmax_t kBytesToRecord = 3 * testsupport::kLiveBytesPerSecond;

// The user's Videos folder in the prefix.
std::string videosFolder() { return testsupport::WindowsClient::userFolder() + "/Videos"; }

// Wine links a new prefix's Videos folder to the home of whoever made it
// (the real one): the test's recordings go into a folder inside the prefix
// instead.
void keepVideosInThePrefix() {
  if (!fs::is_symlink(videosFolder())) return;
  fs::remove(videosFolder());
  fs::create_directory(videosFolder());
}

// The recordings of the channel kName there.
std::vector<std::string> limeRecordings() {
  std::vector<std::string> found;
  if (fs::is_symlink(videosFolder())) return found;  // never into a home outside
  for (const std::string& name : testsupport::filesIn(videosFolder()))
    if (name.rfind(kName + " 20", 0) == 0) found.push_back(videosFolder() + "/" + name);
  return found;
}

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(path, code);
  return code ? 0 : size;
}

TEST(WindowsRecordingKeys, RRecordsIntoTheVideosFolderUnderAThaiName) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const testsupport::WindowsClient windows;
  ASSERT_TRUE(windows.ready());
  ASSERT_FALSE(testsupport::WindowsClient::userFolder().empty());
  keepVideosInThePrefix();
  for (const std::string& old : limeRecordings()) fs::remove(old);

  testsupport::ChannelServer server(testsupport::iptvChannel(1, kName, "live-lime.ts"));
  testsupport::addMedia(server, "live-lime.ts");
  server.setExtraArgs({"--live"});
  ASSERT_TRUE(server.start());

  testsupport::ClientWindow client;
  ASSERT_TRUE(client.startCommand(windows.command({"--server", server.url(), "--tv-keys"}),
                                  testsupport::WindowsClient::environment()));
  ASSERT_TRUE(client.waitForWindow(kDeadline));
  ASSERT_TRUE(waitUntil([&] { return server.countRequests("GET", "/media/live-lime.ts") == 1; }, kDeadline));

  ASSERT_TRUE(client.press("r"));
  ASSERT_TRUE(waitUntil([&] { return limeRecordings().size() == 1; }, kDeadline)) << "no recording in Videos";
  const std::string path = limeRecordings().front();
  ASSERT_TRUE(waitUntil([&] { return sizeOf(path) >= kBytesToRecord; }, kDeadline)) << "the file did not grow";
  ASSERT_TRUE(client.press("r"));
  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(60)) << "Q did not end the client";
  EXPECT_EQ(client.process().result().exitCode, 0) << testsupport::howItEnded(client.process().result()) << "\n" << client.process().result().err;

  EXPECT_GT(testsupport::recordedSeconds(path), 1.0);
  testsupport::PpmImage last;
  ASSERT_TRUE(testsupport::lastPicture(path, last));
  EXPECT_TRUE(testsupport::isLime(last.at(last.width / 2, last.height / 2)));
  fs::remove(path);
}

}  // namespace
