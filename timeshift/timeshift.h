// Pause, replay and back to live on the shown channel (--tv-keys). The shown
// core holds a window of its stream, kTimeshiftWindowBytes in all: ahead of
// the playing position as much as a paused or replayed picture needs (the
// stream keeps arriving behind it), behind it whatever the ahead side leaves,
// so the memory stays bounded however the window splits. The rules are pure
// functions over a Timeshift record; the calls at the end apply them to
// app.player and app.clock. Without the flag none of it runs.
#pragma once

#include <SDL3/SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string>

#include "player/cache_profiles.h"

struct App;

namespace ondrix {

// The window's size and its cache profile: player/cache_profiles.h.
inline constexpr double kJumpSeconds = 10.0;  // Left and Right
// A seek aims this far inside the held range: the core takes a seek only to a
// moment within [start, end] of a range, compared on its own clock, and a
// target at an end itself can land a rounding error outside (the seek is then
// dropped and the picture plays on where it was). Less than a frame.
inline constexpr double kSeekMarginSeconds = 0.01;
// A picture this close to the newest moment held plays live: the newest one
// a seek reaches is the start of the newest key frame's run, up to a GOP
// (1-2 s on television) behind the newest byte, and a stream that never
// paused plays about a second behind it anyway.
inline constexpr double kLiveToleranceSeconds = 2.0;
// How often the held stream is read while paused or behind live (never live).
inline constexpr double kTimeshiftPollSeconds = 0.25;
// Paused with this share of the window ahead, the window moves on under the
// picture by kSlideShare of what is held, so that the core keeps reading: a
// core whose ahead side is full stops, and the server then drops it.
inline constexpr double kSlideAt = 0.9;
// Paused, the loop waits for input up to this long between frames: the core
// sends no new picture, and where vertical sync does not pace the loop it
// would redraw the held one as fast as the GPU goes.
inline constexpr int kPausedFrameMilliseconds = 33;
inline constexpr double kSlideShare = 0.25;

}  // namespace ondrix

// The shown channel's place in time, kept by the timeshift extension
// (timeshift/timeshift_extension.h).
struct Timeshift {
  bool paused = false;
  bool behind = false;         // playing, behind the live edge
  double behindSeconds = 0.0;  // how far the picture is behind the newest moment held, at the last reading
  bool slid = false;           // paused past the window: it moved on under the picture
  bool streamEnded = false;    // paused, the server's stream ended (or was cut)
  double lastPoll = 0.0;
  // The window's size; tests make it small to outlast it in seconds.
  std::int64_t windowBytes = ondrix::kTimeshiftWindowBytes;
};

enum class TimeshiftKey { None, PlayPause, Play, Pause, Back, Forward, Live, StartOver };
enum class TimeshiftMode { Live, Paused, Behind };
enum class TimeshiftAction { None, Pause, Resume, Back, Forward, GoLive, StartOver };
enum class ResumeFrom { PausedMoment, OldestHeld, Live };
enum class JumpEdge { Inside, Oldest, Newest };

struct Jump {
  double target = 0.0;
  JumpEdge edge = JumpEdge::Inside;
};

// P and the media play/pause keys, Left/Right and the media rewind/fast
// forward keys, End, Home; None for every other key.
TimeshiftKey timeshiftKeyOf(SDL_Keycode key);
TimeshiftMode timeshiftMode(const Timeshift& state);
// What a key does in a mode; None where it has nothing to do (Play while
// playing, Right or End at the live edge).
TimeshiftAction timeshiftAction(TimeshiftKey key, TimeshiftMode mode);
// A jump of `seconds` from `position` within the held range [start, end]:
// past either end it stops there. Forward from a position already past `end`
// (the newest run is still arriving) stays where it is, at the live edge.
Jump jumpWithin(double position, double seconds, double start, double end);
// Where the programme that started at UTC `programmeStart` began in the
// stream, with `newest` the newest moment held and `utcNow` the time now: the
// newest moment is live, so the start lies as far behind it as the clock
// says. Nothing when the guide gives no start, or one not yet come.
std::optional<double> programmeStartIn(double newest, std::int64_t utcNow, std::int64_t programmeStart);
// Where a seek to `target` aims within the held range [start, end]:
// kSeekMarginSeconds inside either end, the middle of a shorter range.
double seekableTarget(double target, double start, double end);
// How far behind live a picture is, with a real minus sign: "−1:42", "−0:05",
// "−1:02:03"; whole seconds, nearest.
std::string behindLiveText(double seconds);
// The badge: "PAUSED  −1:42" paused, "BEHIND LIVE  −1:42" behind live, empty live.
std::string timeshiftBadgeText(const Timeshift& state);
// Where a resume plays from: live again (a fresh load) when the stream ended
// meanwhile, the oldest moment held when the pause outlasted the window, else
// the paused moment.
ResumeFrom resumeFrom(const Timeshift& state);
// The held stream is to be read at `now`: paused or behind live, and
// kTimeshiftPollSeconds since the last reading.
bool timeshiftPollDue(const Timeshift& state, double now);
// Paused with `aheadBytes` held ahead: the window must move on.
bool slideDue(std::int64_t aheadBytes, std::int64_t windowBytes);
// Where the paused position moves to then, with `end` the newest seekable moment.
double slideTarget(double position, double end);

// Acts on a key of timeshiftKeyOf (none of the others come here).
void handleTimeshiftKey(App& app, Timeshift& state, SDL_Keycode key);
// Once a frame: while paused or behind live, every kTimeshiftPollSeconds,
// reads what the core holds: how far behind live, whether the window must move
// on, whether the stream ended. Live, it reads nothing.
void followTimeshift(App& app, Timeshift& state, double now);
// Once a frame, before the events: paused, waits for the next event up to
// kPausedFrameMilliseconds (a key is handled as soon as it comes).
void paceWhilePaused(const Timeshift& state);
// Before another stream is shown (a switch): the shown core plays again, at
// the live edge, so that it can go on as a standby.
void leaveTimeshift(App& app, Timeshift& state);
// A core that is about to show a stream (a load, a take-over): playing, live,
// with the timeshift window.
void startLive(App& app, Timeshift& state);
