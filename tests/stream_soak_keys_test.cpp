// The real client under real key presses while streams misbehave or change
// all the time: Q still quits at once while a stream never answers, and
// hundreds of channel switches leave neither leaks nor a growing process,
// with and without fast zapping (--fast-zap). The switch count of the soak is ONDRIX_SOAK_SWITCHES (default below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/trend.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ClientWindow;
using testsupport::waitUntil;

// In the sanitizer build resident memory is mostly AddressSanitizer's
// quarantine of freed blocks, which rises and falls by tens of MB with no
// trend; there LeakSanitizer's report at exit is the leak check.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kDefaultSoakSwitches = 500;
constexpr int kMinimumSoakSwitches = 100;
constexpr int kSampleEvery = 10;  // switches between two resident memory samples
// Growth is judged between the medians of five stretches of the run: a leak
// grows in each, a buffer that settles larger under load (seen: one 45 MB
// step late in a run on a loaded machine) in one only. Seen without a leak:
// under 1 MB per 100 switches; keeping each ~140 KiB stream: +14 MB.
constexpr int kStretches = 5;
// Four cores' frames make resident memory swing by +-20 MB from sample to
// sample under fast zapping; a stretch's median is steady only over eight or
// more samples (four a stretch once read +8.6 MB per 100 presses from a flat,
// swinging series), so its shorter run is sampled more often.
constexpr int kFastZapSampleEvery = 5;
constexpr double kAllowedKiBPer100Switches = 8192;

// The end of a soak: growth judged (not in the sanitizer build, see above),
// then Q, a clean exit, and in the sanitizer build LeakSanitizer's report of
// any leak, which it makes at exit.
void expectNoGrowthThenCleanQuit(ClientWindow& client, double perHundred) {
  if (!kAddressSanitizer) {
    EXPECT_LE(perHundred, kAllowedKiBPer100Switches) << "resident memory grows all through the run";
  }
  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(90));
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  EXPECT_EQ(testsupport::sanitizerReport(client.process().result().err), "");
}

int soakSwitches() {
  const char* given = std::getenv("ONDRIX_SOAK_SWITCHES");
  const int count = given ? std::atoi(given) : kDefaultSoakSwitches;
  return count > kMinimumSoakSwitches ? count : kMinimumSoakSwitches;
}

TEST(StreamKeys, QuitKeyAnswersAtOnceWhileTheStreamNeverAnswers) {
  ChannelServer server(testsupport::iptvChannel(1, "Silent", "red.ts"));
  testsupport::addMedia(server, "red.ts");
  server.setControl(R"({"media": {"mode": "silent", "limit": 120}})");
  ASSERT_TRUE(server.start());
  ClientWindow client;
  ASSERT_TRUE(client.start({"--server", server.url()}));
  ASSERT_TRUE(client.waitForWindow());
  // Once the server has the stream request, the player waits for the first
  // byte of an answer that never comes.
  ASSERT_TRUE(waitUntil([&] { return server.countRequests("GET", "/media/red.ts") >= 1; }, 30));

  const double pressed = testsupport::monotonicSeconds();
  ASSERT_TRUE(client.press("q"));
  ASSERT_TRUE(client.waitForExit(90));
  // A shutdown that waited for the stream would last until mpv's 60 s network
  // time-out (the server stays silent for 120 s); a third of that leaves a
  // busy machine all the room it needs and still tells the two apart.
  const double quitSeconds = testsupport::monotonicSeconds() - pressed;
  std::printf("Q to exit: %.2f s\n", quitSeconds);
  EXPECT_LT(quitSeconds, 20.0) << "shutdown does not wait for the stream";
  EXPECT_EQ(client.process().result().exitCode, 0) << client.process().result().err;
  EXPECT_EQ(testsupport::sanitizerReport(client.process().result().err), "");
}

TEST(StreamKeys, ManyChannelSwitchesLeakNothingAndKeepMemoryFlat) {
  const char* media[] = {"av.ts", "av-alt.ts", "red.ts"};
  std::string list;
  for (int i = 0; i < 3; ++i) {
    list += testsupport::iptvChannel(i + 1, media[i], media[i]);
  }
  ChannelServer server(list);
  for (const char* name : media) testsupport::addMedia(server, name);
  ASSERT_TRUE(server.start());
  ClientWindow client;
  // glibc gives threads of their own arenas as they appear (mpv starts
  // threads for every stream), and a new arena shows as a one-time step of
  // up to 20 MB resident that says nothing about what the client holds.
  // Capping the arenas keeps the figure about the client's own memory.
  ASSERT_TRUE(client.start({"--server", server.url()}, {{"MALLOC_ARENA_MAX", "2"}}));
  ASSERT_TRUE(client.waitForWindow());
  ASSERT_TRUE(waitUntil([&] { return testsupport::switchRequests(server).size() == 1; }, 30));

  const int switches = soakSwitches();
  const double started = testsupport::monotonicSeconds();
  std::vector<testsupport::Sample> resident;  // KiB after every kSampleEvery switches
  std::string series;
  for (int i = 1; i <= switches; ++i) {
    ASSERT_TRUE(client.press("Down"));
    ASSERT_TRUE(waitUntil([&] { return testsupport::switchRequests(server).size() == static_cast<std::size_t>(i) + 1; },
                          30))
        << "switch " << i << " never reached the server";
    if (i % kSampleEvery != 0) continue;
    const long kib = testsupport::residentKiB(client.process().pid());
    ASSERT_GT(kib, 0) << "resident memory of the client after switch " << i;
    resident.push_back({static_cast<double>(i), static_cast<double>(kib)});
    series += " " + std::to_string(kib);
  }
  const double seconds = testsupport::monotonicSeconds() - started;

  // Down cycles through the three channels in order, wrapping.
  const std::vector<int> numbers = testsupport::switchRequests(server);
  for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] % 3 + 1) << "switch " << i;

  const double perHundred = testsupport::recurringGrowth(resident, kStretches) * 100;
  std::printf("soak: %d switches in %.0f s (%d stream loads reached the server); resident KiB every %d:%s; "
              "recurring growth %+.0f KiB per 100 switches%s\n",
              switches, seconds, server.countRequests("GET", "/media/"), kSampleEvery, series.c_str(), perHundred,
              kAddressSanitizer ? " (not judged: sanitizer build)" : "");
  RecordProperty("switches", switches);
  RecordProperty("recurring_resident_kib_per_100_switches", static_cast<int>(perHundred));
  expectNoGrowthThenCleanQuit(client, perHundred);
}


// The six live channels of the fast-zap soak are a ring (Down from 6 is 1);
// channel n plays /media/live-n.ts. Six, so that the pool of three (two
// ahead, one behind) never holds every other channel: each switch opens at
// least one stream, the second one ahead in the way the viewer went.
constexpr int kSoakChannels = 6;
int ringChannel(int channel, int step) {
  return ((channel - 1 + step) % kSoakChannels + kSoakChannels) % kSoakChannels + 1;
}
std::string liveMedia(int channel) { return "/media/live-" + std::to_string(channel) + ".ts"; }

// What the server saw of one switch under fast zapping. Either way the client
// ends by opening a standby for the far neighbour of the new channel (the
// second one ahead in the way the viewer went, which no standby held before
// the switch): at once after a take-over, and
// after a load only once the new stream has opened, as the load's own request
// came first. So once that request has arrived, a request for the new
// channel's stream since the switch tells a load from a take-over for sure.
struct SwitchSeen {
  bool settled = false;  // the far neighbour's stream was asked for
  bool loaded = false;   // the new channel's stream was loaded afresh
};

// The switch whose request is the `index`th switch request (0: the start's).
SwitchSeen switchSeen(const ChannelServer& server, int index, int channel, int farNeighbour) {
  SwitchSeen seen;
  int switches = -1;
  for (const testsupport::LoggedRequest& request : server.requests()) {
    if (request.method == "POST" && request.target.rfind("/play?index=", 0) == 0) {
      if (++switches > index) break;
      continue;
    }
    if (switches != index || request.method != "GET") continue;
    if (request.target == liveMedia(channel)) seen.loaded = true;
    if (request.target == liveMedia(farNeighbour)) {
      seen.settled = true;
      break;
    }
  }
  return seen;
}

// Up and Down in a drawn order, mostly back and forth (each a take-over of
// the channel just left, whose core became its standby) with runs in one
// direction (a take-over of a standby opened a moment ago): every standby
// path, over and over, on six live channels. Each press waits until the
// client has opened the standbys of the channel it switched to, so that
// every switch, always to a neighbour, finds one.
TEST(StreamKeys, FastZapUpAndDownPressesLeakNothingAndKeepMemoryFlat) {
  // Resident memory swings by up to 100 MB from sample to sample here (four
  // cores' frame pools, and FFmpeg gives each decoder a frame thread a
  // processor), so a stretch of 40 presses could read as growth (seen: +10
  // and +15 MB per 100 presses in 2 of 9 runs of 300 presses). Stretches of
  // 180 presses are steady; the sanitizer build, which judges no growth,
  // keeps the shorter run.
  constexpr int kPresses = kAddressSanitizer ? 300 : 1000;
  // Resident memory settles over the first hundred or so presses (cores
  // shown for a while fill their back cache, up to mpv's 50 MiB, and the
  // allocator's arenas grow): measured 195 MB rising to about 225 MB, then
  // flat. A leak goes on after that; only the presses after it are judged.
  constexpr int kSettlingPresses = 100;
  std::string list;
  ChannelServer server;
  for (int i = 1; i <= kSoakChannels; ++i) {
    // Named by number, so a switch request tells which stream it shows.
    const std::string media = "live-" + std::to_string(i) + ".ts";
    list += testsupport::iptvChannel(i, "Channel " + std::to_string(i), media);
  }
  server.setChannels(list);
  const char* colours[] = {"live-red.ts", "live-lime.ts", "live-blue.ts", "live-yellow.ts"};
  for (int i = 0; i < kSoakChannels; ++i) {
    testsupport::addMedia(server, colours[i % 4]);
    std::filesystem::rename(server.mediaDir() + "/" + colours[i % 4],
                            server.mediaDir() + "/live-" + std::to_string(i + 1) + ".ts");
  }
  server.setExtraArgs({"--live"});
  ASSERT_TRUE(server.start());
  ClientWindow client;
  // Up to four cores decode at once here, and glibc's mmap threshold, which rises
  // to the size of the largest block freed, soon puts every 1.4 MB video
  // frame on the heap, where freed frames leave holes: measured over 800
  // presses, resident memory swung between 225 and 556 MB while the bytes in
  // use stayed at 104-111 MB. A fixed threshold keeps frames in mappings of
  // their own, so resident memory follows what the client holds (then: flat
  // at 194-239 MB, +15 KiB per 100 switches).
  // No taps: the soak follows each standby's opening in the server's log.
  ASSERT_TRUE(client.start({"--server", server.url(), "--fast-zap", "--fast-zap-taps", "0"},
                           {{"MALLOC_ARENA_MAX", "2"}, {"MALLOC_MMAP_THRESHOLD_", "131072"}}));
  ASSERT_TRUE(client.waitForWindow());
  ASSERT_TRUE(waitUntil(
      [&] {
        return server.countRequests("GET", liveMedia(2)) == 1 &&
               server.countRequests("GET", liveMedia(kSoakChannels)) == 1;
      },
      60))
      << "the standbys never opened";

  std::mt19937 draw(7);
  std::bernoulli_distribution turn(0.8);
  bool down = true;
  int channel = 1;
  int takeOvers = 0;
  std::string outcomes;  // per press: T a take-over, L a load
  std::vector<testsupport::Sample> resident;
  std::string series;
  for (int i = 1; i <= kPresses; ++i) {
    if (i > 1 && turn(draw)) down = !down;
    const int step = down ? 1 : -1;
    channel = ringChannel(channel, step);
    ASSERT_TRUE(client.press(down ? "Down" : "Up"));
    SwitchSeen seen;
    const int farNeighbour = ringChannel(channel, 2 * step);
    ASSERT_TRUE(waitUntil([&] { return (seen = switchSeen(server, i, channel, farNeighbour)).settled; }, 60))
        << "press " << i << ": the standbys of channel " << channel << " never opened";
    takeOvers += seen.loaded ? 0 : 1;
    outcomes += seen.loaded ? 'L' : 'T';
    if (i <= kSettlingPresses || i % kFastZapSampleEvery != 0) continue;
    const long kib = testsupport::residentKiB(client.process().pid());
    ASSERT_GT(kib, 0);
    resident.push_back({static_cast<double>(i), static_cast<double>(kib)});
    series += " " + std::to_string(kib);
  }
  // Down and Up went where the test thought.
  const std::vector<int> numbers = testsupport::switchRequests(server);
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kPresses) + 1);
  ASSERT_EQ(numbers.back(), channel);

  const double perHundred = testsupport::recurringGrowth(resident, kStretches) * 100;
  std::printf("fast zap: %d presses, %d take-overs (%s), %d stream loads; resident KiB every %d:%s; "
              "recurring growth %+.0f KiB per 100 switches%s\n",
              kPresses, takeOvers, outcomes.c_str(), server.countRequests("GET", "/media/"), kFastZapSampleEvery,
              series.c_str(), perHundred, kAddressSanitizer ? " (not judged: sanitizer build)" : "");
  // At this pace every switch finds a standby on its channel (the wait above
  // saw it opened, or it is the core of the channel just left), and the rules
  // refuse one only in short spells of its life: drawn its first picture but
  // not yet seen to move (neither opening nor ready), paused for more of the
  // stream, or not moved for kStandbyStallSeconds. Measured: 7 of 200
  // refused on an idle machine, 11 of 200 in the sanitizer build beside two
  // busy loops. A take-over that fails most of the time cannot reach half.
  EXPECT_GT(takeOvers, kPresses / 2) << "most switches loaded their channel afresh: " << outcomes;
  expectNoGrowthThenCleanQuit(client, perHundred);
}

}  // namespace
