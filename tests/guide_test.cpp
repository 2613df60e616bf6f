// The programme guide of --epg without a window: the streamed download it
// reads URLs with (a real loopback server), every kind of source read whole
// (file or http, plain or gzip, chunked), the errors that end a source and
// what is kept of it, now and next at the boundaries of programmes, the
// shift, and the extension's loading, its one toast, its recomputing when a
// programme ends or the list changes, and the I and G keys.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/extensions.h"
#include "epg/xmltv.h"
#include "guide/guide_extension.h"
#include "guide/guide_now.h"
#include "guide/guide_source.h"
#include "ui/programme_text.h"
#include "net/response.h"
#include "support/extension_rig.h"
#include "support/headless_overlay.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/xmltv_guide.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackConnection;
using testsupport::LoopbackServer;

constexpr std::int64_t kNoon = 1799064000;  // 2027-01-04 12:00:00 UTC
constexpr std::int64_t kHour = 3600;

// News24 has a gap from 13:00 to 14:00; Thai TV one programme without a stop.
const std::string kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"news.example\"><display-name>News24</display-name></channel>\n"
    "<channel id=\"thai.example\"><display-name>ไทย ทีวี</display-name></channel>\n"
    "<programme start=\"20270104110000 +0000\" stop=\"20270104120000 +0000\" channel=\"news.example\">"
    "<title>Morning</title><desc>Early news.</desc></programme>\n"
    "<programme start=\"20270104120000 +0000\" stop=\"20270104130000 +0000\" channel=\"news.example\">"
    "<title>Noon News</title><sub-title>Part 1</sub-title><desc>The news at noon.</desc></programme>\n"
    "<programme start=\"20270104140000 +0000\" stop=\"20270104150000 +0000\" channel=\"news.example\">"
    "<title>Afternoon</title></programme>\n"
    "<programme start=\"20270104100000 +0000\" channel=\"thai.example\"><title>ข่าวเที่ยง</title></programme>\n"
    "</tv>\n";

std::string gzipped(const std::string& text) { return testsupport::deflated(text, Z_FINISH); }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Answers every request with `head` and then `body` in pieces of `piece`
// bytes, each sent once the client has read the one before, so each comes in
// a read of its own.
LoopbackServer::Handler answer(std::string head, std::string body, std::size_t piece = 0) {
  return [head, body, piece](LoopbackConnection& connection) {
    connection.readRequest();
    if (!connection.send(head)) return;
    const std::size_t step = piece == 0 ? body.size() : piece;
    for (std::size_t at = 0; at < body.size(); at += step) {
      if (!connection.send(std::string_view(body).substr(at, step))) return;
      if (!connection.waitUntilClientHasRead(30s)) return;
    }
  };
}

std::string okHead(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string chunkedBody(const std::string& body, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// ---- The streamed download ----

TEST(StreamedRequest, HandsTheBodyOverPieceByPieceAsItArrives) {
  const std::string body(40000, 'x');
  LoopbackServer server(answer(okHead(body.size()), body, 10000));
  std::vector<std::size_t> pieces;
  std::string got;
  std::string error;
  const bool ok = ondrix::net::requestStreamed(
      Http{"127.0.0.1", server.port()}, "/guide.xml",
      [&](std::string_view bytes) {
        pieces.push_back(bytes.size());
        got.append(bytes);
        return true;
      },
      &error, ondrix::net::kDefaultReceiveLimits);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(got, body);
  // Never the whole body at once: at most a receive buffer each time.
  EXPECT_GE(pieces.size(), 4u);
  for (const std::size_t size : pieces) EXPECT_LE(size, 10000u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /guide.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

struct StreamCase {
  const char* name;
  std::string answer;
  std::size_t maxBytes;
  bool sinkRefuses;
  bool ok;
  std::string body;
  std::string error;
};

TEST(StreamedRequest, AnswersOtherThanAWholeBodyAreErrors) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody("hello world", 4);
  const StreamCase cases[] = {
      {"a chunked body comes decoded", chunked, 1000, false, true, "hello world", ""},
      {"a 404 is no body", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 1000, false, false, "",
       "answered HTTP/1.1 404 Not Found"},
      {"a body past the bound stops at it", okHead(5000) + std::string(5000, 'y'), 1000, false, false, "",
       "larger than 1000 bytes"},
      {"a sink that refuses stops the download", okHead(5) + "abcde", 1000, true, false, "", "stopped"},
      {"a broken chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 1000, false, false,
       "", "invalid HTTP response"},
      {"no header block", "garbage", 1000, false, false, "", "invalid HTTP response"},
  };
  for (const StreamCase& c : cases) {
    LoopbackServer server(answer(c.answer, ""));
    ondrix::net::ReceiveLimits limits;
    limits.maxBytes = c.maxBytes;
    std::string got;
    std::string error;
    const bool ok = ondrix::net::requestStreamed(
        Http{"127.0.0.1", server.port()}, "/g",
        [&](std::string_view bytes) {
          got.append(bytes);
          return !c.sinkRefuses;
        },
        &error, limits);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(got, c.body) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_LE(got.size(), c.maxBytes) << c.name;
  }
}

// ---- Sources read whole ----

struct SourceCase {
  const char* name;
  bool http;
  bool gzip;
  bool chunked;
};

TEST(GuideSource, EveryKindOfSourceReadsTheSameGuide) {
  const SourceCase cases[] = {
      {"file", false, false, false}, {"gzip file", false, true, false}, {"http", true, false, false},
      {"gzip over http", true, true, false}, {"chunked http", true, false, true},
  };
  const testsupport::TempDir dir;
  for (const SourceCase& c : cases) {
    const std::string bytes = c.gzip ? gzipped(kGuide) : kGuide;
    std::string source = dir.file(std::string(c.name) + ".xml");
    std::unique_ptr<LoopbackServer> server;
    if (c.http) {
      const std::string head = c.chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" : okHead(bytes.size());
      server = std::make_unique<LoopbackServer>(answer(head, c.chunked ? chunkedBody(bytes, 300) : bytes, 200));
      source = "http://127.0.0.1:" + std::to_string(server->port()) + "/epg/guide.xml";
    } else {
      writeFile(source, bytes);
    }
    const std::atomic<bool> stop{false};
    const XmltvResult result = ondrix::readGuideSource(source, {}, stop);
    EXPECT_EQ(result.report.error, "") << c.name;
    ASSERT_EQ(result.guide.channels.size(), 2u) << c.name;
    ASSERT_EQ(result.guide.programmes.size(), 4u) << c.name;
    EXPECT_EQ(result.guide.text(result.guide.programmes[1].title), "Noon News") << c.name;
    if (server) {
      ASSERT_EQ(server->requests().size(), 1u);
      EXPECT_TRUE(server->requests()[0].starts_with("GET /epg/guide.xml HTTP/1.1\r\n")) << c.name;
    }
  }
}

TEST(GuideSource, AnErrorEndsTheSourceAndWhatCameBeforeItIsKept) {
  const testsupport::TempDir dir;
  const std::string cut = kGuide.substr(0, kGuide.find("<programme start=\"20270104140000"));
  writeFile(dir.file("cut.xml"), cut);
  writeFile(dir.file("text.xml"), "this is no guide\n");
  LoopbackServer missing(answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ""));
  LoopbackServer large(answer(okHead(kGuide.size()), kGuide, 100));
  struct Case {
    std::string source;
    std::size_t kept;
    std::string error;  // its start
    ondrix::GuideDownloadLimits limits;
  };
  ondrix::GuideDownloadLimits small;
  small.maxBytes = 300;
  const std::string host = "http://127.0.0.1:";
  const Case cases[] = {
      {dir.file("none.xml"), 0, "cannot open: No such file", {}},
      {dir.file("text.xml"), 0, "", {}},
      {dir.file("cut.xml"), 2, "", {}},
      {host + std::to_string(missing.port()) + "/g.xml", 0, "answered HTTP/1.1 404", {}},
      {host + std::to_string(large.port()) + "/g.xml", 0, "larger than 300 bytes", small},
  };
  for (const Case& c : cases) {
    const std::atomic<bool> stop{false};
    const XmltvResult result = ondrix::readGuideSource(c.source, {}, stop, c.limits);
    EXPECT_FALSE(result.report.error.empty()) << c.source;
    EXPECT_TRUE(result.report.error.starts_with(c.error)) << c.source << ": " << result.report.error;
    EXPECT_EQ(result.guide.programmes.size(), c.kept) << c.source;
  }
}

TEST(GuideSource, NothingListeningIsAnError) {
  int port = 0;
  {
    LoopbackServer gone(answer("", ""));
    port = gone.port();
  }
  const std::atomic<bool> stop{false};
  const XmltvResult result = ondrix::readGuideSource("http://127.0.0.1:" + std::to_string(port) + "/g", {}, stop);
  EXPECT_EQ(result.report.error, "cannot connect to 127.0.0.1:" + std::to_string(port));
}

TEST(GuideSource, AStopEndsTheRead) {
  const testsupport::TempDir dir;
  writeFile(dir.file("g.xml"), kGuide);
  const std::atomic<bool> stop{true};
  EXPECT_EQ(ondrix::readGuideSource(dir.file("g.xml"), {}, stop).report.error, "stopped");
}

// More than the loopback's socket buffers can hold between a sender and a
// receiver: once a server has sent this much, the receiver has taken (and
// handed on) what came first.
std::size_t beyondSocketBuffers() {
  std::size_t total = 1 << 20;
  for (const char* path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
    std::ifstream in(path);
    std::size_t least = 0, usual = 0, most = 0;
    if (!(in >> least >> usual >> most)) return std::size_t{64} << 20;
    total += most;
  }
  return total;
}

TEST(GuideSource, AStopEndsADownloadThatGoesOnAndOn) {
  // The server streams a guide that never ends until the client goes: one
  // channel, then white space for ever.
  const std::size_t enough = beyondSocketBuffers();
  const std::string filler(64 * 1024, ' ');
  std::mutex mutex;
  std::condition_variable sent;
  std::size_t sentBytes = 0;
  LoopbackServer server([&](LoopbackConnection& connection) {
    connection.readRequest();
    if (!connection.send("HTTP/1.1 200 OK\r\n\r\n<tv>\n<channel id=\"x\"><display-name>X</display-name></channel>\n"))
      return;
    while (!connection.stopping() && connection.send(filler)) {
      std::lock_guard lock(mutex);
      sentBytes += filler.size();
      sent.notify_all();
    }
  });
  std::atomic<bool> stop{false};
  XmltvResult result;
  std::thread reader([&] {
    result = ondrix::readGuideSource("http://127.0.0.1:" + std::to_string(server.port()) + "/", {}, stop);
  });
  {
    std::unique_lock lock(mutex);
    sent.wait(lock, [&] { return sentBytes >= enough; });
  }
  stop = true;
  reader.join();
  EXPECT_EQ(result.report.error, "stopped");
  EXPECT_EQ(result.guide.channels.size(), 1u) << "what came before the stop is kept";
}

// ---- Now and next ----

XmltvGuide readGuide(double shiftHours = 0.0) {
  XmltvOptions options;
  options.shiftHours = shiftHours;
  XmltvReader reader(options);
  reader.feed(kGuide);
  XmltvResult result = reader.finish();
  EXPECT_EQ(result.report.error, "");
  return std::move(result.guide);
}

std::vector<ClientChannel> listOf(std::vector<std::string> names) {
  std::vector<ClientChannel> channels;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ClientChannel channel;
    channel.number = static_cast<int>(i) + 1;
    channel.name = names[i];
    channels.push_back(channel);
  }
  return channels;
}

std::string titleOf(const std::optional<GuideProgramme>& programme) { return programme ? programme->title : "-"; }

struct BoundaryCase {
  std::int64_t utc;
  const char* now;
  const char* next;
  std::int64_t nextChange;
};

TEST(GuideNow, NowAndNextAtTheBoundariesOfProgrammes) {
  const std::vector<XmltvGuide> guides{readGuide()};
  // The list gives no guide id: names match ignoring case and spaces.
  const std::vector<ClientChannel> list = listOf({"news 24", "Sport", "ไทย ทีวี"});
  const auto matches = ondrix::matchListChannels(list, guides);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_TRUE(matches[0]);
  EXPECT_FALSE(matches[1]);
  EXPECT_TRUE(matches[2]);
  const BoundaryCase cases[] = {
      {kNoon - 2 * kHour, "-", "Morning", kNoon - kHour},
      {kNoon - kHour, "Morning", "Noon News", kNoon},
      {kNoon - 1, "Morning", "Noon News", kNoon},
      {kNoon, "Noon News", "Afternoon", kNoon + kHour},
      {kNoon + kHour - 1, "Noon News", "Afternoon", kNoon + kHour},
      {kNoon + kHour, "-", "Afternoon", kNoon + 2 * kHour},  // the gap
      {kNoon + 3 * kHour, "-", "-", ondrix::kNoGuideChange},  // the guide's end
  };
  for (const BoundaryCase& c : cases) {
    const ondrix::FilledGuides filled = ondrix::fillChannelGuides(guides, matches, c.utc);
    ASSERT_EQ(filled.channels.size(), 3u);
    EXPECT_EQ(titleOf(filled.channels[0].now), c.now) << c.utc - kNoon;
    EXPECT_EQ(titleOf(filled.channels[0].next), c.next) << c.utc - kNoon;
    EXPECT_EQ(filled.channels[1], ChannelGuide{}) << c.utc - kNoon;
    // The Thai channel's one programme has no stop: it stays on, and changes nothing.
    EXPECT_EQ(titleOf(filled.channels[2].now), c.utc >= kNoon - 2 * kHour ? "ข่าวเที่ยง" : "-");
    EXPECT_EQ(filled.nextChange, c.nextChange) << c.utc - kNoon;
  }
  const ondrix::FilledGuides noon = ondrix::fillChannelGuides(guides, matches, kNoon);
  ASSERT_TRUE(noon.channels[0].now);
  EXPECT_EQ(*noon.channels[0].now, (GuideProgramme{kNoon, kNoon + kHour, "Noon News", "Part 1\nThe news at noon."}));
  ASSERT_TRUE(noon.channels[2].now);
  EXPECT_EQ(noon.channels[2].now->stop, 0);  // no end known
}

TEST(GuideNow, TheShiftMovesEveryProgramme) {
  const std::vector<XmltvGuide> guides{readGuide(-1.5)};
  const auto matches = ondrix::matchListChannels(listOf({"NEWS24"}), guides);
  const ondrix::FilledGuides filled = ondrix::fillChannelGuides(guides, matches, kNoon);
  // Noon News now runs from 10:30 to 11:30, Afternoon from 12:30.
  EXPECT_EQ(titleOf(filled.channels[0].now), "-");
  ASSERT_TRUE(filled.channels[0].next);
  EXPECT_EQ(filled.channels[0].next->start, kNoon + kHour / 2);
  EXPECT_EQ(filled.channels[0].next->title, "Afternoon");
}

TEST(GuideText, ALongDescriptionIsCutAfterAWordOrBetweenCharacters) {
  const std::string words = std::string(590, 'a') + " bbbbbbbbbbbbbbbbbbbb";
  EXPECT_EQ(ondrix::boundedDescription(words), std::string(590, 'a') + "\u2026");
  EXPECT_EQ(ondrix::boundedDescription("short one"), "short one");
  // No blank: between characters, and a tone mark stays on its consonant
  // ("ก่" is U+0E01 U+0E48, six bytes: after "x" the 600th byte falls inside
  // the mark of the 100th).
  std::string thai = "x";
  for (int i = 0; i < 120; ++i) thai += "ก่";
  const std::string cut = ondrix::boundedDescription(thai);
  std::string expected = "x";
  for (int i = 0; i < 99; ++i) expected += "ก่";
  EXPECT_EQ(cut, expected + "\u2026");
  // A cut inside a three-byte character goes back to its start.
  const std::string mixed = std::string(599, 'x') + "ข" + std::string(10, 'y');
  EXPECT_EQ(ondrix::boundedDescription(mixed), std::string(599, 'x') + "\u2026");
}

// ---- The extension ----

struct ExtensionRun {
  explicit ExtensionRun(std::vector<std::string> sources) {
    app.options.epg = std::move(sources);
    app.channels = listOf({"Sport", "news 24", "ไทย ทีวี"});
    app.current = 0;
    app.clock = [this] { return now; };
    app.utcNow = [this] { return utc; };
    rig = std::make_unique<testsupport::ExtensionRig>(app);
    guide = findExtension<GuideExtension>(rig->extensions);
  }
  // Frames until every source is read: the loading thread sets the state the
  // frame takes; the bound is on polling only.
  bool load() {
    rig->start(record);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!guide->loaded() && std::chrono::steady_clock::now() < until) {
      rig->frame(record);
      std::this_thread::yield();
    }
    return guide->loaded();
  }
  // The overlay's context: start-up adds the glyphs the guide's texts need.
  testsupport::HeadlessOverlay overlay;
  double now = 0.0;
  std::int64_t utc = kNoon;
  App app;
  std::vector<int> switches;
  SwitchToIndex record = [this](int index) { switches.push_back(index); };
  std::unique_ptr<testsupport::ExtensionRig> rig;
  GuideExtension* guide = nullptr;
};

TEST(GuideExtensionRun, BadAndMissingGuidesGiveOneToastAndTheGoodOneIsShown) {
  const testsupport::TempDir dir;
  writeFile(dir.file("good.xml.gz"), gzipped(kGuide));
  writeFile(dir.file("bad.xml"), "<tv><programme");
  ExtensionRun run({dir.file("missing.xml"), dir.file("bad.xml"), dir.file("good.xml.gz")});
  ASSERT_NE(run.guide, nullptr);
  ASSERT_TRUE(run.load());
  // Files by their names, so that the toast fits the window.
  EXPECT_EQ(run.app.toast, "Programme guide could not be read: missing.xml, bad.xml");
  ASSERT_EQ(run.app.guides.guide.size(), 3u);
  EXPECT_EQ(titleOf(run.app.guides.guide[1].now), "Noon News");
  EXPECT_EQ(titleOf(run.app.guides.guide[2].now), "ข่าวเที่ยง");
  // The toast came once: taken off, it stays off.
  run.app.toast.clear();
  run.rig->frame(run.record);
  EXPECT_EQ(run.app.toast, "");
}

TEST(GuideExtensionRun, ALongSourceIsNamedByItsEndInTheToast) {
  ExtensionRun run({"http://127.0.0.1:1/guides/a-very-long-name-of-a-guide.xml.gz", "/nowhere/ไทยไทยไทยไทยไทย.xml"});
  ASSERT_TRUE(run.load());
  // 25 bytes at most after the ellipsis, cut where a character starts.
  EXPECT_EQ(run.app.toast, "Programme guide could not be read: \u2026ng-name-of-a-guide.xml.gz, \u2026ยไทยไทย.xml");
}

TEST(GuideExtensionRun, RecomputesWhenAProgrammeEndsAndWhenTheListChanges) {
  const testsupport::TempDir dir;
  writeFile(dir.file("g.xml"), kGuide);
  ExtensionRun run({dir.file("g.xml")});
  ASSERT_TRUE(run.load());
  EXPECT_EQ(run.app.toast, "");
  EXPECT_EQ(titleOf(run.app.guides.guide[1].now), "Noon News");
  // Within the programme nothing is recomputed: a mark left on the record stays.
  run.app.guides.guide[1].now->title = "marked";
  run.utc = kNoon + kHour - 1;
  run.rig->frame(run.record);
  EXPECT_EQ(titleOf(run.app.guides.guide[1].now), "marked");
  run.utc = kNoon + kHour;
  run.rig->frame(run.record);
  EXPECT_EQ(titleOf(run.app.guides.guide[1].now), "-");
  EXPECT_EQ(titleOf(run.app.guides.guide[1].next), "Afternoon");
  // A fetch brings another list: matched again.
  run.app.channels = listOf({"NEWS24"});
  run.rig->frame(run.record);
  ASSERT_EQ(run.app.guides.guide.size(), 1u);
  EXPECT_EQ(titleOf(run.app.guides.guide[0].next), "Afternoon");
}

TEST(GuideExtensionRun, IShowsTheProgrammeAndGAndEnterTuneToWhatIsOn) {
  const testsupport::TempDir dir;
  writeFile(dir.file("g.xml"), kGuide);
  ExtensionRun run({dir.file("g.xml")});
  ASSERT_TRUE(run.load());
  run.rig->press(SDLK_I, run.record);
  EXPECT_TRUE(run.guide->infoShown());
  run.rig->press(SDLK_ESCAPE, run.record);
  EXPECT_FALSE(run.guide->infoShown());
  EXPECT_FALSE(run.app.quit);

  run.app.showList = true;
  run.rig->press(SDLK_G, run.record);
  ASSERT_TRUE(run.guide->gridShown());
  EXPECT_FALSE(run.app.showList) << "the grid takes the list's place";
  EXPECT_EQ(run.guide->gridRow(), 0);
  // Sport has no guide: Enter there tunes nowhere, and the grid stays.
  run.rig->press(SDLK_RETURN, run.record);
  EXPECT_TRUE(run.guide->gridShown());
  run.rig->press(SDLK_DOWN, run.record);
  EXPECT_EQ(run.guide->gridRow(), 1);
  // Right to Afternoon (after the gap), not on yet: Enter does nothing.
  run.rig->press(SDLK_RIGHT, run.record);
  EXPECT_EQ(run.guide->gridTime(), kNoon + 2 * kHour);
  run.rig->press(SDLK_RETURN, run.record);
  EXPECT_TRUE(run.switches.empty());
  // Left back to Noon News, on now: Enter tunes and closes the grid.
  run.rig->press(SDLK_LEFT, run.record);
  EXPECT_EQ(run.guide->gridTime(), kNoon);
  run.rig->press(SDLK_LEFT, run.record);
  EXPECT_EQ(run.guide->gridTime(), kNoon - kHour);  // Morning, over
  run.rig->press(SDLK_RIGHT, run.record);
  EXPECT_EQ(run.guide->gridTime(), kNoon);
  run.rig->press(SDLK_RETURN, run.record);
  EXPECT_EQ(run.switches, std::vector<int>{1});
  EXPECT_FALSE(run.guide->gridShown());
  // G and Escape close it too; keys it does not take go on.
  run.rig->press(SDLK_G, run.record);
  run.rig->press(SDLK_G, run.record);
  EXPECT_FALSE(run.guide->gridShown());
  run.rig->press(SDLK_G, run.record);
  run.rig->press(SDLK_ESCAPE, run.record);
  EXPECT_FALSE(run.guide->gridShown());
}

TEST(GuideExtensionRun, WithTvKeysTheOpenGridTakesTheArrowsAndEnterFirst) {
  const testsupport::TempDir dir;
  writeFile(dir.file("g.xml"), kGuide);
  ExtensionRun run({dir.file("g.xml")});
  run.app.options.tvKeys = true;
  run.rig = std::make_unique<testsupport::ExtensionRig>(run.app);
  run.guide = findExtension<GuideExtension>(run.rig->extensions);
  ASSERT_TRUE(run.load());
  run.rig->press(SDLK_G, run.record);
  run.rig->press(SDLK_DOWN, run.record);
  run.rig->press(SDLK_ESCAPE, run.record);
  // The TV keys saw neither: no switch, no typed number, and Escape closed
  // the grid, not the window's fullscreen or the run.
  EXPECT_TRUE(run.switches.empty());
  EXPECT_FALSE(run.guide->gridShown());
  EXPECT_EQ(run.guide->gridRow(), 1);
  // Closed, Down is the TV keys' again.
  run.rig->press(SDLK_DOWN, run.record);
  EXPECT_EQ(run.switches, std::vector<int>{1});
}

TEST(GuideExtensionRun, WithoutEpgThereIsNoGuideExtension) {
  App app;
  app.options.tvKeys = true;
  app.options.fastZap = true;
  app.options.remember = true;
  const Extensions list = makeExtensions(app.options);
  EXPECT_EQ(findExtension<GuideExtension>(list), nullptr);
}

}  // namespace
