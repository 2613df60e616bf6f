// The iconv the Windows libraries carry for zvbi (packaging/windows/iconv),
// run under Wine by iconv-check.exe, against glibc's on this machine: every
// conversion must consume, write and fail alike. The rows are the
// conversions zvbi asks for when FFmpeg's teletext decoder wants text
// (UTF-8 from UCS-2, and UCS-2 from ISO-8859-1 for its byte order), the
// other names it may be given, and the edges iconv callers rely on: a full
// output, a cut sequence, a bad one, a character the output cannot hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/iconv_case.h"
#include "support/process.h"
#include "support/windows_client.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WindowsClient;

struct Conversion {
  const char* to;
  const char* from;
  const char* hex;  // the input
  int room;         // output bytes
};

const Conversion kConversions[] = {
    {"UTF-8", "UCS-2", "540065006c00650074006500780074002100", 64},  // "Teletext!", as zvbi's text export
    {"UTF-8", "UCS-2", "47007200fc00df0065002000ac20", 64},          // "Grüße €"
    {"UTF-8", "UCS-2", "4700ac", 64},                                // cut in the middle of a unit
    {"UTF-8", "UCS-2", "e900ac20", 3},                               // "é€": the euro sign does not fit
    {"UTF-8", "UCS-2", "4100", 0},                                   // no room at all
    {"UTF-8", "UCS-2", "410000d84200", 64},                          // a lone surrogate
    {"UCS-2", "ISO-8859-1", "62", 2},                                // zvbi's byte order probe
    {"UCS-2", "ISO-8859-1", "41e9ff", 64},
    {"UCS-2", "UTF-8", "41c3a9e282ac", 64},                          // "Aé€"
    {"UCS-2", "UTF-8", "41c328", 64},                                // a bad continuation byte
    {"UCS-2", "UTF-8", "41e282", 64},                                // cut in the middle of "€"
    {"UCS-2", "UTF-8", "c080", 64},                                  // an overlong NUL
    {"UCS-2", "UTF-8", "eda080", 64},                                // an encoded surrogate
    {"UCS-2", "UTF-8", "f09f9880", 64},                              // U+1F600: not in UCS-2
    {"UCS-2", "UTF-8", "f4908080", 64},                              // past U+10FFFF
    {"UTF-16LE", "UTF-8", "41f09f9880", 64},                         // a surrogate pair
    {"UTF-8", "UTF-16LE", "3dd800de", 64},
    {"UCS-2BE", "UTF-8", "c3a9", 64},
    {"ISO-8859-1", "UTF-8", "41c3a9", 64},
    {"ISO-8859-1", "UTF-8", "41e282ac", 64},                         // "€" is not in Latin-1
    {"utf8", "latin1", "e9", 64},                                    // names in any case and spelling
    {"UTF-8", "CP1252", "80", 64},                                   // the euro sign of Windows-1252
    {"UTF-8", "ISO-8859-15", "a4", 64},                              // and of Latin-9
    {"UTF-8", "NO-SUCH-CODESET", "41", 64},
};

std::string glibcLine(const Conversion& c) {
  char line[512];
  if (describe_conversion(c.to, c.from, c.hex, static_cast<std::size_t>(c.room), line, sizeof line) != 0) return "bad case";
  return line;
}

TEST(WindowsIconv, ConvertsAsGlibcDoes) {
  if (testsupport::windowsTestsSkipped()) GTEST_SKIP() << "ONDRIX_SKIP_WINDOWS_TESTS=1";
  const WindowsClient client;
  ASSERT_TRUE(client.ready());
  const std::string tool = WindowsClient::iconvCheckTool();
  ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/build-windows";

  std::vector<std::string> argv{tool};
  for (const Conversion& c : kConversions) {
    argv.insert(argv.end(), {c.to, c.from, c.hex, std::to_string(c.room)});
  }
  const testsupport::ProcessResult result =
      testsupport::runProcess(WindowsClient::wineCommand(argv), 90, WindowsClient::environment());
  ASSERT_EQ(result.exitCode, 0) << testsupport::howItEnded(result) << "\n" << result.err;
  std::istringstream lines(testsupport::withoutCarriageReturns(result.out));
  for (const Conversion& c : kConversions) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "no line for " << c.to << " from " << c.from << " " << c.hex;
    EXPECT_EQ(line, glibcLine(c)) << c.to << " from " << c.from << " " << c.hex << " into " << c.room << " bytes";
  }
}

// The lines say what was converted: here through glibc, what zvbi learns its
// UCS-2 byte order from and what its text export gives FFmpeg.
TEST(WindowsIconv, LinesSayWhatWasConverted) {
  EXPECT_EQ(glibcLine({"UCS-2", "ISO-8859-1", "62", 2}), "took 1 gave 6200 ok");
  EXPECT_EQ(glibcLine({"UTF-8", "UCS-2", "e900ac20", 64}), "took 4 gave c3a9e282ac ok");
}

}  // namespace
