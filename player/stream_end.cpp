#include "player/stream_end.h"

#include <mpv/client.h>

#include <cctype>
#include <cstdlib>

namespace ondrix {

namespace {

bool blank(std::string_view text) {
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// mpv opens anything without a scheme as a local file: for a channel's
// address that is a mistake, not a missing file.
bool hasScheme(std::string_view address) {
  const std::size_t colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// FFmpeg's "http: HTTP error 404 Not Found"; 0 when the line is another.
int httpStatusOf(std::string_view line) {
  constexpr std::string_view kMarker = "HTTP error ";
  const std::size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return 0;
  return std::atoi(std::string(line.substr(at + kMarker.size(), 3)).c_str());
}

std::string httpReason(int status) {
  if (status == 404 || status == 410) return "not found";
  if (status == 401 || status == 403) return "not allowed";
  if (status >= 500) return "server error";
  return "HTTP error " + std::to_string(status);
}

bool mentions(const std::vector<std::string>& log, std::string_view text) {
  for (const std::string& line : log)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// "HOST:PORT" of an http or https address, the port as FFmpeg names it in
// its connection messages; empty for anything else.
std::string hostAndPort(std::string_view address) {
  const bool tls = address.starts_with("https://");
  if (!tls && !address.starts_with("http://")) return "";
  std::string_view rest = address.substr(tls ? 8 : 7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  const std::size_t bracket = rest.rfind(']');
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
    return std::string(rest);
  return std::string(rest) + (tls ? ":443" : ":80");
}

// A connection failure of this address: FFmpeg's messages go to one core of
// the process whichever core's stream they are about, so one naming another
// address says nothing about this one.
bool connectionFailed(std::string_view address, const std::vector<std::string>& log, std::string_view why) {
  const std::string target = hostAndPort(address);
  for (const std::string& line : log) {
    if (line.find(why) == std::string::npos) continue;
    if (target.empty() || line.find("tcp://" + target + " ") != std::string::npos) return true;
  }
  return false;
}

// Why a load failed to open, from what mpv and FFmpeg said on the way.
std::string openingReason(std::string_view address, const std::vector<std::string>& log) {
  for (const std::string& line : log)
    if (const int status = httpStatusOf(line); status >= 400) return httpReason(status);
  if (connectionFailed(address, log, "Connection refused")) return "refused";
  if (connectionFailed(address, log, "timed out")) return "no answer";
  if (mentions(log, "Failed to resolve hostname")) return "unknown host";
  if (!hasScheme(address) || mentions(log, "No protocol handler")) return "bad address";
  return "cannot be opened";
}

}  // namespace

std::string streamEndReason(std::string_view address, const StreamEnd& end, bool played) {
  if (blank(address)) return "no address";
  if (played || !end.error) return "the stream stopped";
  if (end.errorCode == MPV_ERROR_UNKNOWN_FORMAT) return "not a stream we can play";
  if (end.errorCode == MPV_ERROR_LOADING_FAILED) return openingReason(address, end.log);
  return "cannot be opened";
}

}  // namespace ondrix
