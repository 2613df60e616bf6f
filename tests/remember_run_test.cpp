// --remember in the windowed run of this test's own process, run after run
// against the channel server on 127.0.0.1, with real libmpv playing real
// streams: the channel watched last, the volume, mute and audio track come
// back at the next start; a list without that channel starts as without the
// flag; favourites last across runs. The state folder is a temporary one
// (XDG_STATE_HOME), so nothing lands in a real home.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <mpv/client.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/keys.h"
#include "remember/remember.h"
#include "remember/remembered.h"
#include "remember/state_file.h"
#include "app/windowed.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/headless_overlay.h"
#include "support/paths.h"
#include "support/player_peer.h"
#include "support/player_window.h"
#include "support/process.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::iptvChannel;
using Switches = std::vector<int>;

constexpr double kDeadline = testsupport::kPollSeconds;

// One windowed run, from start-up to shutdown (which writes the state).
struct ClientRun {
  App app;
  WindowedRun run{app};
  bool started = false;

  ~ClientRun() {
    if (started) shutDownWindowed(run);
  }
  bool framesUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
    while (std::chrono::steady_clock::now() < deadline) {
      runFrame(run);
      if (condition()) return true;
    }
    return false;
  }
  void press(SDL_Keycode key) { pressKey(run, key); }
};

class RememberRun : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    for (const char* media : {"two-audio.ts", "av.ts"}) testsupport::addMedia(server, media);
  }

  // The run's own environment: its state folder in the test's folder.
  void useTestState(App& app) const {
    app.environment = testsupport::tableEnvironment({{"XDG_STATE_HOME", state.path()}});
  }

  // Starts a run with --remember (and --tv-keys when asked) against the
  // server, once it serves `channels`.
  std::unique_ptr<ClientRun> start(const std::string& channels, bool tvKeys) {
    server.setChannels(channels);
    if (!server.running() && !server.start()) return nullptr;
    auto run = std::make_unique<ClientRun>();
    useTestState(run->app);
    run->app.server = {"127.0.0.1", server.port()};
    run->app.options.remember = true;
    run->app.options.tvKeys = tvKeys;
    run->started = startWindowed(run->run, server.url());
    if (!run->started) return nullptr;
    return run;
  }

  // Starts `client` with --remember on the test's clock `now`, whether or
  // not the server answers yet.
  void startOnClock(ClientRun& client, double& now) {
    client.app.clock = [&now] { return now; };
    useTestState(client.app);
    client.app.server = {"127.0.0.1", server.port()};
    client.app.options.remember = true;
    client.started = startWindowed(client.run, server.url());
  }

  fs::path stateFile() const {
    return fs::path(state.path()) / "ondrix-client" / ondrix::stateFileName("127.0.0.1", server.port());
  }

  // A state file as a run that last watched channel 3, "Three", leaves it.
  testing::AssertionResult rememberThree() {
    ondrix::RememberedState last;
    last.hasLast = true;
    last.lastNumber = 3;
    last.lastName = "Three";
    std::string error;
    if (ondrix::writeWholeFile(stateFile(), ondrix::writeState(last), &error)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << error;
  }

  testing::AssertionResult switchesAre(const Switches& expected) {
    return testsupport::switchesAre(server, expected, kDeadline);
  }

  testsupport::TempDir state;
  testsupport::ChannelServer server;
};

std::string playedLanguage(App& app) {
  const std::vector<ondrix::Track> tracks = app.player.audioTracks();
  const auto selected = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.selected; });
  return selected == tracks.end() ? "" : selected->lang;
}

double coreVolume(const App& app) {
  double volume = -1.0;
  mpv_get_property(testsupport::coreOf(app.player), "volume", MPV_FORMAT_DOUBLE, &volume);
  return volume;
}

const std::string kFourChannels = iptvChannel(1, "One", "av.ts") + iptvChannel(2, "Two", "av.ts") +
                                  iptvChannel(3, "Three", "two-audio.ts") + iptvChannel(4, "Four", "av.ts");

TEST_F(RememberRun, TheNextStartResumesTheChannelVolumeMuteAndTrack) {
  {
    const std::unique_ptr<ClientRun> first = start(kFourChannels, true);
    ASSERT_TRUE(first);
    ASSERT_TRUE(switchesAre({1}));
    first->press(SDLK_DOWN);
    first->press(SDLK_DOWN);
    ASSERT_TRUE(switchesAre({1, 2, 3}));
    // mpv lists the tracks a moment before it selects its own choice, and A
    // with none selected takes the first: wait for the English track to play.
    ASSERT_TRUE(first->framesUntil(
        [&] { return first->app.player.audioTracks().size() == 2 && playedLanguage(first->app) == "eng"; }));
    first->press(SDLK_A);
    ASSERT_TRUE(first->framesUntil([&] { return playedLanguage(first->app) == "deu"; }));
    first->press(SDLK_VOLUMEDOWN);
    first->press(SDLK_VOLUMEDOWN);
    first->press(SDLK_M);
    EXPECT_EQ(coreVolume(first->app), 90.0);
  }
  ASSERT_TRUE(fs::exists(stateFile())) << stateFile();

  // Without --tv-keys: what --remember kept comes back all the same.
  server.clearRequests();
  const std::unique_ptr<ClientRun> second = start(kFourChannels, false);
  ASSERT_TRUE(second);
  ASSERT_TRUE(switchesAre({3})) << "the first switch goes to the channel watched last";
  EXPECT_EQ(second->app.current, 2);
  EXPECT_EQ(coreVolume(second->app), 90.0) << "set before the first load";
  EXPECT_TRUE(testsupport::flagOf(second->app.player, "mute"));
  EXPECT_TRUE(second->app.player.muted.load());
  EXPECT_TRUE(second->framesUntil([&] {
    return second->app.player.fileLoaded.load() && playedLanguage(second->app) == "deu";
  })) << "the audio track chosen for channel 3";
}

struct ChangedList {
  const char* why;
  std::string channels;
  int firstSwitch;  // the channel number of the server's first switch request
};

TEST_F(RememberRun, AChangedListFindsTheChannelOrStartsAtTheFirst) {
  const ChangedList cases[] = {
      {"the channel is gone: the first channel, as without the flag",
       iptvChannel(1, "One", "av.ts") + iptvChannel(2, "Two", "av.ts"), 1},
      {"reordered", iptvChannel(5, "Five", "av.ts") + iptvChannel(3, "Three", "av.ts"), 3},
      {"renumbered", iptvChannel(1, "One", "av.ts") + iptvChannel(30, "Three", "av.ts"), 30},
  };
  for (const ChangedList& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(rememberThree());
    server.clearRequests();
    const std::unique_ptr<ClientRun> run = start(c.channels, false);
    ASSERT_TRUE(run);
    EXPECT_TRUE(switchesAre({c.firstSwitch}));
  }
}

TEST_F(RememberRun, AServerDownAtStartGetsTheLastChannelOnceItAnswers) {
  ASSERT_TRUE(rememberThree());
  server.setChannels(kFourChannels);
  double now = 100.0;  // the run's clock, moved on by the test; outlives the run
  ClientRun client;
  startOnClock(client, now);
  ASSERT_TRUE(client.started);
  ASSERT_EQ(client.app.current, -1);
  ASSERT_TRUE(server.start());
  now += 10.0;  // past the "Cannot reach" toast: the next frame fetches again
  ASSERT_TRUE(client.framesUntil([&] { return client.app.current >= 0; }));
  EXPECT_TRUE(switchesAre({3}));
}

// A state folder that cannot be made for a while (a file in its way): the
// run plays on, and once the folder can be made the next look writes what
// the failed ones could not, so the next start resumes the channel left last.
TEST_F(RememberRun, AFolderThatCannotBeMadeForAWhileStillKeepsTheChannelLeftLast) {
  const fs::path blocker = stateFile().parent_path();
  std::ofstream(blocker) << "a file, not a folder";
  server.setChannels(kFourChannels);
  ASSERT_TRUE(server.start());
  double now = 100.0;  // the run's clock, moved on by the test; outlives the run
  {
    ClientRun client;
    startOnClock(client, now);
    ASSERT_TRUE(client.started);
    ASSERT_TRUE(switchesAre({1}));
    client.press(SDLK_DOWN);
    client.press(SDLK_DOWN);
    ASSERT_TRUE(switchesAre({1, 2, 3}));
    for (int look = 0; look < 3; ++look) {
      now += ondrix::kRememberInterval;
      runFrame(client.run);
    }
    ASSERT_FALSE(fs::is_directory(blocker));
    ASSERT_TRUE(fs::remove(blocker));
    now += ondrix::kRememberInterval;
    ASSERT_TRUE(client.framesUntil([&] { return fs::exists(stateFile()); }))
        << "the look after the folder can be made writes the state";
  }
  ondrix::RememberedState read;
  std::ifstream in(stateFile(), std::ios::binary);
  ASSERT_EQ(ondrix::readState(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                              read),
            ondrix::StateRead::Read);
  EXPECT_EQ(read.lastNumber, 3);

  server.clearRequests();
  const std::unique_ptr<ClientRun> next = start(kFourChannels, false);
  ASSERT_TRUE(next);
  EXPECT_TRUE(switchesAre({3})) << "the next start resumes the channel left last";
}

// With --fast-zap the viewer's kept volume and mute go with every core that
// shows, the one the run started on and the one a switch brings.
TEST_F(RememberRun, FastZappingStartsOnTheLastChannelWithTheKeptSound) {
  ondrix::RememberedState kept;
  kept.hasLast = true;
  kept.lastNumber = 2;
  kept.lastName = "Two";
  kept.volume = 40;
  kept.muted = true;
  std::string error;
  ASSERT_TRUE(ondrix::writeWholeFile(stateFile(), ondrix::writeState(kept), &error)) << error;
  server.setChannels(kFourChannels);
  ASSERT_TRUE(server.start());
  ClientRun client;
  useTestState(client.app);
  client.app.server = {"127.0.0.1", server.port()};
  client.app.options.remember = true;
  client.app.options.fastZap = true;
  client.started = startWindowed(client.run, server.url());
  ASSERT_TRUE(client.started);
  ASSERT_TRUE(switchesAre({2}));
  EXPECT_EQ(coreVolume(client.app), 40.0);
  EXPECT_TRUE(testsupport::flagOf(client.app.player, "mute"));
  ASSERT_TRUE(client.framesUntil([&] { return client.app.player.fileLoaded.load(); }));
  client.press(SDLK_DOWN);
  ASSERT_TRUE(switchesAre({2, 3}));
  EXPECT_EQ(coreVolume(client.app), 40.0) << "the core that shows channel 3";
  EXPECT_TRUE(testsupport::flagOf(client.app.player, "mute"));
}

// With --tv-keys a mute that --remember brings back shows its badge from the
// first frame on, and the first switch's toast names the channel's number.
TEST_F(RememberRun, ARestoredMuteShowsItsBadgeFromTheStart) {
  ondrix::RememberedState kept;
  kept.hasLast = true;
  kept.lastNumber = 2;
  kept.lastName = "Two";
  kept.muted = true;
  std::string error;
  ASSERT_TRUE(ondrix::writeWholeFile(stateFile(), ondrix::writeState(kept), &error)) << error;
  const std::unique_ptr<ClientRun> client = start(kFourChannels, true);
  ASSERT_TRUE(client);
  ASSERT_TRUE(switchesAre({2}));
  EXPECT_TRUE(client->app.viewer.muted);
  EXPECT_TRUE(testsupport::flagOf(client->app.player, "mute"));
  EXPECT_EQ(client->app.toast, "2  Two");
  runFrame(client->run);
  runFrame(client->run);  // an auto-sized window measures itself first
  ImGuiWindow* sound = testsupport::activeWindow("##sound");
  ASSERT_NE(sound, nullptr) << "no sound badge on the first frames";
  EXPECT_TRUE(testsupport::findText(*sound->DrawList, "MUTED", 22, 0xFF4CB4F2));
  client->press(SDLK_KP_PLUS);
  EXPECT_FALSE(client->app.viewer.muted) << "raising the volume brings the sound back";
  EXPECT_FALSE(testsupport::flagOf(client->app.player, "mute"));
}

// The names the channel list drew in the last frame.
std::vector<std::string> listedNames(const App& app) {
  std::vector<std::string> names;
  // Titled "Favourites" while only they show.
  ImGuiWindow* list = testsupport::activeWindow("Channels");
  if (!list) list = testsupport::activeWindow("Favourites###Channels");
  if (!list) return names;
  for (const ClientChannel& channel : app.channels)
    if (testsupport::findText(*list->DrawList, channel.name, testsupport::kRowTextSize, testsupport::kRowColour))
      names.push_back(channel.name);
  return names;
}

TEST_F(RememberRun, FavouritesKeepUpDownAndTheListToThemAcrossARestart) {
  const std::string channels = iptvChannel(1, "One", "av.ts") + iptvChannel(2, "Two", "av.ts") +
                               iptvChannel(3, "Three", "av.ts") + iptvChannel(4, "Four", "av.ts") +
                               iptvChannel(5, "Five", "av.ts");
  {
    const std::unique_ptr<ClientRun> first = start(channels, true);
    ASSERT_TRUE(first);
    first->press(SDLK_DOWN);
    first->press(SDLK_H);
    first->press(SDLK_DOWN);
    first->press(SDLK_DOWN);
    first->press(SDLK_H);
    EXPECT_EQ(first->app.toast, "Added to favourites: Four");
    first->press(SDLK_O);
    EXPECT_EQ(first->app.toast, "Favourites only");
    first->press(SDLK_DOWN);
    first->press(SDLK_DOWN);
    first->press(SDLK_UP);
    ASSERT_TRUE(switchesAre({1, 2, 3, 4, 2, 4, 2}));
    first->press(SDLK_TAB);
    ASSERT_TRUE(first->framesUntil([&] { return listedNames(first->app).size() == 2; }));
    EXPECT_EQ(listedNames(first->app), (std::vector<std::string>{"Two", "Four"}));
  }

  server.clearRequests();
  const std::unique_ptr<ClientRun> second = start(channels, true);
  ASSERT_TRUE(second);
  ASSERT_TRUE(switchesAre({2}));
  EXPECT_EQ(second->app.viewer.favourites, (std::set<int>{2, 4}));
  EXPECT_FALSE(second->app.viewer.favouritesOnly) << "each run starts on all channels";
  second->press(SDLK_O);
  second->press(SDLK_UP);
  second->press(SDLK_UP);
  EXPECT_TRUE(switchesAre({2, 4, 2}));
  second->press(SDLK_TAB);
  ASSERT_TRUE(second->framesUntil([&] { return !listedNames(second->app).empty(); }));
  EXPECT_EQ(listedNames(second->app), (std::vector<std::string>{"Two", "Four"}));
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The real client, with a damaged state file in its folder: without the flag
// it is neither read nor set aside nor written; with it, it is set aside and
// a good one takes its place.
TEST_F(RememberRun, OnlyTheFlagMakesTheClientTouchItsStateFolder) {
  server.setChannels(kFourChannels);
  ASSERT_TRUE(server.start());
  const std::string damaged = "ondrix-client-state 1\nvolume 5";
  std::string error;
  ASSERT_TRUE(ondrix::writeWholeFile(stateFile(), damaged, &error)) << error;
  testsupport::TempDir home;  // libraries of the player make their own folders here
  const testsupport::EnvChanges env = {{"XDG_STATE_HOME", state.path()}, {"HOME", home.path()}};
  const auto runClient = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = {testsupport::clientPath(), "--server", server.url(), "--screenshot",
                                     home.file("shot.ppm"), "--screenshot-after", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return testsupport::runProcess(argv, 60, env);
  };

  const testsupport::ProcessResult plain = runClient({});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(namesIn(stateFile().parent_path()), std::vector<std::string>{stateFile().filename().string()});
  std::ifstream in(stateFile(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), damaged);

  const testsupport::ProcessResult remembering = runClient({"--remember"});
  ASSERT_EQ(remembering.exitCode, 0) << remembering.err;
  const std::vector<std::string> names = namesIn(stateFile().parent_path());
  ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
  EXPECT_EQ(names[0], stateFile().filename().string());
  EXPECT_EQ(names[1].rfind(stateFile().filename().string() + ".bad-", 0), 0u) << names[1];
  std::ifstream again(stateFile(), std::ios::binary);
  ondrix::RememberedState read;
  ASSERT_EQ(ondrix::readState(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
                              read),
            ondrix::StateRead::Read);
  EXPECT_EQ(read.lastNumber, 1);
  EXPECT_EQ(read.lastName, "One");
}

}  // namespace
