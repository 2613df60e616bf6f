// A stream's present and following events as the overlay's now and next:
// their times, and what the running status and unknown fields make of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "epg/si_reader.h"
#include "fast_zap/stream_guide.h"
#include "support/case_name.h"

namespace {

using ondrix::EpgEvent;
using ondrix::EpgService;
using ondrix::RunningStatus;

// The base time of the table: rows give later times as offsets from it, so kNine + 3600 is 10:00.
constexpr std::int64_t kNine = 1'799'053'200;  // 2027-01-04 09:00:00 UTC

// Unless told otherwise an event runs from 09:00 to 10:00. Passing std::nullopt makes the start or
// the duration unknown, which differs from zero. The text is built from the title so that
// expectShown can work out the description from the title alone.
EpgEvent event(const char* title, RunningStatus running, std::optional<std::int64_t> start = kNine,
               std::optional<std::int32_t> duration = 3600) {
  EpgEvent e;
  e.title = title;
  e.text = std::string(title) + " text";
  // The event holds the status as a plain number, so a row can also pass a bare value such as 6
  // through the cast.
  e.running = static_cast<std::uint8_t>(running);
  e.start = start;
  e.durationSeconds = duration;
  return e;
}

// A time of 0 means unknown, as in the row without a start, where the stop is 0 too although the
// duration is known. With a null title the times are not compared.
struct Shown {
  const char* title;  // null: none
  std::int64_t start = 0;
  std::int64_t stop = 0;
};

struct Case {
  const char* name;
  std::optional<EpgEvent> present;
  std::optional<EpgEvent> following;
  Shown now;
  Shown next;
};

class GuideOfService : public testing::TestWithParam<Case> {};

// The ASSERT below returns from this helper only, so a wrong now does not keep the test from
// checking next.
void expectShown(const std::optional<GuideProgramme>& programme, const Shown& shown, const char* which) {
  if (!shown.title) {
    // The title is read only when the check fails, which is when there is a programme to read it
    // from.
    EXPECT_FALSE(programme) << which << ": " << programme->title;
    return;
  }
  // Stops here on an empty optional, since the lines below dereference it.
  ASSERT_TRUE(programme) << which;
  EXPECT_EQ(programme->title, shown.title) << which;
  EXPECT_EQ(programme->description, std::string(shown.title) + " text") << which;
  EXPECT_EQ(programme->start, shown.start) << which;
  EXPECT_EQ(programme->stop, shown.stop) << which;
}

// Both results are checked in every row, so an event that lands in the wrong place, or in both,
// fails.
TEST_P(GuideOfService, PresentIsNowAndFollowingIsNext) {
  const Case& c = GetParam();
  EpgService service;
  service.name = "Red";
  service.present = c.present;
  service.following = c.following;
  const ChannelGuide guide = ondrix::guideOfService(service);
  expectShown(guide.now, c.now, "now");
  expectShown(guide.next, c.next, "next");
}

const RunningStatus kRunning = RunningStatus::Running;
const RunningStatus kNotRunning = RunningStatus::NotRunning;

// Film starting at kNine + 3600 for 5400 s must stop at kNine + 9000, 11:30. A present event that
// is not running moves to next only when there is no following one; an off-air event appears in
// neither place.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuideOfService,
    testing::Values(
        Case{"running then not yet running", event("News", kRunning),
             event("Film", kNotRunning, kNine + 3600, 5400), {"News", kNine, kNine + 3600},
             {"Film", kNine + 3600, kNine + 9000}},
        Case{"undefined status is shown", event("News", RunningStatus::Undefined), std::nullopt,
             {"News", kNine, kNine + 3600}, {nullptr}},
        Case{"pausing is still on", event("News", RunningStatus::Pausing), std::nullopt,
             {"News", kNine, kNine + 3600}, {nullptr}},
        Case{"present not running is no programme now", event("News", kNotRunning),
             event("Film", kNotRunning, kNine + 3600, 5400), {nullptr}, {"Film", kNine + 3600, kNine + 9000}},
        Case{"present not running without a following is next", event("News", kNotRunning), std::nullopt,
             {nullptr}, {"News", kNine, kNine + 3600}},
        Case{"off air shows no now", event("News", RunningStatus::OffAir), std::nullopt, {nullptr}, {nullptr}},
        Case{"unknown start: no times", event("News", kRunning, std::nullopt, 3600), std::nullopt,
             {"News", 0, 0}, {nullptr}},
        Case{"unknown duration: no end", event("News", kRunning, kNine, std::nullopt), std::nullopt,
             {"News", kNine, 0}, {nullptr}},
        Case{"an event without a title is left out", event("", kRunning), event("Film", kNotRunning),
             {nullptr}, {"Film", kNine, kNine + 3600}},
        Case{"reserved status as undefined", event("News", static_cast<RunningStatus>(6)), std::nullopt,
             {"News", kNine, kNine + 3600}, {nullptr}},
        Case{"nothing known", std::nullopt, std::nullopt, {nullptr}, {nullptr}}),
    [](const testing::TestParamInfo<Case>& row) { return testsupport::caseNameOf(row.param.name); });

}  // namespace
