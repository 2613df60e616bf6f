// The console guard's rules over a stand-in console: what it changes, what it
// leaves alone, and that the code page found goes back exactly once whichever
// exit path comes first. The Windows console itself is tested under Wine
// (windows_console_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/console.h"

namespace {

// The stand-in console: plain functions, as the guard takes them.
struct FakeConsole {
  bool isConsole = true;
  unsigned codePage = 850;
  bool setWorks = true;
  bool tellStderr = false;     // for the runs that end in exit()
  std::vector<unsigned> sets;  // every code page the guard asked for, in order
};
FakeConsole fake;

const ConsoleCalls kFakeCalls{
    [] { return fake.isConsole; },
    [] { return fake.codePage; },
    [](unsigned codePage) {
      fake.sets.push_back(codePage);
      if (fake.tellStderr) std::fprintf(stderr, "set %u\n", codePage);
      if (fake.setWorks) fake.codePage = codePage;
      return fake.setWorks;
    },
};

struct GuardCase {
  const char* name;
  bool isConsole;
  unsigned found;
  bool setWorks;
  unsigned whileRunning;       // the code page while the guard lives
  std::vector<unsigned> sets;  // all the guard asked for, up to its end
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }

class ConsoleGuard : public testing::TestWithParam<GuardCase> {
 protected:
  void SetUp() override { fake = FakeConsole{}; }
};

TEST_P(ConsoleGuard, ChangesOnlyAConsoleAndPutsItsCodePageBack) {
  const GuardCase& c = GetParam();
  fake.isConsole = c.isConsole;
  fake.codePage = c.found;
  fake.setWorks = c.setWorks;
  {
    const Utf8Console console(kFakeCalls);
    EXPECT_EQ(fake.codePage, c.whileRunning);
  }
  EXPECT_EQ(fake.codePage, c.found) << "the console is left as it was found";
  EXPECT_EQ(fake.sets, c.sets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleGuard,
    testing::Values(
        GuardCase{"ConsoleWithAnotherCodePage", true, 850, true, 65001, {65001, 850}},
        // A pipe or a file takes the bytes as they are: nothing to show.
        GuardCase{"OutputIsNotAConsole", false, 850, true, 850, {}},
        GuardCase{"ConsoleAlreadyInUtf8", true, 65001, true, 65001, {}},
        // GetConsoleOutputCP failed: there would be nothing to go back to.
        GuardCase{"CodePageUnknown", true, 0, true, 0, {}},
        // The console refused UTF-8: it still shows the page found.
        GuardCase{"ConsoleRefusesUtf8", true, 437, false, 437, {65001}}),
    [](const testing::TestParamInfo<GuardCase>& row) { return row.param.name; });

// A control event (Ctrl+C, close) puts the code page back while the guard
// still lives; the guard's own end then changes nothing more.
TEST_F(ConsoleGuard, CodePageGoesBackOnceWhenAControlEventComesFirst) {
  {
    const Utf8Console console(kFakeCalls);
    restoreConsoleCodePage();
    EXPECT_EQ(fake.codePage, 850u);
    restoreConsoleCodePage();
  }
  EXPECT_EQ(fake.sets, (std::vector<unsigned>{65001, 850}));
}

TEST_F(ConsoleGuard, NothingIsPutBackWithoutAGuard) {
  restoreConsoleCodePage();
  EXPECT_TRUE(fake.sets.empty());
}

// exit() skips the guard's destructor; its handler puts the code page back.
TEST_F(ConsoleGuard, ExitPutsTheCodePageBack) {
  fake.tellStderr = true;
  EXPECT_EXIT(
      {
        const Utf8Console console(kFakeCalls);
        std::exit(3);
      },
      testing::ExitedWithCode(3), "^set 65001\nset 850\n");
}

}  // namespace
