// One XMLTV source of --epg read whole: a file, 64 KiB at a time, or an
// http:// URL, downloaded through the project's own HTTP client and fed to
// the reader as it arrives (bounded in size and time). Meant for a thread of
// its own: `stop` ends a read between two pieces.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "epg/xmltv.h"

namespace ondrix {

// The bounds of one guide's download.
struct GuideDownloadLimits {
  std::size_t maxBytes = std::size_t{512} << 20;
  std::chrono::milliseconds total{std::chrono::minutes(10)};
  // As the channel server's requests: quitting mid-download waits at most this.
  std::chrono::milliseconds silence{std::chrono::seconds(5)};
};

// True for a source read over HTTP ("http://..."); anything else is a path.
bool isGuideUrl(std::string_view source);

// The guide at `source`, plain or gzip. What was read before an error is
// kept; the report's error then says what went wrong.
XmltvResult readGuideSource(const std::string& source, const XmltvOptions& options, const std::atomic<bool>& stop,
                            const GuideDownloadLimits& limits = {});

}  // namespace ondrix
