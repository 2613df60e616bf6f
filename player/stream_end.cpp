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

// Why a load failed to open, from what mpv and FFmpeg said on the way.
std::string openingReason(std::string_view address, const std::vector<std::string>& log) {
  for (const std::string& line : log)
    if (const int status = httpStatusOf(line); status >= 400) return httpReason(status);
  if (mentions(log, "Connection refused")) return "refused";
  if (mentions(log, "timed out")) return "no answer";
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
