// --remember in the Windows build under Wine: the state lands in %APPDATA%
// of the Wine prefix ("Ondrix Client" folder, one file per server), and the
// next start resumes the channel watched last, found there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "remember/remember.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/temp_dir.h"
#include "support/windows_client.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChannelServer;
using testsupport::iptvChannel;
using testsupport::ProcessResult;
using testsupport::WindowsClient;

class WindowsRemember : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
    ASSERT_TRUE(client.ready());
    testsupport::addMedia(server, "av.ts");
  }
  // The prefix is shared by every Windows test: the file of this test's
  // server (its port is its own) goes again.
  void TearDown() override {
    std::error_code error;
    if (!stateFile().empty()) fs::remove(stateFile(), error);
  }

  fs::path stateFile() const {
    const std::string roaming = WindowsClient::roamingAppData();
    if (roaming.empty()) return {};
    return fs::path(roaming) / "Ondrix Client" / ondrix::stateFileName("127.0.0.1", server.port());
  }

  // One run that ends with its screenshot, once the first channel had a
  // few seconds to play.
  ProcessResult runOnce() {
    testsupport::TempDir shots;
    return client.run({"--server", server.url(), "--remember", "--screenshot",
                       WindowsClient::windowsPath(shots.file("shot.ppm")), "--screenshot-after", "3"});
  }

  WindowsClient client;
  ChannelServer server;
};

TEST_F(WindowsRemember, TheStateLandsInAppDataAndTheNextStartResumesTheLastChannel) {
  // Channel 3 alone at first, so the first run watches it.
  server.setChannels(iptvChannel(3, "Three", "av.ts"));
  ASSERT_TRUE(server.start());
  const ProcessResult first = runOnce();
  ASSERT_EQ(first.exitCode, 0) << testsupport::howItEnded(first) << "\n" << first.err;
  ASSERT_EQ(testsupport::switchRequests(server), std::vector<int>{3});
  ASSERT_FALSE(stateFile().empty()) << "no user folder in the Wine prefix";
  std::ifstream in(stateFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ondrix::RememberedState state;
  ASSERT_EQ(ondrix::readState(text, state), ondrix::StateRead::Read) << stateFile() << ":\n" << text;
  EXPECT_TRUE(state.hasLast);
  EXPECT_EQ(state.lastNumber, 3);
  EXPECT_EQ(state.lastName, "Three");

  server.setChannels(iptvChannel(1, "One", "av.ts") + iptvChannel(2, "Two", "av.ts") +
                     iptvChannel(3, "Three", "av.ts"));
  server.clearRequests();
  const ProcessResult second = runOnce();
  ASSERT_EQ(second.exitCode, 0) << testsupport::howItEnded(second) << "\n" << second.err;
  EXPECT_EQ(testsupport::switchRequests(server), std::vector<int>{3}) << "the channel watched last, not the first";
}

}  // namespace
