// The command line and the server address: the parsers alone, and the
// program's own answers (usage text, invalid address) as a real process.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/cli.h"
#include "support/paths.h"
#include "support/process.h"

namespace {

// The server address parser and the command line parser are called in-process on tables of inputs,
// and the client program is then run to compare its exit status, standard output and standard
// error with exact text. A table row holds the whole expected result, so it also pins what must
// stay at its default. `parse` supplies the program name the parser skips, `with` builds an
// expected command line from the defaults, and `runClient` starts the real program. No test here
// needs a channel server: each run ends at the usage text or at an error.
struct AddressCase {
  const char* url;
  // Host and port are compared for rejected addresses too, so the parser has to fill both even
  // when it answers false.
  bool valid;
  const char* host;
  // An int rather than a 16-bit port, so that a row can hold what was read before the range check,
  // such as 65536, -3 or INT_MIN.
  int port;
};

TEST(ServerAddress, IsSplitIntoHostAndPortByTheRules) {
  const AddressCase cases[] = {
      {"http://127.0.0.1:8090", true, "127.0.0.1", 8090},  // the default
      {"http://box:9000/anything", true, "box", 9000},
      {"box", true, "box", 8090},
      {"http://box", true, "box", 8090},
      {"http://box/x:1", true, "box", 8090},  // the path goes before the colon search
      {"a:b:8090", true, "a:b", 8090},        // the last colon splits
      {"box:8090abc", true, "box", 8090},
      {"box:65535", true, "box", 65535},  // the last TCP port
      {"box: 42", true, "box", 42},       // atoi skips leading blanks
      {"box:+42", true, "box", 42},
      {"box:99999999999999999999", false, "box", INT_MAX},  // clamps, no overflow, and is out of range
      // Bracketed IPv6 literals keep their brackets; their colons never split.
      {"[::1]:8090", true, "[::1]", 8090},
      {"http://[::1]:8090/", true, "[::1]", 8090},
      {"http://[::1]", true, "[::1]", 8090},
      {"[fe80::1%eth0]:8090", true, "[fe80::1%eth0]", 8090},
      {"[::ffff:127.0.0.1]:9000/x:1", true, "[::ffff:127.0.0.1]", 9000},
      {"[::1]:8090abc", true, "[::1]", 8090},
      {"[::1]:0", false, "[::1]", 0},
      {"[::1]:", false, "[::1]", 0},
      {"[::1]:65536", false, "[::1]", 65536},
      {"[]:8090", false, "[]", 8090},           // nothing in the brackets
      {"[::1:8090", false, "[::1:8090", 8090},  // never closed
      {"[::1]8090", false, "[::1]", 8090},      // no colon before the port
      {"http://box:0", false, "box", 0},
      {"http://box:-3", false, "box", -3},
      {"box:65536", false, "box", 65536},  // would wrap round to port 0
      {"box:70000", false, "box", 70000},  // would wrap round to port 4464
      {"http://box:", false, "box", 0},
      {"http://:8090", false, "", 8090},
      {"box:-99999999999999999999", false, "box", INT_MIN},
      {"HTTP://box:8090", false, "HTTP", 0},  // scheme kept, cut at its first slash
      {"http://", false, "", 8090},
      {"", false, "", 8090},
      {"/box:8090", false, "", 8090},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the address in
  // the message tells which row failed.
  for (const AddressCase& c : cases) {
    const ServerAddress address = parseServerAddress(c.url);
    EXPECT_EQ(address.valid, c.valid) << c.url;
    EXPECT_EQ(address.host, c.host) << c.url;
    EXPECT_EQ(address.port, c.port) << c.url;
  }
}

// Takes the list by value, because the program name is inserted at the front and the table's row
// must stay as it is. An empty list therefore gives a count of 1. Unlike the array given to main,
// this one has no null pointer after the last argument, so the parser must stop by the count.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ondrix-client");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

// The expected side is a complete CommandLine, but it is compared field by field in the loop
// below: a new field goes unchecked until it gets a line there.
struct CommandLineCase {
  const char* name;
  // Without the program name, which `parse` puts in front.
  std::vector<const char*> args;
  CommandLine expected;
};

// Starts from a default CommandLine and lets the lambda change it by reference, so a row states
// just its differences from the defaults. The `auto` parameter makes this a template, which
// accepts each row's own lambda type.
CommandLine with(auto change) {
  CommandLine line;
  change(line);
  return line;
}

// Options treat a bad value differently. --fast-zap-taps and --fast-zap-budget keep the default
// and leave the argument to be read again: in "--fast-zap-taps 1000 --list-open", 1000 is refused,
// then ignored as an unknown argument, and --list-open still applies. --epg-shift records a usage
// error naming the argument. --screenshot-after takes what number it can find, or zero. --server,
// --screenshot and --epg accept any text, even another option's name.
TEST(CommandLine, ReadsOptionsInOrderWithTheirValues) {
  const CommandLineCase cases[] = {
      {"no arguments keep the defaults", {}, CommandLine{}},
      {"every option",
       {"--list-open", "--server", "http://box:9000", "--check", "--screenshot", "out.ppm", "--screenshot-after", "5.5"},
       with([](CommandLine& l) {
         l.listOpenAtStart = true;
         l.serverUrl = "http://box:9000";
         l.checkMode = true;
         l.screenshotPath = "out.ppm";
         l.screenshotAfter = 5.5;
       })},
      {"the last value wins",
       {"--server", "a", "--server", "b", "--screenshot", "1.ppm", "--screenshot", "2.ppm"},
       with([](CommandLine& l) {
         // The second value replaces the first, unlike --epg, whose values add up.
         l.serverUrl = "b";
         l.screenshotPath = "2.ppm";
       })},
      {"a value option eats the next argument whatever it is",
       {"--server", "--check", "--screenshot", "--list-open"}, with([](CommandLine& l) {
         // Since --check was used up as the address, checkMode must stay at its default; the same
         // goes for --list-open, taken as the screenshot path.
         l.serverUrl = "--check";
         l.screenshotPath = "--list-open";
       })},
      {"--server followed by --help makes --help the address",
       {"--server", "--help"}, with([](CommandLine& l) { l.serverUrl = "--help"; })},
      {"a value option standing last is ignored",
       {"--check", "--server"}, with([](CommandLine& l) { l.checkMode = true; })},
      {"--screenshot-after alone standing last is ignored", {"--screenshot-after"}, CommandLine{}},
      {"--screenshot-after reads a leading number",
       {"--screenshot-after", "2.5s"}, with([](CommandLine& l) { l.screenshotAfter = 2.5; })},
      {"--screenshot-after without a number gives zero",
       {"--screenshot-after", "abc"}, with([](CommandLine& l) { l.screenshotAfter = 0.0; })},
      {"--screenshot-after without --screenshot is still read",
       {"--screenshot-after", "5"}, with([](CommandLine& l) { l.screenshotAfter = 5.0; })},
      {"unknown arguments are ignored",
       {"-h", "--verbose", "--server=x", "--CHECK", "check", "--list-open"},
       with([](CommandLine& l) { l.listOpenAtStart = true; })},
      {"--help stops the reading: earlier options applied, later ones not",
       {"--check", "--server", "a", "--help", "--list-open", "--server", "b"}, with([](CommandLine& l) {
         l.checkMode = true;
         // Stays "a": the second --server stands after --help and is not reached.
         l.serverUrl = "a";
         l.helpRequested = true;
       })},
      {"--help first", {"--help", "--check"}, with([](CommandLine& l) { l.helpRequested = true; })},
      {"--fast-zap is a flag of its own", {"--fast-zap", "--list-open"}, with([](CommandLine& l) {
         l.fastZap = true;
         l.listOpenAtStart = true;
       })},
      {"a look-alike is not it", {"--fast-zap=1", "--fastzap"}, CommandLine{}},
      {"--fast-zap-taps takes a count", {"--fast-zap", "--fast-zap-taps", "3"}, with([](CommandLine& l) {
         l.fastZap = true;
         l.fastZapTaps = 3;
       })},
      {"--fast-zap-taps 0: no taps", {"--fast-zap-taps", "0"}, with([](CommandLine& l) { l.fastZapTaps = 0; })},
      {"--fast-zap-taps 999 is the most", {"--fast-zap-taps", "999"},
       with([](CommandLine& l) { l.fastZapTaps = 999; })},
      // Not a count from 0 to 999: the default stays, and the next
      // argument is read as one of its own.
      {"--fast-zap-taps before an option", {"--fast-zap-taps", "--check"},
       with([](CommandLine& l) { l.checkMode = true; })},
      {"--fast-zap-taps 1000", {"--fast-zap-taps", "1000", "--list-open"},
       with([](CommandLine& l) { l.listOpenAtStart = true; })},
      {"--fast-zap-taps -1", {"--fast-zap-taps", "-1"}, CommandLine{}},
      {"--fast-zap-taps with a unit", {"--fast-zap-taps", "4x"}, CommandLine{}},
      {"--fast-zap-taps with nothing after it", {"--fast-zap-taps"}, CommandLine{}},
      {"--fast-zap-budget takes Mbit/s", {"--fast-zap-budget", "40"},
       with([](CommandLine& l) { l.fastZapBudget = 40.0; })},
      {"--fast-zap-budget takes a fraction", {"--fast-zap-budget", "2.5", "--fast-zap"}, with([](CommandLine& l) {
         // An accepted value is stepped over, so the --fast-zap after it is still read as an
         // option.
         l.fastZapBudget = 2.5;
         l.fastZap = true;
       })},
      // Not a number above 0 up to 100000: no budget, and the next argument
      // is read as one of its own.
      {"--fast-zap-budget 0", {"--fast-zap-budget", "0", "--list-open"},
       with([](CommandLine& l) { l.listOpenAtStart = true; })},
      {"--fast-zap-budget past the most", {"--fast-zap-budget", "100001"}, CommandLine{}},
      {"--fast-zap-budget with a unit", {"--fast-zap-budget", "40M"}, CommandLine{}},
      {"--fast-zap-budget not a number", {"--fast-zap-budget", "nan", "--check"},
       with([](CommandLine& l) { l.checkMode = true; })},
      {"--fast-zap-budget with nothing after it", {"--fast-zap-budget"}, CommandLine{}},
      {"--tv-keys is a flag of its own", {"--tv-keys", "--fast-zap"}, with([](CommandLine& l) {
         l.tvKeys = true;
         l.fastZap = true;
       })},
      {"a look-alike of --tv-keys is not it", {"--tv-keys=1", "--tvkeys", "--TV-KEYS"}, CommandLine{}},
      {"--tv-keys after --help is never read", {"--help", "--tv-keys"},
       with([](CommandLine& l) { l.helpRequested = true; })},
      {"--remember is a flag of its own", {"--remember", "--tv-keys"}, with([](CommandLine& l) {
         l.remember = true;
         l.tvKeys = true;
       })},
      {"a look-alike of --remember is not it", {"--remember=1", "--Remember", "remember"}, CommandLine{}},
      {"--remember after --help is never read", {"--help", "--remember"},
       with([](CommandLine& l) { l.helpRequested = true; })},
      {"--epg may be given more than once, kept in order",
       {"--epg", "b.xml", "--epg", "http://host/a.xml.gz", "--epg", "b.xml"}, with([](CommandLine& l) {
         // The repeated "b.xml" stays in both places: the list is neither sorted nor cleared of
         // duplicates.
         l.epg = {"b.xml", "http://host/a.xml.gz", "b.xml"};
       })},
      {"--epg standing last is ignored", {"--list-open", "--epg"},
       with([](CommandLine& l) { l.listOpenAtStart = true; })},
      {"--epg-shift takes fractional and negative hours", {"--epg-shift", "-1.5", "--epg", "g.xml"},
       with([](CommandLine& l) {
         // The leading minus does not make "-1.5" an option here, and reading goes on after it
         // with --epg.
         l.epgShift = -1.5;
         l.epg = {"g.xml"};
       })},
      {"--epg-shift 24 is the most", {"--epg-shift", "24"}, with([](CommandLine& l) { l.epgShift = 24.0; })},
      {"--epg-shift with a unit is a usage error", {"--epg-shift", "2h"},
       with([](CommandLine& l) { l.usageError = "invalid --epg-shift: 2h (hours, from -24 to 24)"; })},
      {"--epg-shift past a day is a usage error", {"--epg-shift", "25"},
       with([](CommandLine& l) { l.usageError = "invalid --epg-shift: 25 (hours, from -24 to 24)"; })},
      {"--epg-shift nan is a usage error", {"--epg-shift", "nan"},
       with([](CommandLine& l) { l.usageError = "invalid --epg-shift: nan (hours, from -24 to 24)"; })},
      {"--epg-shift without a number is a usage error", {"--epg-shift", "--epg", "g.xml"},
       with([](CommandLine& l) {
         // The message quotes the argument found where the hours should be, here an option's name.
         // The row leaves `epg` at its default, so that --epg must not also count as an option.
         l.usageError = "invalid --epg-shift: --epg (hours, from -24 to 24)";
       })},
      {"the first bad --epg-shift is named", {"--epg-shift", "x", "--epg-shift", "y"},
       with([](CommandLine& l) { l.usageError = "invalid --epg-shift: x (hours, from -24 to 24)"; })},
  };
  for (const CommandLineCase& c : cases) {
    const CommandLine actual = parse(c.args);
    EXPECT_EQ(actual.serverUrl, c.expected.serverUrl) << c.name;
    EXPECT_EQ(actual.checkMode, c.expected.checkMode) << c.name;
    EXPECT_EQ(actual.helpRequested, c.expected.helpRequested) << c.name;
    EXPECT_EQ(actual.listOpenAtStart, c.expected.listOpenAtStart) << c.name;
    EXPECT_EQ(actual.screenshotPath, c.expected.screenshotPath) << c.name;
    // Exact equality of doubles holds because the rows use values with an exact binary form, such
    // as 5.5 and 2.5.
    EXPECT_EQ(actual.screenshotAfter, c.expected.screenshotAfter) << c.name;
    EXPECT_EQ(actual.fastZap, c.expected.fastZap) << c.name;
    EXPECT_EQ(actual.fastZapTaps, c.expected.fastZapTaps) << c.name;
    EXPECT_EQ(actual.fastZapBudget, c.expected.fastZapBudget) << c.name;
    EXPECT_EQ(actual.tvKeys, c.expected.tvKeys) << c.name;
    EXPECT_EQ(actual.remember, c.expected.remember) << c.name;
    EXPECT_EQ(actual.epg, c.expected.epg) << c.name;
    EXPECT_EQ(actual.epgShift, c.expected.epgShift) << c.name;
    // Rows that expect no usage error check here that the parser left this field at its default.
    EXPECT_EQ(actual.usageError, c.expected.usageError) << c.name;
  }
}

// The program's path goes in front as the command to run, so callers pass the client's arguments
// alone.
testsupport::ProcessResult runClient(std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::clientPath());
  return testsupport::runProcess(args, 30);
}

// Compared as a whole with the program's output, so a changed word, space or line break in the
// usage text has to be made here too. The adjacent literals join without a break: "[--check] " and
// "[--screenshot" are on one printed line.
constexpr const char* kUsage =
    "Ondrix Client\n\nusage: ondrix-client [--server http://host:8090] [--list-open] [--check] "
    "[--screenshot out.ppm [--screenshot-after sec]]\n\n"
    "  --check   list the server's channels and exit (no window)\n";

// In no row does --help directly follow an option that takes a value, because it would be eaten as
// that value and no usage text would come. The row ending in --server is fine, as reading has
// stopped before it.
TEST(ClientProcess, HelpPrintsTheUsageAndExitsZeroWithoutCheckingAnything) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {"--help"},
      {"--check", "--help"},
      {"--help", "--check"},
      {"--server", "http://:0", "--help"},  // the address is never parsed
      {"--verbose", "--help", "--server"},
      {"--tv-keys", "--help"},  // the flag adds nothing to the usage
      {"--remember", "--help"},  // nor does this one
      {"--epg", "g.xml", "--epg-shift", "2", "--help"},  // nor the guide's options
  };
  // The messages use args.front(), so a list added above must not be empty.
  for (const auto& args : argumentLists) {
    const testsupport::ProcessResult result = runClient(args);
    // ASSERT ends the test here, since a program that did not start has no exit status or output
    // worth comparing.
    ASSERT_TRUE(result.started) << result.err;
    EXPECT_EQ(result.exitCode, 0) << args.front();
    EXPECT_EQ(result.out, kUsage) << args.front();
    EXPECT_EQ(result.err, "") << args.front();
  }
}

TEST(ClientProcess, InvalidServerAddressIsNamedAsGivenOnStandardErrorWithStatusOne) {
  for (const char* url : {"http://box:0", "http://box:-3", "http://box:", "http://:8090", "HTTP://box:8090", "",
                          "http://127.0.0.1:70000", "[::1"}) {
    const testsupport::ProcessResult result = runClient({"--check", "--server", url});
    ASSERT_TRUE(result.started) << result.err;
    EXPECT_EQ(result.exitCode, 1) << url;
    EXPECT_EQ(result.out, "") << url;
    EXPECT_EQ(result.err, std::string("invalid server URL: ") + url + "\n");
  }
}

// Two arguments are bad here, the shift and the address with its empty host and port 0. The exact
// match on standard error shows that the shift is reported first and that no "invalid server URL"
// line follows.
TEST(ClientProcess, BadEpgShiftIsAUsageErrorOnStandardErrorWithStatusOne) {
  // Before any server is asked: the address here would fail otherwise.
  const testsupport::ProcessResult result = runClient({"--epg-shift", "two", "--server", "http://:0"});
  ASSERT_TRUE(result.started) << result.err;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // The same text the parser leaves in usageError, with a line break added by the program.
  EXPECT_EQ(result.err, "invalid --epg-shift: two (hours, from -24 to 24)\n");
}

}  // namespace
