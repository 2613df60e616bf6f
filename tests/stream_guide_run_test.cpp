// The streams' own now and next in the client's windowed run (in this
// process) with --fast-zap and --tv-keys: live channels whose loops carry
// an SDT and EIT present/following muxed into their null packets, served at
// their own rate on 127.0.0.1. Each tapped channel's titles reach
// app.guides.streamGuide, for every channel of that address; a new version
// mid-stream arrives, also for the shown channel that plays from its tap;
// a tap that closes takes its channels' entries with it; with --fast-zap
// alone no tap reads service information. Every wait is for an event (the
// bytes the stream let out, a tap's reader, the record), bounded by a
// deadline only a broken client reaches.
#include <gtest/gtest.h>

#include <SDL3/SDL_keycode.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/windowed.h"
#include "epg/si_reader.h"
#include "support/client_window.h"
#include "support/colours.h"
#include "support/eit_stream.h"
#include "support/extension_state.h"
#include "support/live_stream.h"
#include "support/media.h"
#include "support/temp_dir.h"
#include "support/window_pixels.h"
#include "support/windowed_run.h"

namespace {

using testsupport::EitPhase;
using testsupport::EitStream;
using testsupport::SiEvent;

constexpr std::uint16_t kService = 1;  // ffmpeg's program_number, in its PAT
constexpr std::size_t kFirstTables = 400;
constexpr std::size_t kNewVersion = 8000;  // about 3 s into the 4 Mbit/s loop

SiEvent siEvent(std::uint16_t id, const std::string& title, int hour, int minute, int minutes, std::uint8_t running) {
  SiEvent e;
  e.eventId = id;
  e.title = testsupport::text(title);
  e.text = testsupport::text(title + ", the short text");
  e.start = testsupport::dvbTime(2027, 1, 4, hour, minute, 0);
  e.duration = testsupport::dvbDuration(minutes / 60, minutes % 60, 0);
  e.running = running;
  return e;
}

// News: "Morning News" then "Weather"; from kNewVersion on, "Weather" then
// "Film" (what followed is on now).
const std::vector<EitPhase> kNews{
    {kFirstTables, siEvent(100, "Morning News", 9, 0, 60, 4), siEvent(101, "Weather", 10, 0, 10, 1)},
    {kNewVersion, siEvent(101, "Weather", 10, 0, 10, 4), siEvent(102, "Film", 10, 10, 100, 1)},
};
// Films: one version, its title in the UTF-8 table.
const std::vector<EitPhase> kFilms{
    {kFirstTables, siEvent(200, "\x15" "Amélie", 20, 15, 120, 4), siEvent(201, "Heat", 22, 15, 170, 1)},
};

// A loop with those tables, served live on a port of its own.
struct EitChannel {
  EitChannel(const std::string& media, const std::string& name, const std::vector<EitPhase>& phases,
             const testsupport::TempDir& dir)
      : stream(testsupport::muxServiceInformation(media, kService, name, phases)) {
    const std::string path = dir.file(name + ".ts");
    if (!testsupport::writeStream(stream, path)) ADD_FAILURE() << "cannot write " << path;
    live = std::make_unique<testsupport::LiveStream>(
        path, static_cast<double>(stream.ts.size()) / static_cast<double>(testsupport::kLiveBytesPerSecond));
  }
  // The bytes up to and with the packet that ends phase `phase`'s first
  // tables, and the one after it: a tap counts a packet once the next one's
  // first byte has come.
  std::size_t throughTables(std::size_t phase) const { return (stream.phaseEnds[phase] + 2) * 188; }

  EitStream stream;
  std::unique_ptr<testsupport::LiveStream> live;
};

std::string describe(const ondrix::StreamTaps::Figures& f) {
  return "open " + std::to_string(f.open) + ", received " + std::to_string(f.received) + ", attempts " +
         std::to_string(f.attempts) + ", reads " + std::to_string(f.readsServiceInformation) + ", changes " +
         std::to_string(f.serviceChanges);
}

std::string titleOf(const std::optional<GuideProgramme>& programme) { return programme ? programme->title : "(none)"; }

class StreamGuideRun : public testsupport::WindowedRunTest {
 protected:
  void SetUp() override {
    frameDeadline = testsupport::kLivePollSeconds;
    testsupport::addMedia(server, "live-lime.ts");
    testsupport::addMedia(server, "live-yellow.ts");
    server.setExtraArgs({"--live"});
  }

  // Lime shown first, and plain channels beside it where the standbys go
  // (the next down, the one above): a standby plays on a connection of its
  // own, and its channel then has no tap. `middle` lies between them.
  bool startAround(const std::vector<std::pair<std::string, std::string>>& middle) {
    std::string list = testsupport::iptvChannel(1, "Lime", "live-lime.ts") +
                       testsupport::iptvChannel(2, "Yellow", "live-yellow.ts");
    int number = 3;
    for (const auto& [name, url] : middle) list += testsupport::channelLine(number++, name, url);
    list += testsupport::iptvChannel(number, "Yellow again", "live-yellow.ts");
    return start(list);
  }

  // The record's entry of the channel at `index`, empty past its end.
  ChannelGuide entry(std::size_t index) const {
    const std::vector<ChannelGuide>& guide = app.guides.streamGuide;
    return index < guide.size() ? guide[index] : ChannelGuide{};
  }
  std::string nowAt(std::size_t index) const { return titleOf(entry(index).now); }
  std::string nextAt(std::size_t index) const { return titleOf(entry(index).next); }

  testsupport::TempDir dir;
  EitChannel news{"live-red.ts", "News", kNews, dir};
  EitChannel films{"live-blue.ts", "Films", kFilms, dir};
};

// Films is held just after its first tables: the titles can come from
// those packets alone, and come within one frame of the tap's reader
// taking them. News is held before its new version, then let go.
TEST_F(StreamGuideRun, EveryTappedChannelGetsItsNowAndNextAndTheChangeMidStream) {
  films.live->holdAfter(films.throughTables(0));
  news.live->holdAfter(kNewVersion * 188);
  ASSERT_TRUE(news.live->start());
  ASSERT_TRUE(films.live->start());
  app.options.fastZap = true;
  app.options.tvKeys = true;
  ASSERT_TRUE(startAround(
      {{"News", news.live->url()}, {"Films", films.live->url()}, {"Films HD", films.live->url()}}));
  ondrix::StreamTaps* taps = testsupport::tapsOf(run);
  ASSERT_NE(taps, nullptr);

  // The SDT, the present and the following section: three changes.
  ASSERT_TRUE(framesUntil([&] { return taps->figures(films.live->url()).serviceChanges >= 3; }))
      << "films' tap never read its first tables: " << describe(taps->figures(films.live->url()))
      << " sent " << films.live->sentBytes() << " of " << films.throughTables(0);
  const bool sameFrame = nowAt(3) != "(none)";
  runFrame(run);
  RecordProperty("filmsTitlesFramesAfterTheReader", sameFrame ? 0 : 1);
  EXPECT_EQ(films.live->sentBytes(), films.throughTables(0)) << "nothing past the tables was let out";
  EXPECT_EQ(nowAt(3), "Amélie");
  EXPECT_EQ(nextAt(3), "Heat");
  EXPECT_EQ(entry(4), entry(3)) << "a channel of the same address gets the same entry";
  const ChannelGuide filmsGuide = entry(3);
  ASSERT_TRUE(filmsGuide.now && filmsGuide.next);
  EXPECT_EQ(filmsGuide.now->start, testsupport::unixTime(2027, 1, 4, 20, 15, 0));
  EXPECT_EQ(filmsGuide.now->stop, testsupport::unixTime(2027, 1, 4, 22, 15, 0));
  EXPECT_EQ(filmsGuide.now->description, "Amélie, the short text");
  EXPECT_EQ(filmsGuide.next->start, testsupport::unixTime(2027, 1, 4, 22, 15, 0));
  const ChannelGuide* shown = channelGuide(app, 4);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(titleOf(shown->now), "Amélie") << "the overlay's choice is the stream's guide";

  ASSERT_TRUE(framesUntil([&] { return nowAt(2) == "Morning News"; })) << "news: " << nowAt(2);
  EXPECT_EQ(nextAt(2), "Weather");
  EXPECT_EQ(entry(0), ChannelGuide{}) << "the shown channel has no tap (and its stream no tables)";

  news.live->release();
  ASSERT_TRUE(framesUntil([&] { return nowAt(2) == "Weather"; })) << "the new version never came: " << nowAt(2);
  EXPECT_EQ(nextAt(2), "Film");
  EXPECT_EQ(entry(2).now->start, testsupport::unixTime(2027, 1, 4, 10, 0, 0));
  EXPECT_EQ(nowAt(3), "Amélie") << "the other tap's entry stays";

  // Films' tap loses its connection: its two channels' entries go.
  films.live->stop();
  ASSERT_TRUE(framesUntil([&] { return entry(3) == ChannelGuide{} && entry(4) == ChannelGuide{}; }))
      << "films' entries stayed after its tap closed: " << nowAt(3);
  EXPECT_EQ(nowAt(2), "Weather");
  EXPECT_EQ(news.live->requestTimes().size(), 1u) << "news came on its tap's one connection";
}

// The channel switched to plays from its tap, which goes on reading: the
// new version sent while it is shown reaches its entry.
TEST_F(StreamGuideRun, TheShownChannelFromItsTapFollowsTheChange) {
  news.live->holdAfter(kNewVersion * 188);
  ASSERT_TRUE(news.live->start());
  app.options.fastZap = true;
  app.options.tvKeys = true;
  ASSERT_TRUE(startAround({{"News", news.live->url()}}));
  ondrix::StreamTaps* taps = testsupport::tapsOf(run);
  ASSERT_NE(taps, nullptr);
  ASSERT_TRUE(framesUntil([&] { return nowAt(2) == "Morning News"; })) << "news: " << nowAt(2);
  ASSERT_TRUE(framesUntil([&] { return taps->figures(news.live->url()).servable; })) << "news' tap holds no key frame";

  pressKey(run, SDLK_3);
  pressKey(run, SDLK_RETURN);
  ASSERT_EQ(app.current, 2);
  ASSERT_TRUE(framesUntil([&] {
    const testsupport::PpmImage image = frame();
    return testsupport::shows(image.at(image.width / 2, image.height / 2), testsupport::colours::red);
  })) << "news (red) never showed";
  EXPECT_GE(taps->figures(news.live->url()).readers, 1) << "the shown channel reads from its tap";
  EXPECT_EQ(nowAt(2), "Morning News");

  news.live->release();
  ASSERT_TRUE(framesUntil([&] { return nowAt(2) == "Weather"; })) << "the shown channel's change never came: " << nowAt(2);
  EXPECT_EQ(nextAt(2), "Film");
  EXPECT_EQ(news.live->requestTimes().size(), 1u) << "shown from the tap's one connection";
}

// --fast-zap without --tv-keys taps the same channels and reads no service
// information: its connections have no reader, the record stays empty.
TEST_F(StreamGuideRun, FastZapAloneReadsNoServiceInformation) {
  ASSERT_TRUE(news.live->start());
  app.options.fastZap = true;
  ASSERT_TRUE(startAround({{"News", news.live->url()}}));
  ondrix::StreamTaps* taps = testsupport::tapsOf(run);
  ASSERT_NE(taps, nullptr);
  ASSERT_TRUE(framesUntil([&] { return taps->figures(news.live->url()).received >= news.throughTables(0); }))
      << "news' tap never got past its first tables";
  const ondrix::StreamTaps::Figures figures = taps->figures(news.live->url());
  EXPECT_FALSE(figures.readsServiceInformation);
  EXPECT_EQ(figures.serviceChanges, 0u);
  EXPECT_TRUE(app.guides.streamGuide.empty());
}

}  // namespace
