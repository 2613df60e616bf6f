// Standby cores for fast zapping: each plays one channel's stream, muted and
// unseen, so that a switch to that channel shows a picture at once instead of
// waiting for a new connection and the stream's next key frame.
// Contract: main thread only, with the window's GL context current for every
// call (cores make, draw and free render contexts). At most kMaxStandbys
// cores exist; a standby never makes a sound (muted, and its audio is never
// unmuted until a take-over makes it the shown player). shutdown() or the
// destructor frees every core, so it must run before the GL context goes.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/core_options.h"
#include "player/player.h"
#include "player/stream_source.h"

namespace ondrix {

// A surfer's next two presses and the way back, plus one channel the viewer
// is heading for (a number being typed, the list's cursor) or the last
// channel after a jump: what a full pool holds. Each standby costs a core
// decoding its stream (40 to 60 MiB resident, a few hundredths of a CPU
// second per second), so the pool stays this small.
inline constexpr int kMaxStandbys = 4;
// A standby whose playing position has not moved for this long (a stalled
// link, a stream waiting for data) is not taken over: the switch loads afresh.
inline constexpr double kStandbyStallSeconds = 1.0;
// A standby that has drawn nothing this long after its load is not waited for:
// a live join shows its first picture at the stream's next key frame, about a
// GOP (1-2 s on television) after the stream starts arriving.
inline constexpr double kStandbyOpeningSeconds = 5.0;
// What the pool knows of one standby's stream; pure input of standbyReady.
struct StandbyProgress {
  bool playing = false;          // loaded, not ended
  bool restarted = false;        // the core reported its first frame or sound
  bool waitingForCache = false;  // paused until more of the stream arrives
  bool pictureDrawn = false;     // a video frame was drawn, or the stream has no video
  double lastAdvance = -1.0;     // clock time the playing position last moved; < 0: never
  double loadedAt = 0.0;         // clock time of the load
};

// A standby whose stream fails or stops is opened again after
// kRetryFirstSeconds, then each time after twice as long, up to
// kRetryLongestSeconds; a picture or sound starts it afresh. A failing
// address is never loaded more than kRetryBudget times in any
// kRetryBudgetSeconds: the doubling alone would load it 14 times in its
// first ten minutes.
inline constexpr double kRetryFirstSeconds = 3.0;
inline constexpr double kRetryLongestSeconds = 60.0;
inline constexpr std::size_t kRetryBudget = 10;
inline constexpr double kRetryBudgetSeconds = 600.0;

// The failures of one standby address since it last showed anything.
struct RetryBackoff {
  int failures = 0;            // loads that ended with nothing to show, in a row
  double failedAt = 0.0;       // clock time of the last of them
  std::deque<double> attempts;  // clock times of the newest loads since the first failure
};

// How long after its `failures`-th failure in a row an address is loaded
// again: 3, 6, 12, 24, 48, then 60 s.
double retryDelay(int failures);
// The earliest clock time of the next load; any time when nothing failed.
double nextRetryAt(const RetryBackoff& backoff);
// A load that was made at `loadedAt` ended with nothing shown at `now`.
void noteFailure(RetryBackoff& backoff, double loadedAt, double now);
// A load again at `now`, after a failure.
void noteRetry(RetryBackoff& backoff, double now);

// A stream's playing position from one reading to the next. Any change is
// movement, backwards too: a stream's time stamps jump back where a live
// channel loops or splices, and a standby that plays on is not stalled.
class PositionWatch {
 public:
  PositionWatch() = default;
  explicit PositionWatch(double position) : last_(position) {}
  // True when `position` differs from the previous reading (none at first).
  bool moved(double position) {
    const bool changed = last_ && *last_ != position;
    last_ = position;
    return changed;
  }

 private:
  std::optional<double> last_;
};

// A standby is ready: it plays, has something to show, and its position moved
// within kStandbyStallSeconds of now.
bool standbyReady(const StandbyProgress& progress, double now);

// A standby is worth taking over: ready, or still opening (playing, its
// position not yet seen to move, loaded at most kStandbyOpeningSeconds ago).
// An opening standby joined its stream earlier than a load made now would, so
// it reaches the stream's next key frame no later; a stalled one is neither.
bool standbyWorthTakingOver(const StandbyProgress& progress, double now);

// Which address each standby slot should hold next: a slot keeps an address
// still wanted, the other wanted addresses go to the remaining slots in order
// (new slots appended, up to kMaxStandbys), and slots left over get "" (stop).
// `wanted` holds no empty or repeated address.
std::vector<std::string> planStandbys(const std::vector<std::string>& held, const std::vector<std::string>& wanted);

class StandbyPool {
 public:
  StandbyPool();
  ~StandbyPool();
  StandbyPool(const StandbyPool&) = delete;
  StandbyPool& operator=(const StandbyPool&) = delete;

  // Makes the standbys play exactly these addresses (the first kMaxStandbys);
  // cheap when nothing changed, so it may run every frame. While suspended it
  // only remembers them.
  void follow(const std::vector<std::string>& addresses, double now);
  // Every frame: the standbys' events, their progress, and a new load for a
  // stream that ended, once its backoff allows (retryDelay).
  void tick(double now);
  // Every frame, before the shown video is drawn over the same pixels: draws
  // each standby's newest frame into a tiny corner, which keeps it live.
  void drawHidden();

  // When a standby worth taking over holds `address`: exchanges its core with
  // `shown`'s (the stream goes on, now shown, with the cache profile of
  // `shown`'s role and still muted: the viewer's sound is the caller's to apply), and the
  // core that was shown becomes the standby for `shownAddress`, muted. False,
  // and nothing changed, otherwise.
  bool takeOver(Player& shown, const std::string& address, const std::string& shownAddress, double now);

  // From now on the standby holding `address` draws its frames into
  // `framebuffer` (width x height: a texture that a preview shows) instead of
  // the hidden corner, keeping it live the same way; "" ends the preview.
  void setPreview(const std::string& address, unsigned framebuffer, int width, int height);
  // The previewed standby has drawn a frame since setPreview named it, so
  // the framebuffer shows its stream and nothing older.
  bool previewDrawn() const { return preview_.drawn; }

  // Before a fresh load on `shown` that switches away from `shownAddress`:
  // the shown core's stream goes on as the standby of that channel (the last
  // channel, which Backspace returns to), and `shown` gets a spare standby
  // core for the load (one holding nothing, else the one least wanted),
  // still muted at its own volume like a take-over's. False, and nothing
  // changed, when the shown stream is not playing or no core is spare.
  bool keepShownStream(Player& shown, const std::string& shownAddress, double now);

  // Stops every standby's stream (true) or opens the remembered ones again:
  // nothing is fetched or decoded for a window nobody looks at.
  void setSuspended(bool suspended, double now);
  // Every frame before follow, until the sound output is known: reads it
  // from the first core (the shown one or a standby) that has opened one, and
  // from then on every standby load opens only that output. Until then the
  // standbys open their streams one at a time. Without a sound server or
  // card mpv tries its wrapper outputs (JACK, SDL) before the null one, and
  // neither libjack 0.126 nor SDL2 can open or close its sound from two
  // threads at once: cores that tried them together crashed or hung.
  void learnSoundOutput(const Player& shown, double now);
  // The shown core opens its stream and may still try the sound outputs,
  // none known yet: the standbys wait for it.
  bool waitingForShownSound() const { return soundOutput_.empty() && shownProbing_; }
  // Frees every core; safe to call more than once.
  void shutdown();
  // The addresses the standbys play on connections of their own (not from
  // the source), in slot order.
  std::vector<std::string> ownConnections() const;
  // From now on every standby core can play from `source`, and each load
  // plays from it where it holds the stream (null: every load opens its
  // address). The source must outlive the cores.
  void setSource(StreamSource* source);

 private:
  // Tests and benchmarks look at the standbys through it (tests/support).
  friend class StandbyPoolTestPeer;

  struct Standby {
    Player player;
    std::string address;  // empty: stopped
    StandbyProgress progress;
    PositionWatch position;
    double lastAudioCheck = -1.0;
    bool loaded = false;  // handed to its core since restart (a failing address may have to wait)
    bool ended = false;   // that load ended with nothing shown, and the failure is counted

    // Starts the bookkeeping of a stream on `streamAddress`, loaded at `now`.
    void restart(const std::string& streamAddress, double now) {
      address = streamAddress;
      progress = StandbyProgress{};
      progress.loadedAt = now;
      position = PositionWatch();
      lastAudioCheck = -1.0;
      loaded = false;
      ended = false;
    }
  };
  Standby* find(const std::string& address);
  // The standby core that a fresh load of the shown player may have.
  Standby* spare();
  // After the exchange of `standby`'s core with the shown one: the core that
  // was shown plays on as the standby of `shownAddress`.
  void keepAsStandby(Standby& standby, const std::string& shownAddress, double now);
  // Loads `address` on the standby's core, or, while that address waits for
  // its next retry, stops the core and leaves the load to tick.
  void load(Standby& standby, const std::string& address, double now);
  // A stream is opening on a core that may still try every sound output
  // (the shown one, or a standby other than `except`): no other core may
  // start trying them now.
  bool probingSound(const Standby* except) const;
  // Counts the end of a standby's load that showed nothing, or forgets the
  // failures of one that shows.
  void noteOutcome(Standby& standby, double now);

  struct Preview {
    std::string address;  // empty: none
    unsigned framebuffer = 0;
    int width = 0;
    int height = 0;
    bool drawn = false;
  };

  std::vector<std::unique_ptr<Standby>> standbys_;
  Preview preview_;
  std::vector<std::string> wanted_;
  std::map<std::string, RetryBackoff> backoff_;  // the failing addresses; kept when no standby holds them
  bool suspended_ = false;
  bool coreFailed_ = false;  // a standby core could not start: make no more
  StreamSource* source_ = nullptr;
  std::string soundOutput_;       // learnSoundOutput's; "" while unknown
  double lastSoundCheck_ = -1.0;  // clock time of learnSoundOutput's last reading
  bool shownProbing_ = false;     // the shown core's stream opens, its sound output unknown
};

}  // namespace ondrix
