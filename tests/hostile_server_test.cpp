// The real client against channel servers that misbehave on purpose: endless
// or trickling answers, a header block without end, resets, garbage, a huge
// list and names in any bytes. Check mode must print exactly what it prints
// for the bytes that arrived within the request's bounds (64 MiB, 30 s from
// the request, 5 s of silence); the windowed run must start, take its
// screenshot and exit 0. In the sanitizer build no report may appear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/channel_server.h"
#include "support/client_window.h"
#include "support/media.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/sanitizers.h"

namespace {

using testsupport::ChannelServer;
using testsupport::ProcessResult;

// The servers that never end an answer keep sending for 600 s (their "limit"),
// so a client that ignored the request's bounds would run for ten minutes.
// Check mode ends within the 30 s bound on the whole answer plus its own
// start-up: twice that bound tells the two apart on any machine.
constexpr double kCheckBoundSeconds = 60;
// The first fetch blocks start-up for at most those 30 s; then a second until
// the screenshot, plus window, player and shutdown.
constexpr double kWindowedBoundSeconds = 90;
constexpr const char* kConnectionFailed = "connection failed: invalid HTTP response\n";

// The server's own list, sent by the modes that mangle the framing of a
// normal answer: two online channels and a tuner entry.
constexpr const char* kServerList =
    "1\tOne\t0\t0\tiptv\t{base}/media/stream.ts\n"
    "2\tTwo\t0\t0\tiptv\t{base}/media/stream.ts\n"
    "3\tTuner\t482\t0\n";

struct HostileCase {
  std::string name;
  std::string control;   // the server's control file
  int status;            // check mode's exit status
  std::string out;       // check mode's standard output; "{server}" is host:port
  bool switchesToFirst;  // the windowed run asks to switch to channel 1
  double minSeconds = 0;  // check mode takes at least this long (a bound ends it)
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

std::string listControl(const std::string& section) { return R"({"list": )" + section + "}"; }

std::string checkLine(int number, const std::string& name) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%3d", number);
  return std::string(prefix) + "  [NET] " + name + "\n";
}

std::string summary(int count) { return std::to_string(count) + " online channels from {server}\n"; }

std::string hugeListOutput() {
  std::string out;
  for (int i = 1; i <= 100000; ++i) out += checkLine(i, "Channel " + std::to_string(i));
  return out + summary(100000);
}

// 300 bytes each: plain letters, Thai cut in the middle of a character, words.
std::string longNamesOutput() {
  std::string thai;
  while (thai.size() < 300) thai += "ช่องไทย";
  std::string words;
  while (words.size() < 300) words += "Long ";
  return checkLine(1, std::string(300, 'N')) + checkLine(2, thai.substr(0, 300)) + checkLine(3, words.substr(0, 300)) +
         summary(3);
}

std::vector<HostileCase> hostileCases() {
  return {
      {"EndlessBody", listControl(R"({"mode": "endless", "limit": 600})"), 0,
       checkLine(1, "One") + checkLine(2, "Two") + summary(2), true},
      // A byte every 3 s never lets the 5 s silence bound pass, even when the
      // server wakes up to 2 s late, so the 30 s bound ends the answer. The
      // ten or eleven bytes that fit in 30 s ("1\tOne\t0\t0\t", then "i")
      // make no online channel.
      {"OneByteEveryThreeSeconds", listControl(R"({"mode": "trickle-body", "interval": 3, "limit": 600})"), 2,
       summary(0), false, 29},
      {"HeaderBlockThatNeverEnds", listControl(R"({"mode": "endless-header", "limit": 600})"), 1, kConnectionFailed,
       false},
      {"ResetInTheHeader", listControl(R"({"mode": "reset-header"})"), 1, kConnectionFailed, false},
      // The half of the list that arrived: the first line whole, the second
      // cut after three columns.
      {"ResetInTheBody", listControl(R"({"mode": "reset-body"})"), 0, checkLine(1, "One") + summary(1), true},
      {"BinaryGarbage", listControl(R"({"mode": "garbage"})"), 1, kConnectionFailed, false},
      {"HundredThousandLines", listControl(R"({"mode": "huge-list"})"), 0, hugeListOutput(), true},
      {"NamesOf300Bytes", listControl(R"({"mode": "long-names"})"), 0, longNamesOutput(), true},
      {"InvalidUtf8", listControl(R"({"mode": "invalid-utf8"})"), 0,
       checkLine(1, "\xff\xfe\xfd") + checkLine(2, "Cut \xe0\xb8") + checkLine(3, "Overlong \xc0\xaf") +
           checkLine(4, "Surrogate \xed\xa0\x80") + checkLine(5, "\x80\x80 lone continuation") +
           checkLine(6, "Mixed \xe0\xb8\x82\xff ok") + summary(6),
       true},
      {"FormatDirectivesInNames", listControl(R"({"mode": "format-names"})"), 0,
       checkLine(1, "%s%s%s%s%s%s%s%s") + checkLine(2, "%n%n%n%n") + checkLine(3, "%x %p %d %ld %lld") +
           checkLine(4, "%99999999s") + checkLine(5, "%.*s %*d") + checkLine(6, "{} {0} %%") +
           [] {
             std::string many;
             for (int i = 0; i < 40; ++i) many += "%s%n";
             return checkLine(7, many);
           }() +
           summary(7),
       true},
      // A Content-Length short of the body (characters counted, not bytes)
      // cuts nothing: the answer runs to the close.
      {"LengthInCharacters", listControl(R"({"mode": "length-in-characters"})"), 0,
       checkLine(1, "ช่องหนึ่ง") + checkLine(2, "ช่องสอง") + checkLine(3, "ช่องสาม") + summary(3), true},
      // Every tab splits, even inside what reads as a name; a carriage return
      // stays in a name, and a leading tab shifts every column.
      {"TabsAndCarriageReturnsInOddPlaces", listControl(R"({"mode": "odd-whitespace"})"), 0,
       checkLine(1, "Tab") + checkLine(2, "CR\rin name") + checkLine(0, "3") + checkLine(4, "Trailing tabs") +
           checkLine(5, "\r") + checkLine(6, "  Spaced  ") + checkLine(7, "No newline at end") + summary(7),
       true},
  };
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class HostileServer : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    // The generated lists point at stream.ts; the server knows numbers 1 to 3,
    // so the windowed run's switch to channel 1 is accepted and plays.
    std::filesystem::copy_file(testsupport::testMedia("red.ts"), server.mediaDir() + "/stream.ts");
    server.setChannels(kServerList);
    server.setControl(GetParam().control);
    ASSERT_TRUE(server.start());
  }

  std::string expectedOut() const {
    return replaceAll(GetParam().out, "{server}", "127.0.0.1:" + std::to_string(server.port()));
  }

  ChannelServer server;
};

TEST_P(HostileServer, CheckModePrintsWhatArrivedWithinTheBounds) {
  const HostileCase& c = GetParam();
  const ProcessResult result =
      testsupport::runProcess({testsupport::clientPath(), "--check", "--server", server.url()}, 120);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, c.status) << result.err;
  EXPECT_TRUE(result.out == expectedOut()) << "standard output, first 2000 bytes:\n" << result.out.substr(0, 2000);
  EXPECT_LT(result.seconds, kCheckBoundSeconds);
  if (c.minSeconds > 0) {
    EXPECT_GE(result.seconds, c.minSeconds);  // the slow server was waited for
  }
  EXPECT_EQ(testsupport::sanitizerReport(result.err), "");
}

TEST_P(HostileServer, WindowedRunTakesItsScreenshotAndExits) {
  const HostileCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string shot = dir.file("shot.ppm");
  // The list is open so that every name is drawn on the first frames.
  const ProcessResult result = testsupport::runProcess(
      {testsupport::clientPath(), "--server", server.url(), "--list-open", "--screenshot", shot,
       "--screenshot-after", "1"},
      150);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(result.seconds, kWindowedBoundSeconds);
  testsupport::PpmImage image;
  EXPECT_TRUE(testsupport::readPpm(shot, image));
  EXPECT_EQ(image.width, 1280);
  EXPECT_EQ(image.height, 720);
  EXPECT_EQ(server.countRequests("GET", "/channels.txt"), 1);
  EXPECT_EQ(testsupport::switchRequests(server), c.switchesToFirst ? std::vector<int>{1} : std::vector<int>{});
  EXPECT_EQ(testsupport::sanitizerReport(result.err), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileServer, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& row) { return row.param.name; });

}  // namespace
