// Channel fetch and switch against the channel server on 127.0.0.1, with a
// real libmpv core wherever a stream is loaded.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/channel_switch.h"
#include "app/shown_stream.h"
#include "net/http.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/player_window.h"

namespace {

// Two online channels whose numbers differ from their positions, the second
// a tuner service that carries a stream address of its own; the tuner-only
// line between them is filtered out.
constexpr const char* kChannels =
    "7\tFirst\t0\t0\tiptv\t{base}/media/red.ts\n"
    "5\tNews One\t482\t0\n"
    "42\tSecond\t522\t0\tdvb\t{base}/media/red-blue.ts\n";

constexpr const char* kNoOnline = "5\tNews One\t482\t0\n9\tCity Radio\t506\t1\tdvb\t\n";
constexpr const char* kNoOnlineToast = "No online channels - is the server online?";

class SwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"red.ts", "red-blue.ts"})
      testsupport::addMedia(server, name);
    server.setChannels(kChannels);
    app.clock = [] { return kNow; };
    ASSERT_TRUE(server.start());
    http.host = "127.0.0.1";
    http.port = server.port();
  }

  // Fetches the two online channels and forgets that request.
  void fetchList() {
    ASSERT_TRUE(fetchChannels(app, http));
    ASSERT_EQ(app.channels.size(), 2u);
    server.clearRequests();
  }

  bool runUntil(const std::function<bool()>& done, double seconds = 10) {
    return testsupport::runFrames(app.player, *window, done, seconds);
  }

  // Runs `action` and checks that it showed `text` for `seconds`.
  template <typename Action>
  void expectToast(Action action, const std::string& text, double seconds) {
    action();
    EXPECT_EQ(app.toast, text);
    EXPECT_EQ(app.toastUntil, kNow + seconds);
  }

  static constexpr double kNow = 321.25;  // the time on the App's clock throughout

  int switchRequests() const { return server.countRequests("POST", "/play"); }
  int mediaRequests() const { return server.countRequests("GET", "/media/"); }

  testsupport::ChannelServer server;
  std::optional<testsupport::GlWindow> window;  // outlives app, so the player goes first
  App app;
  ShownStream shown{app};
  Http http;
};

// The same with app.player given a core and a render context on a hidden window.
class SwitchPlayTest : public SwitchTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    SwitchTest::SetUp();
    window.emplace();
    ASSERT_TRUE(window->ok()) << window->error();
    std::string error;
    ASSERT_TRUE(testsupport::startPlayer(app.player, *window, &error)) << error;
  }
};

TEST_F(SwitchTest, FetchInstallsTheOnlineChannelsOnly) {
  app.current = 1;
  app.selected = 1;
  EXPECT_TRUE(fetchChannels(app, http));
  ASSERT_EQ(app.channels.size(), 2u);
  EXPECT_EQ(app.channels[0].number, 7);
  EXPECT_EQ(app.channels[1].number, 42);
  EXPECT_EQ(app.channels[1].url, server.url() + "/media/red-blue.ts");
  EXPECT_TRUE(app.online);
  EXPECT_EQ(app.toast, "");
  EXPECT_EQ(app.current, 1);
  EXPECT_EQ(app.selected, 1);
  EXPECT_EQ(server.countRequests("GET", "/channels.txt?iptv=1"), 1);
}

TEST_F(SwitchTest, ListWithoutOnlineChannelsSetsOnlineAndSaysSo) {
  const struct {
    const char* what;
    const char* channels;
    const char* control;
  } cases[] = {
      {"only tuner services", kNoOnline, "{}"},
      {"an error page", kChannels, R"({"list": {"status": 500, "body": "<h1>Internal error</h1>\n"}})"},
      {"an empty not-found answer", kChannels, R"({"list": {"status": 404, "body": ""}})"},
  };
  for (const auto& c : cases) {
    App fresh;
    fresh.clock = [] { return kNow; };
    server.setChannels(c.channels);
    server.setControl(c.control);
    EXPECT_TRUE(fetchChannels(fresh, http)) << c.what;
    EXPECT_TRUE(fresh.online) << c.what;
    EXPECT_TRUE(fresh.channels.empty()) << c.what;
    EXPECT_EQ(fresh.toast, kNoOnlineToast) << c.what;
    EXPECT_EQ(fresh.toastUntil, kNow + 5.0) << c.what;
  }
}

TEST_F(SwitchTest, ErrorStatusListIsParsedLikeAnyBody) {
  server.setControl(R"({"list": {"status": 503, "body": "3\tBackup\t0\t0\tiptv\thttp://127.0.0.1:1/b.ts\n"}})");
  EXPECT_TRUE(fetchChannels(app, http));
  ASSERT_EQ(app.channels.size(), 1u);
  EXPECT_EQ(app.channels[0].name, "Backup");
  EXPECT_EQ(app.toast, "");
}

TEST_F(SwitchTest, FetchFromAServerThatIsDownKeepsTheList) {
  fetchList();
  app.online = false;  // as before a first success
  server.stop();
  expectToast([&] { EXPECT_FALSE(fetchChannels(app, http)); },
              "Server unreachable: cannot connect to 127.0.0.1:" + std::to_string(server.port()), 5.0);
  EXPECT_EQ(app.channels.size(), 2u);
  EXPECT_FALSE(app.online);
}

TEST_F(SwitchTest, IndicesOutOfRangeSendNothing) {
  playIndex(app, http, shown, 0);  // empty list
  EXPECT_EQ(switchRequests(), 0);
  fetchList();
  for (int index : {-1, 2, 1000}) playIndex(app, http, shown, index);
  EXPECT_EQ(switchRequests(), 0);
  EXPECT_EQ(app.toast, "");
  EXPECT_EQ(app.current, -1);
  EXPECT_EQ(app.selected, 0);
}

TEST_F(SwitchPlayTest, AnswersBeginningWithOkSwitchAndPlay) {
  fetchList();
  for (const char* control :
       {R"({"play": {"body": "ok"}})", R"({"play": {"body": "ok\n"}})", R"({"play": {"body": "okay"}})"}) {
    const std::string body = control;  // names the case in failure messages
    server.clearRequests();
    server.setControl(control);
    app.current = 0;
    app.selected = 0;
    app.audioOnly = true;
    expectToast([&] { playIndex(app, http, shown, 1); }, "Second", 2.5);
    EXPECT_EQ(server.requests().at(0).target, "/play?index=42") << body;
    EXPECT_EQ(app.current, 1) << body;
    EXPECT_EQ(app.selected, 1) << body;
    EXPECT_FALSE(app.audioOnly) << body;
    EXPECT_TRUE(app.player.playing) << body;
    // The tuner channel with an address of its own plays that address.
    EXPECT_TRUE(runUntil([&] { return server.countRequests("GET", "/media/red-blue.ts") > 0; })) << body;
  }
}

TEST_F(SwitchTest, RefusedAnswersShowTheTrimmedBody) {
  fetchList();
  const struct {
    const char* control;
    const char* toast;
  } cases[] = {
      {R"({"play": {"body": "OK"}})", "Switch failed: OK"},
      {R"({"play": {"body": "o"}})", "Switch failed: o"},
      {R"({"play": {"body": " \t nope \r\n"}})", "Switch failed: nope"},
      {R"({"play": {"body": "\n"}})", "Switch failed: "},
      {R"({"play": {"body": " \t\r\n"}})", "Switch failed: "},
      {R"({"play": {"body": ""}})", "Switch failed: "},
      {R"({"play": {"status": 404, "body": "unknown channel 42\n"}})", "Switch failed: unknown channel 42"},
  };
  for (const auto& c : cases) {
    server.setControl(c.control);
    app.current = 0;
    app.selected = 0;
    app.audioOnly = true;
    expectToast([&] { playIndex(app, http, shown, 1); }, c.toast, 4.0);
    EXPECT_EQ(app.current, 0) << c.control;
    EXPECT_EQ(app.selected, 0) << c.control;
    EXPECT_TRUE(app.audioOnly) << c.control;
  }
  EXPECT_EQ(switchRequests(), 7);
}

TEST_F(SwitchPlayTest, RefusedSwitchKeepsTheCurrentStreamPlaying) {
  fetchList();
  playIndex(app, http, shown, 0);
  ASSERT_EQ(app.current, 0);
  ASSERT_TRUE(runUntil([&] { return app.player.fileLoaded.load(); }));

  server.setControl(R"({"play": {"body": "busy"}})");
  playIndex(app, http, shown, 1);
  EXPECT_EQ(app.toast, "Switch failed: busy");
  EXPECT_EQ(app.current, 0);
  EXPECT_TRUE(app.player.playing);
  EXPECT_TRUE(app.player.fileLoaded);
  EXPECT_EQ(server.countRequests("GET", "/media/red-blue.ts"), 0);
}

TEST_F(SwitchTest, SwitchWithTheServerDownShowsTheRequestError) {
  fetchList();
  server.stop();
  expectToast([&] { playIndex(app, http, shown, 0); },
              "Switch failed: cannot connect to 127.0.0.1:" + std::to_string(server.port()), 4.0);
  EXPECT_EQ(app.current, -1);
}

// The channel before is what Backspace returns to with --tv-keys: each switch
// that changes the channel keeps the one it leaves, and nothing else does.
TEST_F(SwitchPlayTest, SwitchesThatChangeTheChannelRememberTheOneBefore) {
  fetchList();
  const struct {
    int index;
    const char* control;  // the server's answer
    int current;
    int previous;
  } steps[] = {
      {0, R"({"play": {"body": "ok"}})", 0, -1},      // the first switch: nothing before
      {1, R"({"play": {"body": "ok"}})", 1, 0},
      {1, R"({"play": {"body": "ok"}})", 1, 0},       // the same channel again keeps the one before
      {0, R"({"play": {"body": "ok"}})", 0, 1},       // and back: they change places
      {1, R"({"play": {"body": "busy"}})", 0, 1},     // a refused switch changes nothing
  };
  for (const auto& step : steps) {
    server.setControl(step.control);
    playIndex(app, http, shown, step.index);
    EXPECT_EQ(app.current, step.current) << step.index << " " << step.control;
    EXPECT_EQ(app.previous, step.previous) << step.index << " " << step.control;
  }
}

TEST_F(SwitchTest, StreamThePlayerRejectsLeavesCurrentAlone) {
  fetchList();  // app.player never initialised: every load is rejected
  app.current = 0;
  app.selected = 0;
  app.audioOnly = true;
  expectToast([&] { playIndex(app, http, shown, 1); }, "Playback: player is not initialised", 4.0);
  EXPECT_EQ(switchRequests(), 1);
  EXPECT_EQ(app.current, 0);
  EXPECT_EQ(app.previous, -1);
  EXPECT_EQ(app.selected, 0);
  EXPECT_FALSE(app.audioOnly);
}

}  // namespace
