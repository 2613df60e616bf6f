// Recording with --tv-keys in the windowed run of this test's own process:
// live channels served in real time by the test server, R pressed through
// the key table, the file read back by ffprobe and ffmpeg. HOME and
// XDG_CONFIG_HOME point into a folder of the test's own, in the run's own
// environment.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <SDL3/SDL_keycode.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/keys.h"
#include "recording/recording.h"
#include "support/extension_state.h"
#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/player_window.h"
#include "support/recorded_file.h"
#include "support/standby_pool_peer.h"
#include "support/environment.h"
#include "support/headless_overlay.h"
#include "support/temp_dir.h"
#include "support/windowed_run.h"

namespace {

using testsupport::PpmImage;

constexpr double kDeadline = testsupport::kLivePollSeconds;
constexpr double kRecordSeconds = 5.0;  // on the program's clock
constexpr double kLengthTolerance = 1.0;
// A GOP of a live channel and a quarter more holds a key frame and the
// pictures after it wherever the copy joined.
constexpr auto kMoreThanAGop = static_cast<std::uintmax_t>(1.25 * testsupport::kLiveGopSeconds *
                                                           testsupport::kLiveBytesPerSecond);
const std::string kThai = "\xE0\xB8\x8A\xE0\xB9\x88\xE0\xB8\xAD\xE0\xB8\x87\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2";  // ช่องไทย

class RecordingRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    if (std::string reason = testsupport::noDisplayReason(); !reason.empty()) GTEST_SKIP() << reason;
    frameDeadline = kDeadline;
    for (const char* media : {"live-lime.ts", "live-red.ts"}) testsupport::addMedia(server, media);
    server.setExtraArgs({"--live"});
    app.options.tvKeys = true;
    app.environment = testsupport::tableEnvironment({{"HOME", home.path()}, {"XDG_CONFIG_HOME", home.file("config")}});
    useVideosDir("$HOME/Filmy");
  }

  // The user-dirs file names `value` as the videos folder.
  void useVideosDir(const std::string& value) {
    std::filesystem::create_directories(home.file("config"));
    std::ofstream(home.file("config/user-dirs.dirs")) << "XDG_VIDEOS_DIR=\"" << value << "\"\n";
  }

  std::string folder() const { return home.file("Filmy"); }
  std::string recordedPath() const { return folder() + "/" + testsupport::recordingOf(run).fileName; }

  bool startPlaying(const std::string& channels) {
    return start(channels) && framesUntil([&] { return app.player.fileLoaded.load(); });
  }

  // Frames until `seconds` have passed on the program's clock since the start
  // and the file holds more than a GOP. The copy joins the live stream
  // wherever it is, mostly mid-GOP, and its own core takes a while to
  // connect on a busy machine: a short recording timed alone could end
  // before its first key frame (seen: two seconds with no picture).
  bool recordFor(double seconds) {
    const double since = testsupport::recordingOf(run).startedAt;
    return framesUntil([&] {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(recordedPath(), error);
      return app.clock() - since >= seconds && !error && size > kMoreThanAGop;
    });
  }

  // The badge's red, top centre where it shows.
  bool badgeShown(const PpmImage& image) {
    const int middle = image.width / 2;
    return testsupport::countPixels(image, {middle - 60, 24, middle + 60, 80}, testsupport::isRed).count > 500;
  }

  // Presses R; the new recording's file name, or "" (a failure) when none started.
  std::string pressRecord() {
    pressKey(run, SDLK_R);
    EXPECT_NE(testsupport::recordingOf(run).core, nullptr) << app.toast;
    return testsupport::recordingOf(run).core ? testsupport::recordingOf(run).fileName : "";
  }

  // The last picture of the file `name` in the videos folder shows `colour`.
  testing::AssertionResult endsShowing(const std::string& name, testsupport::Rgb colour) {
    PpmImage last;
    if (!testsupport::lastPicture(folder() + "/" + name, last)) return testing::AssertionFailure() << "no picture";
    const testsupport::Rgb centre = last.at(last.width / 2, last.height / 2);
    if (testsupport::shows(centre, colour)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << name << " ends showing " << centre.r << "," << centre.g << "," << centre.b;
  }

  bool centreShows(testsupport::Rgb colour) {
    const PpmImage image = frame();
    return testsupport::shows(image.at(image.width / 2, image.height / 2), colour);
  }

  testsupport::TempDir home;
};

TEST_F(RecordingRun, RKeyRecordsTheShownChannelForTheTimeRecorded) {
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, "Lime", "live-lime.ts")));
  EXPECT_FALSE(badgeShown(frame())) << "no badge before recording";

  ASSERT_FALSE(pressRecord().empty());
  const double since = testsupport::recordingOf(run).startedAt;
  EXPECT_EQ(testsupport::recordingOf(run).fileName.rfind("Lime 20", 0), 0u) << testsupport::recordingOf(run).fileName;
  // A window that fits its contents is measured on its first frame, drawn from the next.
  EXPECT_TRUE(framesUntil([&] { return badgeShown(frame()); })) << "the red badge shows";
  EXPECT_EQ(app.toast, "Recording " + testsupport::recordingOf(run).fileName);
  ASSERT_TRUE(recordFor(kRecordSeconds));

  pressKey(run, SDLK_MEDIA_RECORD);
  const double recorded = app.clock() - since;
  EXPECT_EQ(testsupport::recordingOf(run).core, nullptr);
  EXPECT_EQ(app.toast, "Recording saved: " + testsupport::recordingOf(run).fileName);
  EXPECT_FALSE(badgeShown(frame())) << "the badge went with the recording";
  EXPECT_TRUE(app.player.playing.load()) << "playback goes on";

  ASSERT_EQ(testsupport::filesIn(folder()), std::vector<std::string>{testsupport::recordingOf(run).fileName});
  EXPECT_NEAR(testsupport::recordedSeconds(recordedPath()), recorded, kLengthTolerance);
  testsupport::DecodedPictures pictures;
  ASSERT_TRUE(testsupport::decodedPictures(recordedPath(), pictures));
  EXPECT_GT(pictures.fromFirstKeyFrame, 0);
  EXPECT_GE(pictures.decoded, pictures.fromFirstKeyFrame) << "every picture from the first key frame decodes";
  EXPECT_TRUE(endsShowing(testsupport::recordingOf(run).fileName, testsupport::colours::lime)) << "the channel's picture";
}

TEST_F(RecordingRun, AChannelSwitchStopsTheRecording) {
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, "Lime", "live-lime.ts") +
                           testsupport::iptvChannel(2, "Lime", "live-red.ts")));
  const std::string first = pressRecord();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(recordFor(2.0));

  pressKey(run, SDLK_DOWN);
  runFrame(run);
  EXPECT_EQ(testsupport::recordingOf(run).core, nullptr) << "the switch stopped it";
  EXPECT_EQ(app.toast, "Recording saved: " + first);
  EXPECT_TRUE(endsShowing(first, testsupport::colours::lime));

  // The second channel has the same name: a file of its own all the same.
  ASSERT_TRUE(framesUntil([&] { return app.player.fileLoaded.load(); }));
  const std::string second = pressRecord();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  ASSERT_TRUE(recordFor(2.0));
  pressKey(run, SDLK_R);
  EXPECT_EQ(testsupport::filesIn(folder()).size(), 2u);
  EXPECT_TRUE(endsShowing(second, testsupport::colours::red));
  EXPECT_TRUE(endsShowing(first, testsupport::colours::lime)) << "the first file is intact";
}

// With --fast-zap the recording belongs to the shown channel: a take-over of
// a neighbour's standby is a switch like any other.
TEST_F(RecordingRun, AFastZapTakeOverStopsTheRecording) {
  app.options.fastZap = true;
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, "Lime", "live-lime.ts") +
                           testsupport::iptvChannel(2, "Red", "live-red.ts")));
  const std::string red = server.url() + "/media/live-red.ts";
  ASSERT_TRUE(framesUntil([&] { return ondrix::StandbyPoolTestPeer::ready(*testsupport::standbysOf(run), red, app.clock()); }));
  const std::string file = pressRecord();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(recordFor(1.5));

  pressKey(run, SDLK_DOWN);
  runFrame(run);
  EXPECT_EQ(server.countRequests("GET", "/media/live-red.ts"), 1) << "shown from its standby, not loaded again";
  EXPECT_EQ(testsupport::recordingOf(run).core, nullptr) << "the take-over stopped it";
  EXPECT_EQ(app.toast, "Recording saved: " + file);
  EXPECT_TRUE(endsShowing(file, testsupport::colours::lime)) << "the channel left";
}

// The stream's server goes away: the copy ends by itself, the badge goes and
// a toast says why and names the file, which keeps what was recorded.
TEST_F(RecordingRun, AStreamThatEndsEndsTheRecordingWithAToast) {
  testsupport::LiveStream live(testsupport::testMedia("live-lime.ts"), 30.0);
  ASSERT_TRUE(live.start());
  ASSERT_TRUE(startPlaying(testsupport::channelLine(1, "Lime", live.url())));
  const std::string file = pressRecord();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(recordFor(2.0));

  live.stop();
  ASSERT_TRUE(framesUntil([&] { return testsupport::recordingOf(run).core == nullptr; })) << "the recording went on";
  EXPECT_EQ(app.toast, "Recording stopped (the stream ended): " + file);
  EXPECT_FALSE(badgeShown(frame()));
  EXPECT_GT(testsupport::recordedSeconds(folder() + "/" + file), 1.0);
}

TEST_F(RecordingRun, ANameTakenAlreadyGetsANumberAndTheFileThereStays) {
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, "Lime", "live-lime.ts")));
  // The names of this second and the next ten are taken already, so the
  // start falls on one of them whenever it comes.
  std::filesystem::create_directories(folder());
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (int second = 0; second <= 10; ++second) {
    const std::time_t t = now + second;
    std::tm local{};
    localtime_r(&t, &local);
    taken.push_back(ondrix::recordingFileName("Lime", local, ondrix::NameRules::Posix));
    std::ofstream(folder() + "/" + taken.back()) << "kept";
  }
  const std::string name = pressRecord();
  ASSERT_FALSE(name.empty());
  pressKey(run, SDLK_R);
  const auto numbered = [&](const std::string& plain) {
    return plain.substr(0, plain.size() - 3) + " (2).ts";
  };
  EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return numbered(t) == name; }))
      << name;
  for (const std::string& t : taken) {
    std::ifstream kept(folder() + "/" + t);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept") << t << " is untouched";
  }
}

TEST_F(RecordingRun, AFolderThatCannotBeMadeToastsAndPlaybackGoesOn) {
  // A file where the folder should be: nobody, not even root, makes a folder in it.
  std::ofstream(home.file("afile")) << "x";
  useVideosDir("$HOME/afile/Videos");
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, "Lime", "live-lime.ts")));
  const int loads = server.countRequests("GET", "/media/live-lime.ts");

  pressKey(run, SDLK_R);
  EXPECT_EQ(testsupport::recordingOf(run).core, nullptr);
  EXPECT_EQ(app.toast.rfind("Cannot record: " + home.file("afile/Videos") + ": ", 0), 0u) << app.toast;
  EXPECT_NE(app.toast.find("Not a directory"), std::string::npos) << app.toast;
  EXPECT_FALSE(badgeShown(frame())) << "no badge";
  EXPECT_TRUE(framesUntil([&] { return centreShows(testsupport::colours::lime); })) << "playback goes on";
  EXPECT_TRUE(app.player.playing.load());
  EXPECT_EQ(server.countRequests("GET", "/media/live-lime.ts"), loads) << "not loaded again";
}

// A disk that fills up mid-recording: a 2 MiB file system of its own in the
// videos folder, mounted in a mount namespace of this test's process alone
// (threads made afterwards, mpv's among them, share it). Needs the right to
// mount, as root has.
TEST_F(RecordingRun, AFullDiskEndsTheRecordingWithAToastAndPlaybackGoesOn) {
  std::filesystem::create_directories(folder());
  if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=2m"), 0) << std::strerror(errno);
  // Gone before the test's folder is removed.
  const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
      new std::string(folder()), [](const std::string* path) {
        umount2(path->c_str(), MNT_DETACH);
        delete path;
      });
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, "Lime", "live-lime.ts")));
  const int loads = server.countRequests("GET", "/media/live-lime.ts");
  const std::string file = pressRecord();
  ASSERT_FALSE(file.empty());

  ASSERT_TRUE(framesUntil([&] { return testsupport::recordingOf(run).core == nullptr; })) << "the recording went on";
  EXPECT_EQ(app.toast, "Recording stopped (the disk is full): " + file);
  EXPECT_FALSE(badgeShown(frame()));
  EXPECT_TRUE(framesUntil([&] { return centreShows(testsupport::colours::lime); })) << "playback goes on";
  EXPECT_TRUE(app.player.playing.load());
  EXPECT_EQ(server.countRequests("GET", "/media/live-lime.ts"), loads + 1) << "the copy's own GET, no new load";
  EXPECT_GT(std::filesystem::file_size(folder() + "/" + file), 1'900'000u) << "it filled the disk";
  EXPECT_TRUE(endsShowing(file, testsupport::colours::lime)) << "what fitted plays";
}

TEST_F(RecordingRun, AThaiChannelNameGivesAThaiFileName) {
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, kThai, "live-lime.ts")));
  ASSERT_FALSE(pressRecord().empty());
  ASSERT_TRUE(recordFor(1.5));
  pressKey(run, SDLK_R);
  const std::vector<std::string> files = testsupport::filesIn(folder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind(kThai + " 20", 0), 0u) << files[0];
  EXPECT_GT(testsupport::recordedSeconds(folder() + "/" + files[0]), 0.5);
}

// R at a channel whose stream is not there: the copy cannot open it, says
// so, and names no file, as it leaves none. FFmpeg's own messages (the HTTP
// status) reach only the first libmpv core of a process, the shown one, so
// the copy's core can only tell that the stream did not open.
TEST_F(RecordingRun, RAtAChannelThatFailsNamesNoFile) {
  ASSERT_TRUE(start(testsupport::iptvChannel(1, "Gone", "missing.ts")));
  ASSERT_TRUE(framesUntil([&] { return app.player.streamEnd().ended; }));
  pressRecord();
  ASSERT_TRUE(framesUntil([&] { return testsupport::recordingOf(run).core == nullptr; })) << "the copy went on";
  EXPECT_EQ(app.toast, "Cannot record: cannot be opened");
  EXPECT_TRUE(testsupport::filesIn(folder()).empty());
  EXPECT_GE(server.countRequests("GET", "/media/missing.ts"), 2) << "the copy asked for the stream";
}

TEST_F(RecordingRun, RWithoutAChannelSaysSo) {
  ASSERT_TRUE(start(""));
  pressKey(run, SDLK_R);
  EXPECT_EQ(app.toast, "No channel to record");
  EXPECT_EQ(testsupport::recordingOf(run).core, nullptr);
  EXPECT_TRUE(testsupport::filesIn(folder()).empty());
}

// Recording while paused under a long Thai name: REC and PAUSED stand side
// by side in one row, over neither the now-playing panel nor the server
// badge nor each other, within the 1280-pixel window, in the real fonts;
// the red of REC shows in the frame where its window lies.
TEST_F(RecordingRun, TheRecordingAndPausedBadgesStandSideBySideBesideAThaiName) {
  const std::string name = kThai + " " + kThai + " " + kThai;
  ASSERT_TRUE(startPlaying(testsupport::iptvChannel(1, name, "live-lime.ts")));
  ASSERT_TRUE(framesUntil([&] { return app.player.playing.load() && app.player.timePosition() > 0.5; }));
  ASSERT_FALSE(pressRecord().empty());
  pressKey(run, SDLK_P);
  ASSERT_TRUE(testsupport::timeshiftOf(run).paused);
  const char* names[] = {"##recording", "##timeshift", "##now", "##server"};
  ASSERT_TRUE(framesUntil([&] {
    for (const char* window : names)
      if (!testsupport::activeWindow(window)) return false;
    return true;
  }));
  const PpmImage image = frame();
  ImRect boxes[4];
  for (int i = 0; i < 4; ++i) {
    boxes[i] = testsupport::activeWindow(names[i])->Rect();
    EXPECT_GE(boxes[i].Min.x, 0.0f) << names[i];
    EXPECT_LE(boxes[i].Max.x, 1280.0f) << names[i];
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_FALSE(boxes[a].Overlaps(boxes[b])) << names[a] << " over " << names[b];
  EXPECT_EQ(boxes[0].Min.y, boxes[1].Min.y) << "one row";
  const testsupport::PixelRect rec{static_cast<int>(boxes[0].Min.x) + 4, static_cast<int>(boxes[0].Min.y) + 4,
                                   static_cast<int>(boxes[0].Max.x) - 4, static_cast<int>(boxes[0].Max.y) - 4};
  const int area = (rec.x1 - rec.x0) * (rec.y1 - rec.y0);
  EXPECT_GT(testsupport::countPixels(image, rec, testsupport::isRed).count, area / 2) << "REC's red where it lies";
  pressKey(run, SDLK_R);
}

}  // namespace
