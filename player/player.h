// The libmpv wrapper: one core record (the core, its OpenGL render context,
// its stream's flags and cache sizes) that a take-over exchanges whole.
// Every call comes from the main thread, which owns the GL context; initRender
// binds to the context current at that moment, and shutdown must run while it
// is still current. No callback is registered with mpv: events are polled.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/cache_profiles.h"
#include "player/core_options.h"
#include "player/stream_end.h"

struct mpv_handle;
struct mpv_node;
struct mpv_render_context;
struct mpv_stream_cb_info;
struct SDL_Window;

namespace ondrix {

// How often an owner asks a core whether its stream is audio-only: the track
// list is copied whole at each asking.
inline constexpr double kAudioPollInterval = 0.4;
// How often a stream that ended or failed is loaded again, shown or not.
inline constexpr double kStreamRestartInterval = 3.0;
// The volume, in percent, that a core starts at.
inline constexpr int kFullVolume = 100;

// One track of the stream (audio or subtitles), as mpv's track list
// describes it.
struct Track {
  std::int64_t id = 0;  // mpv's track id, what "aid" or "sid" takes
  std::string lang;     // language tag; empty when the stream names none
  std::string title;    // empty when the stream names none
  bool selected = false;
  std::string codec;    // mpv's codec name ("dvb_teletext"); empty when unknown
};

// What the core holds of a live stream around the playing position, from its
// "demuxer-cache-state"; times on the stream's own clock, as "time-pos".
struct HeldStream {
  bool known = false;          // the core reported a seekable range
  double start = 0.0;          // the oldest moment a seek can reach
  double end = 0.0;            // the newest one (the newest key frame's run)
  double newest = 0.0;         // the newest packet read ("cache-end"): the live edge
  std::int64_t aheadBytes = 0;  // held ahead of the playing position
  bool ended = false;          // the stream's reading has ended (the server closed it)
};

// mpv's codec name of teletext, whose subtitles need the page set.
inline constexpr const char* kTeletextCodec = "dvb_teletext";

class Player {
 public:
  Player() = default;
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // A core with the option table, then `extra` (kJoinOptions under fast
  // zapping), initialised, with the cache profile of the player's role; a
  // core held before goes first. False, and no core, when libmpv refuses to
  // create or initialise one.
  bool init(std::string* error, std::span<const CoreOption> extra = {});
  // A render context on the GL context current now; false, and the core kept
  // without one, when libmpv refuses.
  bool initRender(SDL_Window* window, std::string* error);
  bool playUrl(const std::string& url, std::string* error);
  bool playFd(int fd, std::string* error);
  // Plays a target a StreamSource named (MPEG-TS from memory), through the
  // protocol addStreamProtocol registered on this core.
  bool playFromMemory(const std::string& target, std::string* error);
  // The current load plays from memory (playFromMemory), not on a connection
  // of its own.
  bool playsFromMemory() const { return core_.fromMemory && core_.playing.load(); }
  // Registers a read-only stream protocol on the core held now (libmpv's
  // stream callbacks: `open` is mpv_stream_cb_open_ro_fn, called on mpv's
  // own threads); false without a core or when libmpv refuses.
  bool addStreamProtocol(const char* protocol, void* userData, int (*open)(void*, char*, mpv_stream_cb_info*));
  // Ends the stream; playing and fileLoaded clear, with or without a core.
  void stop();
  // Copies the bytes of `url` as they arrive into the file at `path` (UTF-8)
  // instead of playing them, on a core used for nothing else: a recording.
  // The copy goes to the file unbuffered but for a few KiB, so it survives
  // the program being killed; it ends with stop, or by itself (playing turns
  // false in pumpEvents) when the stream ends or the file cannot be written.
  bool recordUrl(const std::string& url, const std::string& path, std::string* error);
  // As stop, without waiting for the core: it tears the stream down on its
  // own threads while the caller goes on drawing (a standby given up).
  void stopInBackground();
  void render(int width, int height);
  // Draws the newest decoded frame, if a new one is waiting, into the
  // bottom-left width x height pixels of `framebuffer` (the default one: 0)
  // without waiting for its display time; true when it drew. A core that is
  // not shown stays live this way: libmpv hands a render context its frames
  // one at a time, and a frame nobody draws holds up the next one.
  bool renderHidden(int width, int height, unsigned framebuffer = 0);
  // Sets the core's mute; false, and nothing changed, without a core.
  bool setMute(bool on);
  // The sound output the core has open ("current-ao": "pulse", "null"...);
  // "" while it has none.
  std::string soundOutput() const;
  // From its next opening on, the core opens only the sound output `name`
  // instead of trying each one mpv knows in turn; once per core. Called
  // before a load: on a core that plays, mpv opens the output again at once.
  void pinSoundOutput(const std::string& name);
  // Sets the core's volume in percent; false, and nothing changed, without a
  // core.
  bool setVolume(int percent);
  // The current stream's audio tracks in mpv's order; empty without a core
  // or before the stream has opened.
  std::vector<Track> audioTracks();
  // Plays the audio track with mpv's id for the current load only (the next
  // load starts with mpv's own choice); false when the core refuses.
  bool selectAudioTrack(std::int64_t id);
  // The current stream's subtitle tracks, as audioTracks.
  std::vector<Track> subtitleTracks();
  // Shows the subtitle track with mpv's id for the current load only, as
  // selectAudioTrack; false when the core refuses.
  bool selectSubtitleTrack(std::int64_t id);
  // Shows no subtitles for the current load only; false when the core refuses.
  bool hideSubtitles();
  // The teletext page a teletext subtitle track shows (100 to 899), for the
  // current load only; false when the core refuses.
  bool setTeletextPage(int page);
  // The page teletext subtitles are taken from now; 0 without a core.
  int teletextPage();
  // The selected subtitle track has something on screen at the playing
  // position (libmpv keeps no empty subtitle, so a teletext page that is
  // sent but blank counts as nothing).
  bool subtitleShown();
  // With the join options: on, the core never pauses for the cache (a
  // standby: muted and unseen, where a pause for a late packet would only
  // make it look stalled); off, it pauses as usual once its load has joined.
  void setPlayThrough(bool on);
  // With the join options: the stream counts as joining again from its
  // current position, so it plays through for kJoinSeconds more before the
  // usual pause comes back (a standby just taken over, whose cache was kept
  // small and which never paused for it).
  void restartJoin();
  // Sets a property of the core at run time; without a core nothing happens.
  void setProperty(const char* name, const char* value);
  // The core waits for more of the stream before it plays on.
  bool pausedForCache();
  // Holds the picture and stops the sound (true) or plays on; the core goes
  // on reading the stream meanwhile, as far as its cache sizes allow.
  void setPause(bool on);
  // Jumps to `seconds` on the stream's clock, exactly (not to the key frame
  // before); within what is held, never a seek on the network.
  void seekTo(double seconds);
  // What is held of the stream around `position`, the playing position.
  HeldStream heldStream(double position);
  // The cache sizes of the role this player plays from now on (kShownCache
  // until set): its core gets them at once, and any core it holds later gets
  // them at its init, load or take-over; a core that has them already is not
  // written to (a shown core never is: the option table gave it its sizes).
  void setCacheProfile(const CacheProfile& profile);
  double timePosition();
  double duration();
  bool audioOnly();
  void pumpEvents();
  // From now on every core this player holds tells its playing position and
  // its pause for the cache as they change (observed, read from its events),
  // and the player's own use of them never waits for the core: a core whose
  // video output waits for a frame to be drawn answers a property read only
  // when that drawing comes or after libmpv's 0.2 s time-out, and the main
  // thread that would draw it is the one reading. Fast zapping's cores.
  // audioOnly then answers without waiting too, from the question before.
  void watchProgress();
  // The position and the pause as last told (watchProgress), else read now;
  // NaN while there is no position.
  double watchedPosition();
  bool watchedPausedForCache();
  // audioOnly without waiting: asks the core for its track list, whose
  // answer comes with the events; the answer to the latest question asked
  // of the core held now, none before one came (or after a new load).
  void askAudioOnly();
  std::optional<bool> toldAudioOnly() const { return core_.audioOnlyTold; }
  // From now on every core this player holds keeps mpv's warnings and errors
  // about each load in streamEnd().log (a load that fails then says why);
  // without it no log is asked of a core.
  void watchLoads();
  // How the current load ended by itself; ended is false while it plays, and
  // after a stop or a new load.
  const StreamEnd& streamEnd() const { return core_.end; }
  // The current load has shown a picture or played sound: mpv (re)started
  // its playback; false again after a stop or a new load.
  bool played() const { return core_.played; }
  // The current load has neither started playing nor ended, by the core's
  // own events (a stop or a new load does not end it before the core says
  // so): the core may be opening its sound output.
  bool opening() const { return core_.opening; }
  // Frees the render context, then the core; safe to call any number of times.
  void shutdown();
  // A take-over: exchanges the two players' core records (core, render
  // context, the stream's flags and state, error text), so a stream already
  // running in one goes on in the other; then each player gives the core it
  // now holds the cache profile of its own role.
  void exchangeCores(Player& other) noexcept;

 private:
  // Tests read the core's own properties through it (tests/support).
  friend class PlayerTestPeer;

  // Owners of the two libmpv handles: the destructor frees it.
  struct CoreFree {
    void operator()(mpv_handle* core) const noexcept;
  };
  struct RenderContextFree {
    void operator()(mpv_render_context* context) const noexcept;
  };

  // A flag the main thread sets and other threads may read, moved with the
  // record it belongs to.
  struct Flag : std::atomic<bool> {
    using std::atomic<bool>::operator=;
    Flag() noexcept : std::atomic<bool>(false) {}
    Flag(Flag&& other) noexcept : std::atomic<bool>(other.load()) {}
    Flag& operator=(Flag&& other) noexcept {
      store(other.load());
      return *this;
    }
  };

  // Everything that belongs to one core and the stream it runs. Members are
  // destroyed in reverse order: the render context before its core.
  struct Core {
    std::unique_ptr<mpv_handle, CoreFree> mpv;
    std::unique_ptr<mpv_render_context, RenderContextFree> renderContext;
    // The sizes the core runs with now: the option table gives it the shown ones.
    CacheProfile cache = kShownCache;
    // The join options' "cache-pause", set again at every load; null without
    // join options.
    const char* joinCachePause = nullptr;
    double joinStart = -1.0;   // position at the current load's first restart; < 0 before it
    bool joined = false;       // the current load played kJoinSeconds: the usual pause is back
    bool playThrough = false;  // setPlayThrough
    // Playlist entry of the most recent successful load; 0 when unknown.
    std::int64_t currentEntry = 0;
    StreamEnd end;          // how the current load ended by itself
    bool played = false;    // the current load's playback (re)started
    bool opening = false;   // opening()
    bool logAsked = false;  // mpv sends its warnings and errors to this core's events
    bool progressObserved = false;  // the core sends time-pos and paused-for-cache as they change
    double position = std::numeric_limits<double>::quiet_NaN();  // as last told
    bool cachePaused = false;                                      // as last told
    std::optional<bool> audioOnlyTold;  // askAudioOnly's answer
    std::uint64_t loads = 0;             // loads made, to tell an answer's load
    // The current load's first restart came before its position was told:
    // joinStart is taken from the next position told.
    bool joinStartPending = false;
    Flag playing;
    Flag fileLoaded;
    Flag muted;
    bool fromMemory = false;  // the current load plays from a StreamSource, not its address
    std::string lastError;
    std::string soundOutput;  // pinSoundOutput's; "" while mpv tries every output
  };

  // Gives the usual pause for the cache back once the current load has joined.
  void keepJoinCushion();
  // loadfile of target, forcing demuxerFormat, or probing when it is null;
  // fileOptions (null: none) hold for this file alone.
  bool load(const char* target, const char* demuxerFormat, std::string* error, const char* fileOptions = nullptr);
  // Writes the role's cache sizes to the core when it runs with others.
  void applyCacheProfile();
  // Asks the core for its log when this player watches its loads.
  void applyLoadWatch();
  // Has the core tell its progress when this player watches it.
  void applyProgressWatch();
  mpv_handle* mpv() const { return core_.mpv.get(); }

  Core core_;
  CacheProfile role_ = kShownCache;  // the sizes this player's role wants; stays on a take-over
  bool watchLoads_ = false;          // watchLoads; stays on a take-over
  bool watchProgress_ = false;       // watchProgress; stays on a take-over

 public:
  // The stream of the core held now; they name the record's own fields, so a
  // take-over exchanges them with the rest.
  std::atomic<bool>& playing = core_.playing;        // a load succeeded and has not ended
  std::atomic<bool>& fileLoaded = core_.fileLoaded;  // the core opened it or (re)started
  // Mirror of the core's "mute"; what the viewer chose is app.viewer.muted,
  // which a core is given and never asked for.
  std::atomic<bool>& muted = core_.muted;
  std::string& lastError = core_.lastError;          // why the last stream ended in error
};

// The two set-up steps of Player::init and initRender, for the programs that
// compare themselves with the player (benchmarks) to run the same ones.
//
// A new core given the option table, then `extra` (a later value of the same
// option wins); not yet initialised, so the caller decides what a refused
// mpv_initialize leaves behind. Null when libmpv cannot create a core.
mpv_handle* createCore(std::span<const CoreOption> extra = {});

// A render context for `core` on the OpenGL context current now, loading GL
// functions through SDL; null when libmpv refuses (no current context, say).
mpv_render_context* createRenderContext(mpv_handle* core);

// The track-list rule behind Player::audioOnly: true when the node is an array
// with at least one track of type "audio" and none of type "video".
bool trackListAudioOnly(const mpv_node& trackList);

// The "demuxer-cache-state" rule behind Player::heldStream: the start of the
// seekable range that holds `position` (else of the newest one, listed first),
// the end of the newest one (seeks leave older ranges behind, which end short
// of live), the newest packet's time, ahead bytes and end of reading.
HeldStream heldStreamOf(const mpv_node& cacheState, double position);

// The entries of a track-list node whose "type" is `type` ("audio", "sub"),
// in its order; entries without an integer "id" are left out.
std::vector<Track> tracksOf(const mpv_node& trackList, std::string_view type);

// The track of `tracks` with mpv's id `id`; nullptr when the stream carries none.
const Track* trackWithId(const std::vector<Track>& tracks, std::int64_t id);

}  // namespace ondrix
