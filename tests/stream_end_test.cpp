// The reason a viewer is told for a load that ended, from what libmpv and
// FFmpeg reported: one row per kind of failure, as the lines arrive.
#include <gtest/gtest.h>

#include <mpv/client.h>

#include <string>
#include <vector>

#include "player/stream_end.h"

namespace {

using ondrix::StreamEnd;
using ondrix::streamEndReason;

// Sets both flags, as a load that failed has them; the row for a stream that merely stops is
// written out because its second flag is off. The log is empty by default, for rows where the
// code, the address or played decides.
StreamEnd failed(int code, std::vector<std::string> log = {}) {
  return StreamEnd{true, true, code, std::move(log)};
}

TEST(StreamEndReason, EachKindOfEndHasItsWords) {
  const std::string http = "http://127.0.0.1:8090/media/a.ts";
  struct Row {
    const char* what;
    std::string address;
    StreamEnd end;
    // Outranks the error: MPV_ERROR_LOADING_FAILED with an empty log reads "the stream stopped"
    // when this is true and "cannot be opened" when it is false.
    bool played;
    // Statuses 404 and 410 share their words, while 400 has none of its own and shows its number.
    // A failure that neither log, code nor address explains falls back to "cannot be opened".
    const char* reason;
  } rows[] = {
      {"404", http, failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: http: HTTP error 404 Not Found",
                                                      "stream: Failed to open " + http + "."}), false, "not found"},
      {"410", http, failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: http: HTTP error 410 Gone"}), false, "not found"},
      {"403", http, failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: http: HTTP error 403 Forbidden"}), false,
       "not allowed"},
      {"503", http, failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: http: HTTP error 503 Unavailable"}), false,
       "server error"},
      {"another status", http, failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: http: HTTP error 400 Bad Request"}),
       false, "HTTP error 400"},
      {"a dead port", "http://127.0.0.1:1/a.ts",
       failed(MPV_ERROR_LOADING_FAILED,
              {"ffmpeg: tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused"}), false, "refused"},
      {"no answer", http,
       failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: tcp: Connection to tcp://127.0.0.1:8090 failed: Connection timed out"}),
       false, "no answer"},
      {"the default port", "http://example.invalid/live",
       failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: tcp: Connection to tcp://example.invalid:80 failed: Connection refused"}),
       false, "refused"},
      {"another core's refusal", http,
       failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused"}),
       false, "cannot be opened"},
      {"an unknown host", "http://no.such.host.invalid/a.ts",
       failed(MPV_ERROR_LOADING_FAILED, {"ffmpeg: tcp: Failed to resolve hostname no.such.host.invalid: x"}), false,
       "unknown host"},
      {"garbage, taken for a file", "::garbage::",
       failed(MPV_ERROR_LOADING_FAILED, {"file: Cannot open file '::garbage::': No such file or directory"}), false,
       "bad address"},
      {"an unknown scheme", "htp://x/y",
       failed(MPV_ERROR_LOADING_FAILED, {"stream: No protocol handler found to open URL htp://x/y"}), false,
       "bad address"},
      {"an empty address", "", failed(MPV_ERROR_LOADING_FAILED), false, "no address"},
      {"blanks only", "  ", failed(MPV_ERROR_LOADING_FAILED), false, "no address"},
      {"not media", http, failed(MPV_ERROR_UNKNOWN_FORMAT), false, "not a stream we can play"},
      {"a stream that stops", http, StreamEnd{true, false, 0, {}}, true, "the stream stopped"},
      {"an error after playing", http, failed(MPV_ERROR_LOADING_FAILED), true, "the stream stopped"},
      {"a failure nothing explains", http, failed(MPV_ERROR_LOADING_FAILED), false, "cannot be opened"},
      {"another error", http, failed(MPV_ERROR_NOTHING_TO_PLAY), false, "cannot be opened"},
  };
  // Nothing is carried from one row to the next, so their order is free.
  for (const Row& row : rows) EXPECT_EQ(streamEndReason(row.address, row.end, row.played), row.reason) << row.what;
}

}  // namespace
