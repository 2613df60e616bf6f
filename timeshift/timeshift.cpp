/*
 * Turns remote and keyboard presses into pauses, seeks and reloads of the shown stream. A press is
 * mapped to a key, combined with the mode derived from the Timeshift record, and the resulting
 * action drives the player and updates that record. Between presses, followTimeshift reads the
 * player at intervals and corrects the record, moving the paused position on when the window
 * fills. The handlers set fields at once for the badge and leave the next reading to confirm them.
 * Pause is released by consulting the record, so it must be released before the record is reset.
 */
#include "timeshift/timeshift.h"

#include <SDL3/SDL_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/app.h"

namespace {

constexpr double kTimeshiftToastSeconds = 2.5;
constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212 MINUS SIGN

// The record back to live, keeping the window's size.
void resetState(Timeshift& state) {
  const std::int64_t window = state.windowBytes;
  state = Timeshift{};
  state.windowBytes = window;
}

// Seeks within what the core holds, never onto an end.
void seekWithin(App& app, double target, const ondrix::HeldStream& held) {
  app.player.seekTo(seekableTarget(target, held.start, held.end));
}

bool showing(App& app) { return app.player.playing.load() && app.player.fileLoaded.load(); }

// slid and streamEnded describe a single pause, so both start cleared. behindSeconds keeps its old
// value until the next reading, which the infinite age of lastPoll makes due at once.
void pause(App& app, Timeshift& state) {
  app.player.setPause(true);
  state.paused = true;
  state.behind = false;
  state.slid = false;
  state.streamEnded = false;
  // Read at once, so the badge shows how far behind from the first frame on.
  state.lastPoll = -std::numeric_limits<double>::infinity();
}

// The stream is gone: a fresh load of the channel, as the main loop restarts
// a stopped stream, which also gives the core the live state again.
void reloadLive(App& app, Timeshift& state, const char* why) {
  // The pause has to go before resetState clears the paused flag: startLive releases a pause only
  // when that flag is set.
  app.player.setPause(false);
  app.player.stop();
  resetState(state);
  // Any wait measured from minus infinity is already over.
  app.lastReconnect = -std::numeric_limits<double>::infinity();
  showToast(app, why, kTimeshiftToastSeconds);
}

void resume(App& app, Timeshift& state) {
  switch (resumeFrom(state)) {
    case ResumeFrom::Live:
      reloadLive(app, state, "The stream was cut off while paused: back to live");
      return;
    case ResumeFrom::OldestHeld: {
      const ondrix::HeldStream held = app.player.heldStream(app.player.timePosition());
      // seekWithin moves the target just inside the range, so playback starts at held.start plus
      // the margin. When nothing is known to be held there is no seek, and playback continues from
      // the paused position.
      if (held.known) seekWithin(app, held.start, held);
      showToast(app, "Paused longer than the window: playing from the oldest moment held", kTimeshiftToastSeconds);
      break;
    }
    case ResumeFrom::PausedMoment:
      break;
  }
  app.player.setPause(false);
  state.paused = false;
  state.slid = false;
  state.behind = true;  // the next reading tells whether it is still
  state.lastPoll = -std::numeric_limits<double>::infinity();
}

void jump(App& app, Timeshift& state, double seconds) {
  const double position = app.player.timePosition();
  const ondrix::HeldStream held = app.player.heldStream(position);
  if (!held.known) {
    showToast(app, "Nothing held to replay yet", kTimeshiftToastSeconds);
    return;
  }
  const Jump to = jumpWithin(position, seconds, held.start, held.end);
  // jumpWithin hands back the very same position when there is nowhere to go, so the exact
  // comparison holds. Seeking anyway would pull a picture at or past the end back to just before
  // it.
  if (to.target != position) seekWithin(app, to.target, held);
  if (to.edge == JumpEdge::Oldest) showToast(app, "Oldest moment held", kTimeshiftToastSeconds);
  if (to.edge == JumpEdge::Newest) showToast(app, "Live", kTimeshiftToastSeconds);
  // Worked out from the target instead of read back from the player. Stamping lastPoll keeps this
  // figure on the badge for one poll interval before a reading replaces it.
  state.behindSeconds = std::max(0.0, held.newest - to.target);
  state.lastPoll = app.clock();
  // A jump while paused moves the held picture but leaves the pause in place.
  if (!state.paused) state.behind = to.edge != JumpEdge::Newest;
}

// Home: back to where the programme on now began, while that is still held,
// and playing from there.
void startOver(App& app, Timeshift& state) {
  const ChannelGuide* guide = channelGuide(app, app.current);
  const std::int64_t utcNow = app.utcNow();
  const ondrix::HeldStream held = app.player.heldStream(app.player.timePosition());
  const std::optional<double> begun =
      guide && guide->now ? programmeStartIn(held.newest, utcNow, guide->now->start) : std::nullopt;
  if (!begun) {
    showToast(app, "No programme start known for this channel", kTimeshiftToastSeconds);
    return;
  }
  const double target = *begun;
  // The start was computed from held.newest before held.known was tested, so this check must stay
  // ahead of any use of the target.
  if (!held.known || target < held.start) {
    showToast(app, "The start of this programme is no longer held", kTimeshiftToastSeconds);
    return;
  }
  seekWithin(app, target, held);
  if (state.paused) app.player.setPause(false);
  state.paused = false;
  state.slid = false;
  state.behind = true;
  state.behindSeconds = std::max(0.0, held.newest - target);
  state.lastPoll = app.clock();
  showToast(app, "Start over", kTimeshiftToastSeconds);
}

void goLive(App& app, Timeshift& state) {
  // An ended stream has no live edge to seek to, so only a fresh load gets back to live.
  if (state.streamEnded) {
    reloadLive(app, state, "The stream was cut off while paused: back to live");
    return;
  }
  leaveTimeshift(app, state);
  showToast(app, "Live", kTimeshiftToastSeconds);
}

}  // namespace

TimeshiftKey timeshiftKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_P:
    case SDLK_MEDIA_PLAY_PAUSE:
      return TimeshiftKey::PlayPause;
    case SDLK_MEDIA_PLAY:
      return TimeshiftKey::Play;
    case SDLK_MEDIA_PAUSE:
      return TimeshiftKey::Pause;
    case SDLK_LEFT:
    case SDLK_MEDIA_REWIND:
      return TimeshiftKey::Back;
    case SDLK_RIGHT:
    case SDLK_MEDIA_FAST_FORWARD:
      return TimeshiftKey::Forward;
    case SDLK_END:
      return TimeshiftKey::Live;
    case SDLK_HOME:
      return TimeshiftKey::StartOver;
    default:
      return TimeshiftKey::None;
  }
}

TimeshiftMode timeshiftMode(const Timeshift& state) {
  if (state.paused) return TimeshiftMode::Paused;
  return state.behind ? TimeshiftMode::Behind : TimeshiftMode::Live;
}

TimeshiftAction timeshiftAction(TimeshiftKey key, TimeshiftMode mode) {
  const bool paused = mode == TimeshiftMode::Paused;
  switch (key) {
    case TimeshiftKey::PlayPause:
      return paused ? TimeshiftAction::Resume : TimeshiftAction::Pause;
    case TimeshiftKey::Play:
      return paused ? TimeshiftAction::Resume : TimeshiftAction::None;
    case TimeshiftKey::Pause:
      return paused ? TimeshiftAction::None : TimeshiftAction::Pause;
    case TimeshiftKey::Back:
      return TimeshiftAction::Back;
    case TimeshiftKey::Forward:
      return mode == TimeshiftMode::Live ? TimeshiftAction::None : TimeshiftAction::Forward;
    case TimeshiftKey::Live:
      return mode == TimeshiftMode::Live ? TimeshiftAction::None : TimeshiftAction::GoLive;
    case TimeshiftKey::StartOver:
      return TimeshiftAction::StartOver;
    case TimeshiftKey::None:
      break;
  }
  return TimeshiftAction::None;
}

Jump jumpWithin(double position, double seconds, double start, double end) {
  const double target = position + seconds;
  // Must come before the next test, which would send a position of 161 in a range ending at 160
  // back to 160. In the range 100 to 160, 155 plus 10 stops at 160 (Newest), 105 minus 10 at 100
  // (Oldest), and 130 plus 10 gives 140 (Inside).
  if (seconds > 0 && position >= end) return {position, JumpEdge::Newest};
  if (target >= end) return {end, JumpEdge::Newest};
  if (target <= start) return {start, JumpEdge::Oldest};
  return {target, JumpEdge::Inside};
}

std::optional<double> programmeStartIn(double newest, std::int64_t utcNow, std::int64_t programmeStart) {
  if (programmeStart <= 0 || programmeStart > utcNow) return std::nullopt;
  // With the newest moment at 5000 and a start 600 seconds ago, this gives 4400. The result may
  // lie before the oldest moment held, or be negative; startOver checks that.
  return newest - static_cast<double>(utcNow - programmeStart);
}

double seekableTarget(double target, double start, double end) {
  const double low = start + ondrix::kSeekMarginSeconds;
  const double high = end - ondrix::kSeekMarginSeconds;
  // std::clamp is undefined when low exceeds high, so short ranges leave here. For 100 to 100.01,
  // low is 100.01 and high 100, and the middle, 100.005, is used.
  if (low > high) return (start + end) / 2;
  return std::clamp(target, low, high);
}

std::string behindLiveText(double seconds) {
  // Rounding comes before the choice of format, so 3599.6 becomes 3600 and prints as 1:00:00, not
  // 60:00.
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%s%ld:%02ld:%02ld", kMinus, total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%s%ld:%02ld", kMinus, total / 60, total % 60);
  return text;
}

std::string timeshiftBadgeText(const Timeshift& state) {
  switch (timeshiftMode(state)) {
    case TimeshiftMode::Paused:
      return "PAUSED  " + behindLiveText(state.behindSeconds);
    case TimeshiftMode::Behind:
      return "BEHIND LIVE  " + behindLiveText(state.behindSeconds);
    case TimeshiftMode::Live:
      break;
  }
  return {};
}

ResumeFrom resumeFrom(const Timeshift& state) {
  // Both flags can be set, when the window slid before the stream ended; the end wins.
  if (state.streamEnded) return ResumeFrom::Live;
  return state.slid ? ResumeFrom::OldestHeld : ResumeFrom::PausedMoment;
}

bool timeshiftPollDue(const Timeshift& state, double now) {
  return timeshiftMode(state) != TimeshiftMode::Live && now - state.lastPoll >= ondrix::kTimeshiftPollSeconds;
}

bool slideDue(std::int64_t aheadBytes, std::int64_t windowBytes) {
  return static_cast<double>(aheadBytes) >= ondrix::kSlideAt * static_cast<double>(windowBytes);
}

double slideTarget(double position, double end) {
  // With the position at 100 and the end at 180, the picture moves to 120. An end behind the
  // position leaves it where it is.
  return position + ondrix::kSlideShare * std::max(0.0, end - position);
}

void handleTimeshiftKey(App& app, Timeshift& state, SDL_Keycode key) {
  // Nothing to pause or replay before a stream shows.
  if (!showing(app)) return;
  const TimeshiftKey pressed = timeshiftKeyOf(key);
  switch (timeshiftAction(pressed, timeshiftMode(state))) {
    case TimeshiftAction::Pause:
      pause(app, state);
      break;
    case TimeshiftAction::Resume:
      resume(app, state);
      break;
    case TimeshiftAction::Back:
      jump(app, state, -ondrix::kJumpSeconds);
      break;
    case TimeshiftAction::Forward:
      jump(app, state, +ondrix::kJumpSeconds);
      break;
    case TimeshiftAction::GoLive:
      goLive(app, state);
      break;
    case TimeshiftAction::StartOver:
      startOver(app, state);
      break;
    case TimeshiftAction::None:
      // These two keys get a toast so the press is seen to register; Play while playing and Pause
      // while paused stay silent.
      if (pressed == TimeshiftKey::Forward || pressed == TimeshiftKey::Live)
        showToast(app, "Live", kTimeshiftToastSeconds);
      break;
  }
}

void followTimeshift(App& app, Timeshift& state, double now) {
  if (timeshiftMode(state) == TimeshiftMode::Live) return;
  // Tested before the poll interval, so a stop is noticed on the next call.
  if (!app.player.playing.load()) {
    // Ended or failed: the main loop's restart loads it afresh, live.
    if (state.paused) app.player.setPause(false);
    resetState(state);
    return;
  }
  if (!timeshiftPollDue(state, now)) return;
  // Stamped before the result is known, so an unknown answer also waits a full interval before the
  // next try.
  state.lastPoll = now;
  const double position = app.player.timePosition();
  const ondrix::HeldStream held = app.player.heldStream(position);
  if (!held.known) return;
  state.behindSeconds = std::max(0.0, held.newest - position);
  // Only a playing picture can return to live by being close to the edge; a paused one falls
  // further behind as the stream arrives.
  if (!state.paused) {
    if (state.behindSeconds <= ondrix::kLiveToleranceSeconds) state.behind = false;
    return;
  }
  if (held.ended) {
    state.streamEnded = true;
    return;
  }
  if (!slideDue(held.aheadBytes, state.windowBytes)) return;
  // Moving the position forward turns data ahead into data behind, which brings the ahead side
  // back under the threshold.
  seekWithin(app, slideTarget(position, held.end), held);
  state.slid = true;
}

void paceWhilePaused(const Timeshift& state) {
  // With a null event pointer SDL leaves the event in the queue, so the event loop still receives
  // it.
  if (state.paused) SDL_WaitEventTimeout(nullptr, ondrix::kPausedFrameMilliseconds);
}

void leaveTimeshift(App& app, Timeshift& state) {
  if (timeshiftMode(state) == TimeshiftMode::Live) return;
  const double position = app.player.timePosition();
  const ondrix::HeldStream held = app.player.heldStream(position);
  // The seek goes before the release of the pause, so playback does not restart from the old
  // moment. A position already at or past the end is left alone, since a seek would move it back.
  if (held.known && position < held.end) seekWithin(app, held.end, held);
  if (state.paused) app.player.setPause(false);
  resetState(state);
}

void startLive(App& app, Timeshift& state) {
  if (state.paused) app.player.setPause(false);
  resetState(state);
  // resetState carries windowBytes over, so the profile still matches the configured window.
  app.player.setCacheProfile(ondrix::timeshiftWindowCache(state.windowBytes));
}
