// The rules of the "No signal" card and the "Tuning" mark (tv_keys/signal.h)
// as rows of what the shown player reports, on the program's clock.
#include <gtest/gtest.h>

#include <mpv/client.h>

#include <string>

#include "tv_keys/signal.h"

namespace {

using ondrix::SignalMark;
using ondrix::SignalWatch;
using ondrix::StreamEnd;

const std::string kA = "http://127.0.0.1:8090/media/a.ts";
const std::string kB = "http://127.0.0.1:8090/media/b.ts";
const StreamEnd kPlaying{};
// The log line is what gives the words "not found": the test without an address uses the same
// error code with an empty log.
const StreamEnd kNotFound{true, true, MPV_ERROR_LOADING_FAILED, {"ffmpeg: http: HTTP error 404 Not Found"}};
const StreamEnd kStopped{true, false, 0, {}};

TEST(Signal, EachStateShowsItsMark) {
  struct Step {
    const char* what;
    bool channelShown;
    const std::string& address;
    StreamEnd end;
    bool loading;
    bool played;
    double now;
    SignalMark mark;
    const char* reason;  // the card's, when it shows
  } steps[] = {
      // A's load began at 10.0 (joinSince below).
      {"joining for 0.3 s", true, kA, kPlaying, true, false, 10.3, SignalMark::None, ""},
      {"joining for exactly 0.5 s", true, kA, kPlaying, true, false, 10.5, SignalMark::None, ""},
      {"joining for 0.6 s", true, kA, kPlaying, true, false, 10.6, SignalMark::Tuning, ""},
      {"A is not found", true, kA, kNotFound, false, false, 10.7, SignalMark::NoSignal, "not found"},
      {"its restart, loading again", true, kA, kPlaying, true, false, 14.0, SignalMark::NoSignal, "not found"},
      {"a picture comes", true, kA, kPlaying, true, true, 14.5, SignalMark::None, ""},
      {"the stream stops", true, kA, kStopped, false, true, 20.0, SignalMark::NoSignal, "the stream stopped"},
      {"another channel, joining", true, kB, kPlaying, true, false, 20.2, SignalMark::Tuning, ""},
      {"B plays", true, kB, kPlaying, true, true, 21.0, SignalMark::None, ""},
      {"B not found", true, kB, kNotFound, false, false, 22.0, SignalMark::NoSignal, "not found"},
      {"no channel shown", false, kB, kNotFound, false, false, 23.0, SignalMark::None, ""},
  };
  SignalWatch watch;
  // Joining counts from here: 10.5 is exactly half a second later and still shows nothing, 10.6 is
  // past it and shows the mark.
  watch.joinSince = 10.0;
  for (const Step& step : steps) {
    // signalMark is not given the stream's end, so followSignal has to note it in the watch first.
    ondrix::followSignal(watch, step.channelShown, step.address, step.end, step.played);
    EXPECT_EQ(ondrix::signalMark(watch, step.channelShown, step.address, step.loading, step.played, step.now),
              step.mark)
        << step.what;
    // The empty reason in the other rows is not compared, so text left in the watch would not fail
    // them.
    if (step.mark == SignalMark::NoSignal) {
      EXPECT_EQ(watch.reason, step.reason) << step.what;
    }
  }
}

// A channel without an address is lost like any other.
TEST(Signal, AChannelWithoutAnAddressShowsTheCard) {
  SignalWatch watch;
  // The same error code as kNotFound but no log, so the words have to come from the empty address.
  ondrix::followSignal(watch, true, "", StreamEnd{true, true, MPV_ERROR_LOADING_FAILED, {}}, false);
  EXPECT_EQ(ondrix::signalMark(watch, true, "", false, false, 1.0), SignalMark::NoSignal);
  EXPECT_EQ(watch.reason, "no address");
}

}  // namespace
