// Fast zapping's cores and the sound output (player/standby_pool.h): until
// one core has opened an output, the cores open their streams one at a time;
// from then on each standby opens only that output. On this machine (no
// sound server, no card) mpv tries JACK and SDL before its null output, and
// several cores trying them at once crashed or hung the process in libjack
// and SDL2.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/clock.h"
#include "player/standby_pool.h"
#include "support/case_name.h"
#include "support/channel_server.h"
#include "support/media.h"
#include "support/player_peer.h"
#include "support/player_window.h"
#include "support/standby_pool_peer.h"

namespace {

using ondrix::StandbyPoolTestPeer;

struct SoundCase {
  const char* name;
  const char* shownMedia;  // the shown core's stream
  bool shownHasSound;
};

const SoundCase kSoundCases[] = {
    {"TheShownStreamHasSound", "av.ts", true},
    // Nothing to learn from the shown core: the first standby to play tells.
    {"TheShownStreamIsSilent", "red.ts", false},
};

// Each standby holds one of these; all of them have sound.
const std::vector<std::string> kStandbyMedia = {"live-red.ts", "live-blue.ts", "live-yellow.ts"};

std::string optionOf(const ondrix::Player& player, const char* name) {
  char* value = mpv_get_property_string(testsupport::coreOf(player), name);
  std::string text = value ? value : "";
  mpv_free(value);
  return text;
}

class StandbySound : public ::testing::TestWithParam<SoundCase> {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    window_.emplace();
    ASSERT_TRUE(window_->ok()) << window_->error();
    for (const std::string& media : kStandbyMedia) copyMedia(media);
    copyMedia(GetParam().shownMedia);
    ASSERT_TRUE(server.start());
    // The shown core as fast zapping runs it, trying every output mpv knows.
    ASSERT_TRUE(shown.init(nullptr, ondrix::kJoinOptions));
    ASSERT_TRUE(shown.initRender(window_->window(), nullptr));
  }
  void TearDown() override {
    pool.shutdown();
    shown.shutdown();
  }

  void copyMedia(const std::string& name) {
    std::filesystem::copy_file(testsupport::testMedia(name), server.mediaDir() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string address(const std::string& media) const { return server.url() + "/media/" + media; }

  // The cores whose load may be trying the outputs now.
  int opening() const {
    const std::vector<const ondrix::Player*> standbys = StandbyPoolTestPeer::players(pool);
    return static_cast<int>(shown.opening()) +
           static_cast<int>(std::count_if(standbys.begin(), standbys.end(),
                                          [](const ondrix::Player* player) { return player->opening(); }));
  }

  // Notes each standby that plays now; true once every one has played. A
  // latch: one opened early may reach the end of its file and open it again
  // (one at a time, like the others) before the last one has played.
  bool allStandbysPlayed() {
    for (const std::string& media : kStandbyMedia) {
      const ondrix::Player* standby = StandbyPoolTestPeer::player(pool, address(media));
      if (standby && standby->played()) played_.insert(media);
    }
    return played_.size() == kStandbyMedia.size();
  }

  // What each core is doing, for a failure's message.
  std::string states() const {
    const auto state = [](const ondrix::Player& player) {
      return "opening " + std::to_string(player.opening()) + ", playing " + std::to_string(player.playing.load()) +
             ", played " + std::to_string(player.played()) + "\n";
    };
    std::string text = "shown: " + state(shown);
    for (const ondrix::Player* standby : StandbyPoolTestPeer::players(pool)) text += "standby: " + state(*standby);
    for (const std::string& media : played_) text += media + " played\n";
    return text;
  }

  std::optional<testsupport::GlWindow> window_;
  testsupport::ChannelServer server;
  ondrix::Player shown;
  ondrix::StandbyPool pool;
  std::set<std::string> played_;
};

TEST_P(StandbySound, CoresTryTheOutputsOneAtATimeThenOpenOnlyTheOneFound) {
  std::vector<std::string> addresses;
  for (const std::string& media : kStandbyMedia) addresses.push_back(address(media));
  ASSERT_TRUE(shown.playUrl(address(GetParam().shownMedia), nullptr));

  // The program's frame, with the standbys following `wanted`: the shown
  // core's events, then the pool's turn.
  int mostOpeningUnlearnt = 0;
  std::string firstFound;
  const auto frame = [&](const std::vector<std::string>& wanted) {
    const double now = ondrix::clockSeconds();
    shown.pumpEvents();
    pool.learnSoundOutput(shown, now);
    if (StandbyPoolTestPeer::soundOutput(pool).empty()) mostOpeningUnlearnt = std::max(mostOpeningUnlearnt, opening());
    pool.follow(wanted, now);
    if (StandbyPoolTestPeer::soundOutput(pool).empty()) mostOpeningUnlearnt = std::max(mostOpeningUnlearnt, opening());
    pool.tick(now);
    if (firstFound.empty()) {
      if (shown.played()) firstFound = shown.soundOutput();
      for (const ondrix::Player* standby : StandbyPoolTestPeer::players(pool))
        if (firstFound.empty() && standby->played()) firstFound = standby->soundOutput();
    }
    pool.drawHidden();
    shown.render(window_->width(), window_->height());
    window_->swap();
  };
  const auto framesUntil = [&](const std::vector<std::string>& wanted, const std::function<bool()>& done) {
    for (const double deadline = ondrix::clockSeconds() + 60.0; ondrix::clockSeconds() < deadline;) {
      frame(wanted);
      if (done()) return true;
    }
    return false;
  };

  ASSERT_TRUE(framesUntil(addresses, [&] { return allStandbysPlayed(); }))
      << "the standbys did not all play within 60 s:\n" << states();
  EXPECT_LE(mostOpeningUnlearnt, 1) << "cores tried the outputs at once";
  ASSERT_TRUE(framesUntil(addresses, [&] { return !StandbyPoolTestPeer::soundOutput(pool).empty(); }));
  const std::string learnt = StandbyPoolTestPeer::soundOutput(pool);
  EXPECT_EQ(learnt, firstFound) << "the first core that played tells the output";
  if (GetParam().shownHasSound) {
    EXPECT_EQ(learnt, shown.soundOutput());
    for (const ondrix::Player* standby : StandbyPoolTestPeer::players(pool))
      EXPECT_EQ(optionOf(*standby, "ao"), learnt) << "a standby opened after the shown core tried every output";
  }

  // Every load from now on opens only the output found.
  ASSERT_TRUE(framesUntil({}, [&] { return opening() == 0; }));
  played_.clear();
  ASSERT_TRUE(framesUntil(addresses, [&] { return allStandbysPlayed(); }))
      << "the standbys did not all play again within 60 s:\n" << states();
  for (const ondrix::Player* standby : StandbyPoolTestPeer::players(pool)) {
    EXPECT_EQ(optionOf(*standby, "ao"), learnt) << "a standby still tries every output";
    EXPECT_EQ(standby->soundOutput(), learnt);
  }
  EXPECT_TRUE(StandbyPoolTestPeer::silent(pool));
}

INSTANTIATE_TEST_SUITE_P(Cases, StandbySound, ::testing::ValuesIn(kSoundCases),
                         [](const testing::TestParamInfo<SoundCase>& row) { return testsupport::caseNameOf(row.param.name); });

}  // namespace
