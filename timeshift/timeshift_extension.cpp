#include "timeshift/timeshift_extension.h"

#include "timeshift/timeshift_badge.h"

#include <optional>
#include <utility>

namespace {

constexpr ondrix::CoreOption kTimeshiftCoreOptions[] = {ondrix::kLiveEdgeDecoding};
constexpr const char* kStartOverHint = "Home start over";

}  // namespace

std::span<const ondrix::CoreOption> TimeshiftExtension::coreOptions() const { return kTimeshiftCoreOptions; }

void TimeshiftExtension::beforeEvents(Host&) { paceWhilePaused(state); }

SDL_Keycode TimeshiftExtension::key(Host& host, SDL_Keycode key) {
  if (timeshiftKeyOf(key) == TimeshiftKey::None) return key;
  handleTimeshiftKey(host.app, state, key);
  return SDLK_UNKNOWN;
}

void TimeshiftExtension::frame(Host& host, double now) { followTimeshift(host.app, state, now); }

void TimeshiftExtension::overlay(Host& host, OverlayPlace& place) {
  if (std::optional<TopBadge> badge = timeshiftBadge(state)) place.topBadges.push_back(std::move(*badge));
  // The streams' own guide has no hints line of its own (--epg's names Home).
  if (!place.moreHints && host.app.options.epg.empty()) {
    const ChannelGuide* guide = channelGuide(host.app, host.app.current);
    if (guide && guide->now && guide->now->start > 0) place.moreHints = kStartOverHint;
  }
}

// The channel left starts live next time, and may go on as a standby.
void TimeshiftExtension::streamLeaving(App& app) { leaveTimeshift(app, state); }

void TimeshiftExtension::streamComing(App& app) { startLive(app, state); }
