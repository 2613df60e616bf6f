/*
 * Turns present and following events into now and next programmes and spreads them over the
 * channel list by address. update() passes the stamps it holds to the taps, so that only guides
 * with a new stamp are copied. Both maps are rebuilt on each pass that finds a change, which drops
 * the entries of closed taps.
 */
#include "fast_zap/stream_guide.h"

#include <utility>

#include "fast_zap/stream_taps.h"

namespace ondrix {
namespace {

std::optional<GuideProgramme> programme(const std::optional<EpgEvent>& event) {
  if (!event || event->title.empty()) return std::nullopt;
  GuideProgramme shown;
  shown.start = event->start.value_or(0);
  // The end needs both values: a start of 1000 lasting 600 seconds stops at 1600.
  if (event->start && event->durationSeconds) shown.stop = *event->start + *event->durationSeconds;
  shown.title = event->title;
  shown.description = event->text;
  return shown;
}

}  // namespace

ChannelGuide guideOfService(const EpgService& service) {
  ChannelGuide guide;
  guide.next = programme(service.following);
  if (!service.present) return guide;
  // Every status but the two tested below counts as on now, undefined ones included.
  const auto running = static_cast<RunningStatus>(service.present->running);
  if (running == RunningStatus::NotRunning) {
    if (!guide.next) guide.next = programme(service.present);
  } else if (running != RunningStatus::OffAir) {
    guide.now = programme(service.present);
  }
  return guide;
}

void StreamGuideFeed::update(App& app, const StreamTaps& taps) {
  const std::uint64_t changes = taps.guideChanges();
  if (filled_ && changes == seen_ && app.channels.size() == channels_) return;
  // Read before the guides: a change while they are taken shows next frame.
  seen_ = changes;
  channels_ = app.channels.size();
  filled_ = true;
  std::map<std::string, std::uint64_t> stamps;
  std::map<std::string, ChannelGuide> byAddress;
  for (StreamTaps::TapGuide& tap : taps.guides(stamps_)) {
    stamps[tap.address] = tap.stamp;
    ChannelGuide guide;
    if (!tap.copied) {
      // The stamp is unchanged, so the last pass's guide still holds; moving it out is fine
      // because the old map is replaced below.
      guide = std::move(byAddress_[tap.address]);
    } else if (tap.service) {
      guide = guideOfService(*tap.service);
    }
    if (guide.now || guide.next) byAddress[tap.address] = std::move(guide);
  }
  stamps_ = std::move(stamps);
  byAddress_ = std::move(byAddress);
  std::vector<ChannelGuide>& shown = app.guides.streamGuide;
  shown.clear();
  // The list then stays empty instead of holding blank entries, so its size must be checked before
  // indexing.
  if (byAddress_.empty()) return;
  shown.resize(app.channels.size());
  for (std::size_t i = 0; i < app.channels.size(); ++i) {
    const auto found = byAddress_.find(app.channels[i].url);
    if (found != byAddress_.end()) shown[i] = found->second;
  }
}

}  // namespace ondrix
