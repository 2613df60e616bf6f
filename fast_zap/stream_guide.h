// The streams' own programme guide (--fast-zap with --tv-keys): what the
// taps read of each tapped stream's service information, put into
// app.guides.streamGuide by list index for every channel of that stream's
// address. The taps read on their thread; this takes what changed on the
// main thread, once a frame, at the cost of one atomic read while nothing
// did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "app/app.h"
#include "epg/si_reader.h"

namespace ondrix {

class StreamTaps;

// A service's present event as the programme now and its following one as
// the next, with their start and end (0 where the stream leaves them
// unknown) and their short event's title and text. A present event the
// stream marks "not running" or "off air" is no programme now; one "not
// running" is the next while no following event is known. An event
// without a title is left out.
ChannelGuide guideOfService(const EpgService& service);

class StreamGuideFeed {
 public:
  // Fills app.guides.streamGuide anew when a tap's guide changed, a tap
  // opened or closed (its channels' entries cleared), or the list changed
  // length; else does nothing.
  void update(App& app, const StreamTaps& taps);

 private:
  bool filled_ = false;
  std::uint64_t seen_ = 0;
  std::size_t channels_ = 0;
  std::map<std::string, std::uint64_t> stamps_;
  std::map<std::string, ChannelGuide> byAddress_;
};

}  // namespace ondrix
