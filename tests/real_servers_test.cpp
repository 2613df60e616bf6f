// The client against server software people run a channel list on: a
// Node.js service that streams its answers (chunked transfer coding) and
// nginx serving a static list file (Content-Length). Check mode
// must print the list exactly, and the switch answer must read as "ok".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/channel_switch.h"
#include "app/shown_stream.h"
#include "net/http.h"
#include "net/response.h"
#include "net/socket.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/loopback_socket.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/told_port.h"

namespace {

constexpr double kStartSeconds = 20;

// Online channels numbered from 1, every name with Thai in it (three bytes a
// character).
struct ChannelList {
  std::string text;
  std::string checkOut;  // check mode's channel lines, without the summary
};

ChannelList numberedChannels(int count) {
  ChannelList list;
  for (int number = 1; number <= count; ++number) {
    const std::string name = "\u0e0a\u0e48\u0e2d\u0e07 " + std::to_string(number) + " Thai TV";
    list.text += std::to_string(number) + "\t" + name + "\t0\t0\tiptv\thttp://127.0.0.1/" +
                 std::to_string(number) + ".ts\n";
    char prefix[12];
    std::snprintf(prefix, sizeof prefix, "%3d", number);
    list.checkOut += std::string(prefix) + "  [NET] " + name + "\n";
  }
  return list;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

testsupport::ProcessResult runCheck(int port) {
  return testsupport::runProcess(
      {testsupport::clientPath(), "--check", "--server", "http://127.0.0.1:" + std::to_string(port)}, 60);
}

// The raw answer to the list request, header block included.
std::string rawListAnswer(int port) {
  ondrix::net::ConnectOutcome outcome;
  ondrix::net::Socket socket = ondrix::net::connectTcp("127.0.0.1", std::to_string(port), outcome);
  if (outcome != ondrix::net::ConnectOutcome::connected) return "";
  ondrix::net::setReceiveTimeout(socket, 5000);
  ondrix::net::sendOnce(socket, ondrix::net::buildRequest("GET", "/channels.txt?iptv=1", "127.0.0.1"));
  return ondrix::net::receiveResponse(socket, ondrix::net::kDefaultReceiveLimits);
}

std::string headerBlock(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n")); }

bool onPath(const std::string& program) {
  return testsupport::runProcess({"sh", "-c", "command -v " + program}, 10).exitCode == 0;
}

// Check mode against the server on port prints every channel of list, then
// the summary line, and nothing on standard error.
void expectCheckPrintsTheList(int port, const ChannelList& list, int count) {
  const testsupport::ProcessResult result = runCheck(port);
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(result.out == list.checkOut + std::to_string(count) + " online channels from 127.0.0.1:" +
                                std::to_string(port) + "\n")
      << "standard output, first 2000 bytes:\n" << result.out.substr(0, 2000);
  EXPECT_EQ(result.err, "");
}

class NodeServer : public testing::Test {
 protected:
  virtual int channelCount() const { return 400; }
  virtual ChannelList makeList() const { return numberedChannels(channelCount()); }

  void SetUp() override {
    ASSERT_TRUE(onPath("node")) << "node is not installed (scripts/setup installs nodejs)";
    list = makeList();
    writeFile(dir.file("channels.txt"), list.text);
    ASSERT_TRUE(server.start(
        {"node", testsupport::sourceDir() + "/tests/servers/node-channel-server.js", dir.file("channels.txt"), "1000"}));
    for (const double deadline = testsupport::monotonicSeconds() + kStartSeconds;
         port == 0 && testsupport::monotonicSeconds() < deadline && server.running();) {
      const std::string out = server.out();
      if (const std::size_t end = out.find('\n'); end != std::string::npos) {
        port = std::atoi(out.substr(out.find(' ') + 1).c_str());
      } else {
        usleep(10000);
      }
    }
    ASSERT_NE(port, 0) << "the Node.js server did not start: " << server.err();
  }

  ChannelList list;
  testsupport::TempDir dir;
  testsupport::Process server;
  int port = 0;
};

TEST_F(NodeServer, StreamsTheListInChunks) {
  // What makes the case: without chunk decoding these bytes reach the parser.
  const std::string answer = rawListAnswer(port);
  EXPECT_NE(headerBlock(answer).find("Transfer-Encoding: chunked"), std::string::npos) << headerBlock(answer);
  EXPECT_NE(answer.find("\r\n3e8\r\n"), std::string::npos) << "no chunk of 1000 bytes";
}

TEST_F(NodeServer, CheckModePrintsEveryChannelExactly) {
  expectCheckPrintsTheList(port, list, 400);
}

TEST_F(NodeServer, SwitchAnswerWrittenInTwoPiecesIsAccepted) {
  App app;
  ShownStream shown(app);
  Http http{"127.0.0.1", port};
  ASSERT_TRUE(fetchChannels(app, http)) << app.toast;
  ASSERT_EQ(app.channels.size(), 400u);
  // No player is running, so an accepted switch ends at the load.
  playIndex(app, http, shown, 11);
  EXPECT_EQ(app.toast, "Playback: player is not initialised");
  // The server logs each request on its standard error, which reaches the
  // test through a reader thread: wait for the line rather than race it.
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.err().find("POST /play?index=12\n") != std::string::npos; }, 30))
      << server.err();
}

// The same server with 100,000 channels (about 7 MB in some 7,000 chunks of
// 1000 bytes): check mode must still print every one of them.
class NodeServerWithAHugeList : public NodeServer {
 protected:
  int channelCount() const override { return 100'000; }
};

TEST_F(NodeServerWithAHugeList, CheckModePrintsAllHundredThousandChannelsExactly) {
  const testsupport::ProcessResult result = runCheck(port);
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(result.timedOut);
  const std::string expected = list.checkOut + "100000 online channels from 127.0.0.1:" + std::to_string(port) + "\n";
  EXPECT_EQ(result.out.size(), expected.size());
  EXPECT_TRUE(result.out == expected) << "standard output, last 2000 bytes:\n"
                                      << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
  EXPECT_EQ(result.err, "");
}

// The Node server's list points at a red stream that the test channel server
// serves: the windowed run must switch through the chunked "ok" and play it.
class NodeServerWithAStream : public NodeServer {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(testsupport::makeRedStream(media.mediaDir() + "/red-long.ts", 60, &error)) << error;
    ASSERT_TRUE(media.start());
    NodeServer::SetUp();
  }
  ChannelList makeList() const override {
    return {"1\tRed\t0\t0\tiptv\t" + media.url() + "/media/red-long.ts\n2\tOther\t0\t0\tiptv\t" + media.url() +
                "/media/none.ts\n",
            ""};
  }

  testsupport::ChannelServer media;
};

TEST_F(NodeServerWithAStream, WindowedRunSwitchesAndPlaysTheFirstChannel) {
  testsupport::ClientWindow client;
  ASSERT_TRUE(client.start({"--server", "http://127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(client.waitForWindow());
  // The stream is only loaded once the chunked "ok" was accepted.
  ASSERT_TRUE(testsupport::waitUntil([&] { return media.countRequests("GET", "/media/red-long.ts") >= 1; }, 60))
      << "the stream was not requested; client stderr:\n" << client.process().err();
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.err().find("POST /play?index=1\n") != std::string::npos; }, 30))
      << server.err();
  testsupport::PpmImage image;
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return client.grab(image) && image.width == 1280 && testsupport::isRed(image.at(640, 360)); }, 60))
      << "the red picture did not show";
  client.process().terminate();
  ASSERT_TRUE(client.waitForExit(30));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
}

// nginx in the foreground as a plain process, with everything in a private
// folder: configuration, the list as a static file, logs, pid file.
class NginxServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onPath("nginx")) << "nginx is not installed (scripts/setup installs nginx-light)";
    writeFile(dir.file("channels.txt"), list.text);
    const auto launch = [&](int toldPort) {
      writeFile(dir.file("nginx.conf"),
                "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir.file("nginx.pid") +
                    ";\nerror_log " + dir.file("error.log") + ";\nevents { worker_connections 16; }\nhttp {\n"
                    "  access_log " + dir.file("access.log") + ";\n"
                    "  types { text/plain txt; }\n  keepalive_timeout 60s;\n"
                    "  server {\n    listen 127.0.0.1:" + std::to_string(toldPort) + ";\n    root " + dir.path() + ";\n"
                    "  }\n}\n");
      return server.start({"nginx", "-p", dir.path(), "-c", dir.file("nginx.conf"), "-e", dir.file("error.log")});
    };
    const auto portTaken = [&] {
      return readFile(dir.file("error.log")).find("Address already in use") != std::string::npos;
    };
    ASSERT_TRUE(testsupport::startOnToldPort(server, launch, portTaken, kStartSeconds, port))
        << "nginx did not start: " << server.err() << readFile(dir.file("error.log"));
  }

  const ChannelList list = numberedChannels(400);
  testsupport::TempDir dir;
  testsupport::Process server;
  int port = 0;
};

TEST_F(NginxServer, ServesTheListWithItsLength) {
  const std::string answer = rawListAnswer(port);
  EXPECT_NE(headerBlock(answer).find("Content-Length: " + std::to_string(list.text.size())), std::string::npos)
      << headerBlock(answer);
}

TEST_F(NginxServer, CheckModePrintsEveryChannelExactly) {
  expectCheckPrintsTheList(port, list, 400);
}

}  // namespace
