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


// The switches that the server saw no load of the switched-to channel for
// before the next switch: shown from a standby, not loaded afresh.
int switchesShownFromStandbys(const ChannelServer& server) {
  const std::vector<testsupport::LoggedRequest> requests = server.requests();
  int shown = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].method != "POST" || requests[i].target.rfind("/play?index=", 0) != 0) continue;
    const std::string media = "/media/live-" + std::string(1, requests[i].target.back()) + ".ts";
    bool loaded = false;
    for (std::size_t j = i + 1; j < requests.size() && requests[j].method != "POST"; ++j)
      loaded = loaded || (requests[j].method == "GET" && requests[j].target == media);
    if (!loaded) ++shown;
  }
  return shown;
}

// Up and Down in a drawn order, mostly back and forth (each a take-over of
// the channel just left) with runs in one direction (a standby still opening,
// or a load): every standby path, over and over, on four live channels.
TEST(StreamKeys, FastZapUpAndDownPressesLeakNothingAndKeepMemoryFlat) {
  constexpr int kPresses = 200;
  std::string list;
  ChannelServer server;
  for (int i = 1; i <= 4; ++i) {
    // Named by number, so a switch request tells which stream it shows.
    const std::string media = "live-" + std::to_string(i) + ".ts";
    list += testsupport::iptvChannel(i, "Channel " + std::to_string(i), media);
  }
  server.setChannels(list);
  const char* colours[] = {"live-red.ts", "live-lime.ts", "live-blue.ts", "live-yellow.ts"};
  for (int i = 0; i < 4; ++i) {
    testsupport::addMedia(server, colours[i]);
    std::filesystem::rename(server.mediaDir() + "/" + colours[i],
                            server.mediaDir() + "/live-" + std::to_string(i + 1) + ".ts");
  }
  server.setExtraArgs({"--live"});
  ASSERT_TRUE(server.start());
  ClientWindow client;
  // Three cores decode at once here, and glibc's mmap threshold, which rises
  // to the size of the largest block freed, soon puts every 1.4 MB video
  // frame on the heap, where freed frames leave holes: measured over 800
  // presses, resident memory swung between 225 and 556 MB while the bytes in
  // use stayed at 104-111 MB. A fixed threshold keeps frames in mappings of
  // their own, so resident memory follows what the client holds (then: flat
  // at 194-239 MB, +15 KiB per 100 switches).
  ASSERT_TRUE(client.start({"--server", server.url(), "--fast-zap"},
                           {{"MALLOC_ARENA_MAX", "2"}, {"MALLOC_MMAP_THRESHOLD_", "131072"}}));
  ASSERT_TRUE(client.waitForWindow());
  ASSERT_TRUE(waitUntil([&] { return server.countRequests("GET", "/media/live-2.ts") == 1; }, 60))
      << "the standbys never opened";

  std::mt19937 draw(7);
  std::bernoulli_distribution turn(0.8);
  bool down = true;
  std::vector<testsupport::Sample> resident;
  std::string series;
  for (int i = 1; i <= kPresses; ++i) {
    if (i > 1 && turn(draw)) down = !down;
    ASSERT_TRUE(client.press(down ? "Down" : "Up"));
    ASSERT_TRUE(waitUntil([&] { return testsupport::switchRequests(server).size() == static_cast<std::size_t>(i) + 1; },
                          30))
        << "press " << i << " never reached the server";
    if (i % kSampleEvery != 0) continue;
    const long kib = testsupport::residentKiB(client.process().pid());
    ASSERT_GT(kib, 0);
    resident.push_back({static_cast<double>(i), static_cast<double>(kib)});
    series += " " + std::to_string(kib);
  }

  const int fromStandbys = switchesShownFromStandbys(server);
  const double perHundred = testsupport::recurringGrowth(resident, kStretches) * 100;
  std::printf("fast zap: %d presses, %d shown from standbys, %d stream loads; resident KiB every %d:%s; "
              "recurring growth %+.0f KiB per 100 switches%s\n",
              kPresses, fromStandbys, server.countRequests("GET", "/media/"), kSampleEvery, series.c_str(),
              perHundred, kAddressSanitizer ? " (not judged: sanitizer build)" : "");
  EXPECT_GT(fromStandbys, 0) << "no switch was shown from a standby: fast zapping is not on";
  expectNoGrowthThenCleanQuit(client, perHundred);
}

}  // namespace
