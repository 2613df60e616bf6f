// The rules of the stream taps that need no connection: which stream
// addresses a tap opens and the request it sends, the server's answer read
// as it arrives (cut at every byte), and which channels are tapped first.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "fast_zap/fast_zap.h"
#include "fast_zap/stream_taps.h"
#include "fast_zap/tap_http.h"
#include "fast_zap/tap_udp.h"

namespace {

using ondrix::TapAnswer;
using ondrix::TapUrl;

struct UrlCase {
  const char* address;
  bool valid;
  const char* host;
  const char* port;
  const char* hostHeader;
  const char* path;
};

TEST(TapUrl, OpensHttpAddressesAndNothingElse) {
  const UrlCase cases[] = {
      {"http://10.0.0.5:8000/live/1.ts", true, "10.0.0.5", "8000", "10.0.0.5:8000", "/live/1.ts"},
      {"http://tv.lan/1.ts", true, "tv.lan", "80", "tv.lan", "/1.ts"},
      {"HTTP://tv.lan", true, "tv.lan", "80", "tv.lan", "/"},
      {"http://tv.lan?ch=2", true, "tv.lan", "80", "tv.lan", "/?ch=2"},
      {"http://tv.lan/a.ts?x=1#frag", true, "tv.lan", "80", "tv.lan", "/a.ts?x=1"},
      {"http://[::1]:9000/s", true, "::1", "9000", "[::1]:9000", "/s"},
      {"http://[::1]/s", true, "::1", "80", "[::1]", "/s"},
      // Not for a tap: the load opens them as it always has.
      {"https://tv.lan/1.ts", false, "", "", "", ""},
      {"udp://239.0.0.1:1234", false, "", "", "", ""},
      {"rtsp://tv.lan/1", false, "", "", "", ""},
      {"", false, "", "", "", ""},
      {"http://", false, "", "", "", ""},
      {"http://:80/x", false, "", "", "", ""},
      {"http://tv.lan:0/x", false, "", "", "", ""},
      {"http://tv.lan:65536/x", false, "", "", "", ""},
      {"http://tv.lan:8a/x", false, "", "", "", ""},
      {"http://user:secret@tv.lan/x", false, "", "", "", ""},
      {"http://[::1/x", false, "", "", "", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.address);
    const TapUrl url = ondrix::parseTapUrl(c.address);
    EXPECT_EQ(url.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.hostHeader, c.hostHeader);
    EXPECT_EQ(url.path, c.path);
  }
}

TEST(TapUrl, RequestAsksForTheStreamOnceAndLetsTheServerClose) {
  EXPECT_EQ(ondrix::tapRequest(ondrix::parseTapUrl("http://10.0.0.5:8000/live/1.ts?a=b")),
            "GET /live/1.ts?a=b HTTP/1.1\r\nHost: 10.0.0.5:8000\r\nUser-Agent: Ondrix\r\nAccept: */*\r\n"
            "Connection: close\r\n\r\n");
}

struct AnswerCase {
  const char* name;
  std::string bytes;
  TapAnswer::State state;  // after every byte came
  int status;
  std::string body;
  bool hasLength;
};

std::string feedAll(TapAnswer& answer, const std::string& bytes, std::size_t piece) {
  std::vector<std::uint8_t> body;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    answer.feed(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), size, body);
  }
  return std::string(body.begin(), body.end());
}

TEST(TapAnswer, ReadsTheBodyOfAStreamWhereverTheConnectionCutsIt) {
  const std::string ts(3 * 188, 'G');
  const AnswerCase cases[] = {
      {"a live stream: no length, read until it closes", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n" + ts,
       TapAnswer::State::Body, 200, ts, false},
      {"HTTP/1.0 and bare line ends", "HTTP/1.0 200 OK\nServer: x\n\n" + ts, TapAnswer::State::Body, 200, ts, false},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=v\r\nabcd\r\n2\r\nef\r\n0\r\nX-T: 1\r\n\r\n",
       TapAnswer::State::Ended, 200, "abcdef", false},
      {"chunked, upper-case hex, still running",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\n\r\nA\r\n0123456789\r\n1",
       TapAnswer::State::Body, 200, "0123456789", false},
      {"a file: its length ends it", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA", TapAnswer::State::Ended,
       200, "abcd", true},
      {"an empty file", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", TapAnswer::State::Ended, 200, "", true},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", TapAnswer::State::Failed, 404, "",
       true},
      {"a redirect is not followed", "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n", TapAnswer::State::Failed, 302, "",
       false},
      {"ICY is not HTTP", "ICY 200 OK\r\n\r\n" + ts, TapAnswer::State::Failed, 0, "", false},
      {"garbage", std::string("\x47\x40\x00\x10", 4) + ts + "\r\n\r\n", TapAnswer::State::Failed, 0, "", false},
      {"a coding other than chunked last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nxx",
       TapAnswer::State::Failed, 200, "", false},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\nabc", TapAnswer::State::Failed,
       200, "", false},
      {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab",
       TapAnswer::State::Failed, 200, "", false},
      {"chunk data not ended by its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX",
       TapAnswer::State::Failed, 200, "ab", false},
      {"a header that never ends", "HTTP/1.1 200 OK\r\n" + std::string(TapAnswer::kMaxHeaderBytes, 'h'),
       TapAnswer::State::Failed, 0, "", false},
  };
  for (const AnswerCase& c : cases) {
    for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      TapAnswer answer;
      const std::string body = feedAll(answer, c.bytes, piece);
      EXPECT_EQ(answer.state(), c.state);
      EXPECT_EQ(answer.status(), c.status);
      EXPECT_EQ(body, c.body);
      if (c.state != TapAnswer::State::Failed) {
        EXPECT_EQ(answer.hasLength(), c.hasLength);
      }
    }
  }
}

struct UdpCase {
  const char* address;
  bool valid;
  const char* group;
  const char* port;
  const char* interfaceAddress;
};

TEST(UdpTapUrl, JoinsMulticastGroupsAndNothingElse) {
  const UdpCase cases[] = {
      {"udp://239.1.2.3:1234", true, "239.1.2.3", "1234", ""},
      {"udp://@239.1.2.3:1234", true, "239.1.2.3", "1234", ""},
      {"udp://@224.0.0.1:5000/", true, "224.0.0.1", "5000", ""},
      {"udp://@239.255.0.9:65535?localaddr=127.0.0.1&fifo_size=100000", true, "239.255.0.9", "65535", "127.0.0.1"},
      {"udp://@239.1.2.3:1234?overrun_nonfatal=1", true, "239.1.2.3", "1234", ""},
      // Not to be tapped.
      {"udp://127.0.0.1:1234", false, "", "", ""},
      {"udp://@:1234", false, "", "", ""},
      {"udp://240.0.0.1:1234", false, "", "", ""},
      {"udp://223.255.255.255:1234", false, "", "", ""},
      {"udp://239.1.2:1234", false, "", "", ""},
      {"udp://239.1.2.256:1234", false, "", "", ""},
      {"udp://239.1.2.3", false, "", "", ""},
      {"udp://239.1.2.3:0", false, "", "", ""},
      {"udp://239.1.2.3:65536", false, "", "", ""},
      {"udp://239.1.2.3:12a4", false, "", "", ""},
      {"udp://@239.1.2.3:1234?sources=10.0.0.1", false, "", "", ""},
      {"udp://@239.1.2.3:1234?block=10.0.0.1", false, "", "", ""},
      {"udp://@239.1.2.3:1234?localaddr=eth0", false, "", "", ""},
      {"rtp://@239.1.2.3:1234", false, "", "", ""},
      {"UDP://239.1.2.3:1234", false, "", "", ""},
      {"http://239.1.2.3:1234/", false, "", "", ""},
  };
  for (const UdpCase& c : cases) {
    const ondrix::UdpTapUrl url = ondrix::parseUdpTapUrl(c.address);
    EXPECT_EQ(url.valid, c.valid) << c.address;
    if (!c.valid) continue;
    EXPECT_EQ(url.group, c.group) << c.address;
    EXPECT_EQ(url.port, c.port) << c.address;
    EXPECT_EQ(url.interfaceAddress, c.interfaceAddress) << c.address;
  }
}

ClientChannel channel(const std::string& url) {
  ClientChannel c;
  c.kind = "iptv";
  c.url = url;
  return c;
}

struct TapPlanCase {
  const char* name;
  std::vector<ClientChannel> channels;
  ZapOutlook outlook;  // current, direction, last, target
  std::vector<std::string> expected;
};

TEST(PlanTaps, TheStandbysChannelsFirstThenTheRestByDistanceNeverTheShownOne) {
  std::vector<ClientChannel> seven;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) seven.push_back(channel(name));
  const TapPlanCase cases[] = {
      {"nothing shown yet", seven, {-1, 0, -1, -1}, {}},
      {"at the top: below, then above (wrapping), then further", seven, {0, 0, -1, -1},
       {"b", "g", "c", "f", "d", "e"}},
      {"zapping down with a last channel and a typed target", seven, {3, +1, 2, 6},
       {"g", "e", "c", "f", "b", "a"}},
      {"one channel: nothing to tap", {channel("a")}, {0, 0, -1, -1}, {}},
      {"an address shared with the shown one, and one missing",
       {channel("a"), channel("a"), channel(""), channel("d")}, {0, 0, -1, -1}, {"d"}},
  };
  for (const TapPlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planTaps(c.channels, c.outlook), c.expected);
  }
}

TEST(PlanTaps, TheLikelyChannelsComeAfterTheStandbysAndBeforeTheDistance) {
  std::vector<ClientChannel> seven;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) seven.push_back(channel(name));
  // Shown d (3), nothing known of the way: the standbys' e and c first.
  EXPECT_EQ(planTaps(seven, {3, 0, -1, -1}, {6, 4, 0, 9, -1}),
            (std::vector<std::string>{"e", "c", "g", "a", "f", "b"}));
}

struct LikelyCase {
  const char* name;
  std::string typed;
  bool listShown;
  int selected;
  std::set<int> favourites;  // by number
  bool favouritesOnly;
  std::vector<int> expected;
};

TEST(LikelyChannels, TypedNumbersThenTheRowsAboutTheCursorThenTheFavourites) {
  // Numbered 1 to 30 in list order, but 3 is 300.
  App app;
  for (int number = 1; number <= 30; ++number) {
    ClientChannel c = channel("http://h/" + std::to_string(number));
    c.number = number == 3 ? 300 : number;
    app.channels.push_back(c);
  }
  const LikelyCase cases[] = {
      {"nothing typed, the list closed, no favourites", "", false, 0, {}, false, {}},
      {"a 2 typed: 2, 20 to 29", "2", false, 0, {}, false, {1, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
      {"a 3 typed: 3 is 300, then 30", "3", false, 0, {}, false, {2, 29}},
      {"30 typed: 300 and 30 both begin with it", "30", false, 0, {}, false, {2, 29}},
      {"300 typed: only 300", "300", false, 0, {}, false, {2}},
      {"a number no channel begins with", "9", false, 0, {}, false, {8}},
      {"the list open at row 10: the cursor, then outward", "", true, 10, {}, false,
       {10, 11, 9, 12, 8, 13, 7, 14, 6, 15, 5, 16, 4, 17, 3}},
      {"the list open at the top", "", true, 0, {}, false, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"favourites after the rows", "", true, 28, {5, 29}, false, {28, 29, 27, 26, 25, 24, 23, 22, 21, 4}},
      {"favourites only: their rows about the cursor", "", true, 28, {5, 29, 30}, true, {28, 29, 4}},
      {"favourites alone", "", false, 0, {12, 2}, false, {1, 11}},
      {"typed first, then favourites", "7", false, 0, {1}, false, {6, 0}},
  };
  for (const LikelyCase& c : cases) {
    app.entry.typed = c.typed;
    app.showList = c.listShown;
    app.selected = c.selected;
    app.viewer.favourites = c.favourites;
    app.viewer.favouritesOnly = c.favouritesOnly;
    EXPECT_EQ(likelyChannels(app), c.expected) << c.name;
  }
}

}  // namespace
