// The libmpv wrapper: core set-up, loads, event polling and frame rendering.
#include "player/player.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <mpv/stream_cb.h>

#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace ondrix {

namespace {

constexpr const char* kNotInitialised = "player is not initialised";

constexpr std::uint64_t kMuteReply = 1;
constexpr std::uint64_t kPositionReply = 2;
constexpr std::uint64_t kCachePauseReply = 3;
constexpr std::uint64_t kTrackListReply = 4;

void report(std::string* error, const char* message) {
  if (error) *error = message;
}

// The "playlist_entry_id" of loadfile's result map; 0 when it is missing.
std::int64_t entryIdOf(const mpv_node& result) {
  if (result.format != MPV_FORMAT_NODE_MAP || !result.u.list) return 0;
  const mpv_node_list& map = *result.u.list;
  for (int i = 0; i < map.num; ++i) {
    if (map.keys && map.keys[i] && std::strcmp(map.keys[i], "playlist_entry_id") == 0 &&
        map.values[i].format == MPV_FORMAT_INT64)
      return map.values[i].u.int64;
  }
  return 0;
}

// A log message's part of mpv that opens streams: what an HTTP status, a
// refused connection or a bad address is said by (not the sound output's
// complaints of a machine without a sound card, which come first).
bool tellsOfOpening(std::string_view prefix) {
  for (const std::string_view part : {"ffmpeg", "stream", "file", "lavf", "demux"})
    if (prefix == part) return true;
  return false;
}

enum class TrackType { Other, Audio, Video };

// The "type" of one track-list entry; anything unreadable counts as Other.
TrackType trackTypeOf(const mpv_node& track) {
  if (track.format != MPV_FORMAT_NODE_MAP || !track.u.list) return TrackType::Other;
  const mpv_node_list& map = *track.u.list;
  TrackType type = TrackType::Other;
  for (int i = 0; i < map.num; ++i) {
    const char* key = map.keys ? map.keys[i] : nullptr;
    const mpv_node& value = map.values[i];
    if (!key || value.format != MPV_FORMAT_STRING || std::strcmp(key, "type") != 0) continue;
    if (!value.u.string) continue;
    if (std::strcmp(value.u.string, "video") == 0) return TrackType::Video;
    if (std::strcmp(value.u.string, "audio") == 0) type = TrackType::Audio;
  }
  return type;
}

}  // namespace

// The OpenGL loader handed to mpv; it runs only inside initRender.
static void* get_proc_address(void* ctx, const char* name) {
  (void)ctx;
  return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

mpv_handle* createCore(std::span<const CoreOption> extra) {
  mpv_handle* core = mpv_create();
  if (!core) return nullptr;
  for (const CoreOption& option : kCoreOptions) mpv_set_option_string(core, option.name, option.value);
  for (const CoreOption& option : extra) mpv_set_option_string(core, option.name, option.value);
  return core;
}

mpv_render_context* createRenderContext(mpv_handle* core) {
  mpv_opengl_init_params glInit{get_proc_address, nullptr};
  int advancedControl = 0;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
      {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context* context = nullptr;
  if (mpv_render_context_create(&context, core, params) < 0) return nullptr;
  return context;
}

bool trackListAudioOnly(const mpv_node& trackList) {
  if (trackList.format != MPV_FORMAT_NODE_ARRAY || !trackList.u.list) return false;
  const mpv_node_list& tracks = *trackList.u.list;
  bool audio = false;
  for (int i = 0; i < tracks.num; ++i) {
    switch (trackTypeOf(tracks.values[i])) {
      case TrackType::Video:
        return false;
      case TrackType::Audio:
        audio = true;
        break;
      case TrackType::Other:
        break;
    }
  }
  return audio;
}

namespace {

// The text, integer or flag fields of one track map that a Track keeps, and
// whether its "type" is `type`.
Track trackOf(const mpv_node_list& map, std::string_view type, bool* hasId, bool* ofType) {
  Track track;
  for (int i = 0; i < map.num; ++i) {
    const char* key = map.keys ? map.keys[i] : nullptr;
    const mpv_node& value = map.values[i];
    if (!key) continue;
    const bool text = value.format == MPV_FORMAT_STRING && value.u.string;
    if (std::strcmp(key, "id") == 0 && value.format == MPV_FORMAT_INT64) {
      track.id = value.u.int64;
      *hasId = true;
    } else if (std::strcmp(key, "type") == 0 && text) {
      if (type == value.u.string) *ofType = true;
    } else if (std::strcmp(key, "lang") == 0 && text) {
      track.lang = value.u.string;
    } else if (std::strcmp(key, "title") == 0 && text) {
      track.title = value.u.string;
    } else if (std::strcmp(key, "codec") == 0 && text) {
      track.codec = value.u.string;
    } else if (std::strcmp(key, "selected") == 0 && value.format == MPV_FORMAT_FLAG) {
      track.selected = value.u.flag != 0;
    }
  }
  return track;
}

}  // namespace

const Track* trackWithId(const std::vector<Track>& tracks, std::int64_t id) {
  const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
  return found == tracks.end() ? nullptr : &*found;
}

std::vector<Track> tracksOf(const mpv_node& trackList, std::string_view type) {
  std::vector<Track> result;
  if (trackList.format != MPV_FORMAT_NODE_ARRAY || !trackList.u.list) return result;
  const mpv_node_list& tracks = *trackList.u.list;
  for (int i = 0; i < tracks.num; ++i) {
    const mpv_node& entry = tracks.values[i];
    if (entry.format != MPV_FORMAT_NODE_MAP || !entry.u.list) continue;
    bool hasId = false;
    bool ofType = false;
    Track track = trackOf(*entry.u.list, type, &hasId, &ofType);
    if (hasId && ofType) result.push_back(std::move(track));
  }
  return result;
}

void Player::CoreFree::operator()(mpv_handle* core) const noexcept { mpv_terminate_destroy(core); }

void Player::RenderContextFree::operator()(mpv_render_context* context) const noexcept {
  mpv_render_context_free(context);
}

Player::~Player() { shutdown(); }

void Player::shutdown() {
  // The render context goes first: libmpv frees it through its core.
  core_.renderContext.reset();
  core_.mpv.reset();
  core_.currentEntry = 0;
  core_.logAsked = false;
  playing = false;
  fileLoaded = false;
}

bool Player::init(std::string* error, std::span<const CoreOption> extra) {
  if (mpv()) shutdown();
  core_.mpv.reset(createCore(extra));
  if (!mpv()) {
    report(error, "mpv_create failed");
    return false;
  }
  core_.cache = kShownCache;
  if (mpv_initialize(mpv()) < 0) {
    // A core that never ran is of no use: it goes at once.
    core_.mpv.reset();
    report(error, "mpv_initialize failed");
    return false;
  }
  mpv_observe_property(mpv(), kMuteReply, "mute", MPV_FORMAT_FLAG);
  for (const CoreOption& option : extra)
    if (std::strcmp(option.name, "cache-pause") == 0) core_.joinCachePause = option.value;
  applyCacheProfile();
  applyLoadWatch();
  applyProgressWatch();
  return true;
}

bool Player::initRender(SDL_Window* window, std::string* error) {
  (void)window;  // the render context binds to whichever GL context is current
  if (!mpv()) {
    report(error, kNotInitialised);
    return false;
  }
  core_.renderContext.reset(createRenderContext(mpv()));
  if (!core_.renderContext) {
    report(error, "mpv render context creation failed");
    return false;
  }
  return true;
}

bool Player::load(const char* target, const char* demuxerFormat, std::string* error, const char* fileOptions) {
  if (!mpv()) {
    report(error, kNotInitialised);
    return false;
  }
  applyCacheProfile();
  // A null format unsets the option, so the next stream is probed as usual.
  // The empty text would not: libmpv takes it as the name of a format, finds
  // none, and every load after a playFd would fail as an unknown format.
  mpv_set_property(mpv(), "demuxer-lavf-format", MPV_FORMAT_STRING, &demuxerFormat);
  if (core_.joinCachePause) mpv_set_property_string(mpv(), "cache-pause", core_.joinCachePause);
  core_.joinStart = -1.0;
  core_.joinStartPending = false;
  core_.audioOnlyTold.reset();
  ++core_.loads;
  core_.joined = false;
  const char* args[] = {"loadfile", target, "replace", fileOptions, nullptr};
  mpv_node result{};
  int status = mpv_command_ret(mpv(), args, &result);
  if (status < 0) {
    report(error, mpv_error_string(status));
    return false;
  }
  core_.currentEntry = entryIdOf(result);
  mpv_free_node_contents(&result);
  core_.end = StreamEnd{};
  core_.played = false;
  core_.fromMemory = false;
  core_.opening = true;
  lastError.clear();
  playing = true;
  fileLoaded = false;
  return true;
}

bool Player::playUrl(const std::string& url, std::string* error) {
  return load(url.c_str(), nullptr, error);
}

bool Player::playFd(int fd, std::string* error) {
  char target[32];
  std::snprintf(target, sizeof target, "fd://%d", fd);
  return load(target, "mpegts", error);
}

bool Player::playFromMemory(const std::string& target, std::string* error) {
  // The format goes with this load alone (a per-file option): the core's
  // own setting stays as every other load leaves it.
  if (!load(target.c_str(), nullptr, error, "demuxer-lavf-format=mpegts")) return false;
  core_.fromMemory = true;
  return true;
}

bool Player::addStreamProtocol(const char* protocol, void* userData, int (*open)(void*, char*, mpv_stream_cb_info*)) {
  return mpv() && mpv_stream_cb_add_ro(mpv(), protocol, userData, open) >= 0;
}

bool Player::recordUrl(const std::string& url, const std::string& path, std::string* error) {
  if (!mpv()) {
    report(error, kNotInitialised);
    return false;
  }
  // mpv's own "stream-record" re-muxes the demuxed packets and, on live
  // MPEG-TS here, holds all of them until the recording stops: a killed
  // client left an empty file. A stream dump writes the bytes as they come.
  mpv_set_property_string(mpv(), "stream-dump", path.c_str());
  return load(url.c_str(), nullptr, error);
}

void Player::stop() {
  // Without a core nothing plays, whatever the flags said.
  if (mpv()) {
    const char* args[] = {"stop", nullptr};
    mpv_command(mpv(), args);
  }
  core_.end = StreamEnd{};
  core_.played = false;
  playing = false;
  fileLoaded = false;
}

void Player::stopInBackground() {
  if (!mpv()) return;
  const char* args[] = {"stop", nullptr};
  // The reply is never waited for; the end of the stream comes as an event.
  mpv_command_async(mpv(), 0, args);
  core_.end = StreamEnd{};
  core_.played = false;
  playing = false;
  fileLoaded = false;
}

void Player::render(int width, int height) {
  if (!core_.renderContext) return;
  mpv_opengl_fbo fbo{0, width, height, 0};
  int flipY = 1;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_FLIP_Y, &flipY},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(core_.renderContext.get(), params);
}

bool Player::renderHidden(int width, int height, unsigned framebuffer) {
  if (!core_.renderContext) return false;
  if (!(mpv_render_context_update(core_.renderContext.get()) & MPV_RENDER_UPDATE_FRAME)) return false;
  mpv_opengl_fbo fbo{static_cast<int>(framebuffer), width, height, 0};
  int block = 0;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(core_.renderContext.get(), params);
  return true;
}

void Player::exchangeCores(Player& other) noexcept {
  std::swap(core_, other.core_);
  applyCacheProfile();
  other.applyCacheProfile();
  applyLoadWatch();
  other.applyLoadWatch();
  applyProgressWatch();
  other.applyProgressWatch();
}

void Player::setCacheProfile(const CacheProfile& profile) {
  role_ = profile;
  applyCacheProfile();
}

void Player::applyCacheProfile() {
  if (!mpv() || core_.cache.sameSizes(role_)) return;
  for (auto [name, bytes] : {std::pair{kCacheAheadProperty, role_.aheadBytes},
                             std::pair{kCacheBehindProperty, role_.behindBytes}})
    mpv_set_property_string(mpv(), name, sizeText(bytes).c_str());
  core_.cache = role_;
}

void Player::watchLoads() {
  watchLoads_ = true;
  applyLoadWatch();
}

void Player::watchProgress() {
  watchProgress_ = true;
  applyProgressWatch();
}

void Player::applyProgressWatch() {
  if (!watchProgress_ || !mpv() || core_.progressObserved) return;
  mpv_observe_property(mpv(), kPositionReply, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv(), kCachePauseReply, "paused-for-cache", MPV_FORMAT_FLAG);
  core_.progressObserved = true;
}

double Player::watchedPosition() { return core_.progressObserved ? core_.position : timePosition(); }

bool Player::watchedPausedForCache() { return core_.progressObserved ? core_.cachePaused : pausedForCache(); }

void Player::applyLoadWatch() {
  if (!watchLoads_ || !mpv() || core_.logAsked) return;
  // Warnings too: FFmpeg reports an HTTP status ("HTTP error 404") as one.
  mpv_request_log_messages(mpv(), "warn");
  core_.logAsked = true;
}

bool Player::setMute(bool on) {
  if (!mpv()) return false;
  int flag = on ? 1 : 0;
  mpv_set_property(mpv(), "mute", MPV_FORMAT_FLAG, &flag);
  muted = on;
  return true;
}

std::string Player::soundOutput() const {
  if (!mpv()) return {};
  char* name = mpv_get_property_string(mpv(), "current-ao");
  std::string answer = name ? name : "";
  mpv_free(name);
  return answer;
}

void Player::pinSoundOutput(const std::string& name) {
  if (!mpv() || name.empty() || core_.soundOutput == name) return;
  mpv_set_property_string(mpv(), "ao", name.c_str());
  core_.soundOutput = name;
}

bool Player::setVolume(int percent) {
  if (!mpv()) return false;
  double value = percent;
  mpv_set_property(mpv(), "volume", MPV_FORMAT_DOUBLE, &value);
  return true;
}

void Player::setProperty(const char* name, const char* value) {
  if (mpv()) mpv_set_property_string(mpv(), name, value);
}

bool Player::pausedForCache() {
  int value = 0;
  return mpv() && mpv_get_property(mpv(), "paused-for-cache", MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
}

void Player::setPause(bool on) {
  if (!mpv()) return;
  int flag = on ? 1 : 0;
  mpv_set_property(mpv(), "pause", MPV_FORMAT_FLAG, &flag);
}

void Player::seekTo(double seconds) {
  if (!mpv()) return;
  // Microseconds: a millisecond's rounding could put a target at the end of
  // what is held just past it, where the core refuses it.
  char target[32];
  std::snprintf(target, sizeof target, "%.6f", seconds);
  const char* args[] = {"seek", target, "absolute+exact", nullptr};
  mpv_command(mpv(), args);
}

HeldStream Player::heldStream(double position) {
  if (!mpv()) return {};
  mpv_node state{};
  if (mpv_get_property(mpv(), "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0) return {};
  const HeldStream held = heldStreamOf(state, position);
  mpv_free_node_contents(&state);
  return held;
}

namespace {

// The value under `key` in a map node; null when missing.
const mpv_node* mapValue(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list) return nullptr;
  const mpv_node_list& list = *map.u.list;
  for (int i = 0; i < list.num; ++i)
    if (list.keys && list.keys[i] && std::strcmp(list.keys[i], key) == 0) return &list.values[i];
  return nullptr;
}

bool doubleOf(const mpv_node* node, double* value) {
  if (!node || node->format != MPV_FORMAT_DOUBLE) return false;
  *value = node->u.double_;
  return true;
}

}  // namespace

HeldStream heldStreamOf(const mpv_node& cacheState, double position) {
  HeldStream held;
  const mpv_node* ranges = mapValue(cacheState, "seekable-ranges");
  if (!ranges || ranges->format != MPV_FORMAT_NODE_ARRAY || !ranges->u.list) return held;
  for (int i = 0; i < ranges->u.list->num; ++i) {
    const mpv_node& range = ranges->u.list->values[i];
    double start = 0.0;
    double end = 0.0;
    if (!doubleOf(mapValue(range, "start"), &start) || !doubleOf(mapValue(range, "end"), &end)) continue;
    const bool holdsPosition = position >= start && position <= end;
    // The newest range (listed first) ends at live, whichever holds the position.
    if (!held.known) held.end = end;
    if (held.known && !holdsPosition) continue;
    held.known = true;
    held.start = start;
    if (holdsPosition) break;
  }
  if (!held.known) return held;
  held.newest = held.end;
  double newest = 0.0;
  if (doubleOf(mapValue(cacheState, "cache-end"), &newest)) held.newest = std::max(newest, held.end);
  if (const mpv_node* ahead = mapValue(cacheState, "fw-bytes"); ahead && ahead->format == MPV_FORMAT_INT64)
    held.aheadBytes = ahead->u.int64;
  if (const mpv_node* eof = mapValue(cacheState, "eof"); eof && eof->format == MPV_FORMAT_FLAG)
    held.ended = eof->u.flag != 0;
  return held;
}

namespace {

double doubleProperty(mpv_handle* mpv, const char* name) {
  double value = 0.0;
  if (!mpv || mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) < 0) return 0.0;
  return value;
}

}  // namespace

double Player::timePosition() { return doubleProperty(mpv(), "time-pos"); }

double Player::duration() { return doubleProperty(mpv(), "duration"); }

void Player::askAudioOnly() {
  // The load it is asked of goes with the question: an answer about an
  // earlier load is not taken.
  if (mpv()) mpv_get_property_async(mpv(), kTrackListReply | (core_.loads << 4), "track-list", MPV_FORMAT_NODE);
}

bool Player::audioOnly() {
  if (!mpv()) return false;
  // A watched core is asked without waiting: the answer to the question
  // before (none yet: not audio only).
  if (core_.progressObserved) {
    askAudioOnly();
    return core_.audioOnlyTold.value_or(false);
  }
  mpv_node trackList{};
  if (mpv_get_property(mpv(), "track-list", MPV_FORMAT_NODE, &trackList) < 0) return false;
  bool answer = trackListAudioOnly(trackList);
  mpv_free_node_contents(&trackList);
  return answer;
}

namespace {

std::vector<Track> tracksOfCore(mpv_handle* mpv, std::string_view type) {
  if (!mpv) return {};
  mpv_node trackList{};
  if (mpv_get_property(mpv, "track-list", MPV_FORMAT_NODE, &trackList) < 0) return {};
  std::vector<Track> tracks = tracksOf(trackList, type);
  mpv_free_node_contents(&trackList);
  return tracks;
}

}  // namespace

std::vector<Track> Player::audioTracks() { return tracksOfCore(mpv(), "audio"); }

std::vector<Track> Player::subtitleTracks() { return tracksOfCore(mpv(), "sub"); }

// File-local options: a track chosen at run time through "aid" or "sid" itself
// would stay mpv's choice for every later load of the core, other channels
// included. The same holds for the teletext page.
bool Player::selectAudioTrack(std::int64_t id) {
  return mpv() && mpv_set_property(mpv(), "file-local-options/aid", MPV_FORMAT_INT64, &id) >= 0;
}

bool Player::selectSubtitleTrack(std::int64_t id) {
  return mpv() && mpv_set_property(mpv(), "file-local-options/sid", MPV_FORMAT_INT64, &id) >= 0;
}

bool Player::hideSubtitles() {
  return mpv() && mpv_set_property_string(mpv(), "file-local-options/sid", "no") >= 0;
}

bool Player::setTeletextPage(int page) {
  std::int64_t value = page;
  return mpv() && mpv_set_property(mpv(), "file-local-options/teletext-page", MPV_FORMAT_INT64, &value) >= 0;
}

int Player::teletextPage() {
  std::int64_t page = 0;
  if (!mpv() || mpv_get_property(mpv(), "teletext-page", MPV_FORMAT_INT64, &page) < 0) return 0;
  return static_cast<int>(page);
}

bool Player::subtitleShown() {
  double start = 0.0;
  // "sub-start" is there only while a subtitle with something in it is current.
  return mpv() && mpv_get_property(mpv(), "sub-start", MPV_FORMAT_DOUBLE, &start) >= 0;
}

void Player::pumpEvents() {
  if (!mpv()) return;
  for (;;) {
    const mpv_event* event = mpv_wait_event(mpv(), 0);
    if (!event || event->event_id == MPV_EVENT_NONE) break;
    switch (event->event_id) {
      case MPV_EVENT_SHUTDOWN:
        playing = false;
        fileLoaded = false;
        core_.opening = false;
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        // A stream ended by stop or by a replacing load still reports its end,
        // and that report can arrive after the next load succeeded. It must
        // not clear the flags of the stream playing now, or every switch made
        // during playback would look like a dead stream and be loaded again.
        if (end && core_.currentEntry != 0 && end->playlist_entry_id != core_.currentEntry) break;
        // A playlist address hands over to the entries it contained: the
        // stream just loaded goes on playing under the first of them.
        if (end && end->reason == MPV_END_FILE_REASON_REDIRECT && core_.currentEntry != 0 &&
            end->playlist_insert_num_entries > 0) {
          core_.currentEntry = end->playlist_insert_id;
          break;
        }
        if (end && end->reason == MPV_END_FILE_REASON_ERROR) lastError = mpv_error_string(end->error);
        if (end && (end->reason == MPV_END_FILE_REASON_EOF || end->reason == MPV_END_FILE_REASON_ERROR)) {
          core_.end.ended = true;
          core_.end.error = end->reason == MPV_END_FILE_REASON_ERROR;
          core_.end.errorCode = end->error;
        }
        playing = false;
        fileLoaded = false;
        core_.opening = false;
        break;
      }
      case MPV_EVENT_START_FILE: {
        // The messages before it belong to the stream it replaced.
        const auto* start = static_cast<const mpv_event_start_file*>(event->data);
        if (start && start->playlist_entry_id == core_.currentEntry) core_.end.log.clear();
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event->data);
        if (message && message->prefix && message->text && core_.end.log.size() < kStreamEndLogLines &&
            tellsOfOpening(message->prefix))
          core_.end.log.push_back(std::string(message->prefix) + ": " + message->text);
        break;
      }
      case MPV_EVENT_FILE_LOADED:
        fileLoaded = true;
        break;
      case MPV_EVENT_PLAYBACK_RESTART:
        fileLoaded = true;
        core_.played = true;
        core_.opening = false;
        // Only a core with the join options measures its join; a watched
        // one from the position it tells next.
        if (core_.joinCachePause && core_.joinStart < 0) {
          if (core_.progressObserved)
            core_.joinStartPending = true;
          else
            core_.joinStart = timePosition();
        }
        break;
      case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto* reply = static_cast<const mpv_event_property*>(event->data);
        if (event->reply_userdata != (kTrackListReply | (core_.loads << 4)) || event->error < 0 || !reply ||
            reply->format != MPV_FORMAT_NODE || !reply->data)
          break;
        core_.audioOnlyTold = trackListAudioOnly(*static_cast<const mpv_node*>(reply->data));
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* change = static_cast<const mpv_event_property*>(event->data);
        if (!change) break;
        const bool flag = change->format == MPV_FORMAT_FLAG && change->data;
        if (event->reply_userdata == kMuteReply && flag) {
          muted = *static_cast<const int*>(change->data) != 0;
        } else if (event->reply_userdata == kCachePauseReply) {
          core_.cachePaused = flag && *static_cast<const int*>(change->data) != 0;
        } else if (event->reply_userdata == kPositionReply) {
          core_.position = change->format == MPV_FORMAT_DOUBLE && change->data
                               ? *static_cast<const double*>(change->data)
                               : std::numeric_limits<double>::quiet_NaN();
          if (core_.joinStartPending && !std::isnan(core_.position)) {
            core_.joinStart = core_.position;
            core_.joinStartPending = false;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  keepJoinCushion();
}

void Player::keepJoinCushion() {
  if (!core_.joinCachePause || core_.joinStart < 0 || core_.joined) return;
  const double position = watchedPosition();
  if (std::isnan(position) || position - core_.joinStart < kJoinSeconds) return;
  core_.joined = true;
  // Joined: a stream that runs dry from now on pauses until mpv's usual
  // cushion is cached, so it does not run dry again at once.
  if (!core_.playThrough) mpv_set_property_string(mpv(), "cache-pause", kMpvDefaultCachePause);
}

void Player::restartJoin() {
  if (!mpv() || !core_.joinCachePause || core_.joinStart < 0) return;
  core_.joinStart = watchedPosition();
  if (std::isnan(core_.joinStart)) {
    core_.joinStart = -1.0;
    core_.joinStartPending = true;
  }
  core_.joined = false;
  if (!core_.playThrough) mpv_set_property_string(mpv(), "cache-pause", "no");
}

void Player::setPlayThrough(bool on) {
  core_.playThrough = on;
  if (!mpv() || !core_.joinCachePause) return;
  if (on)
    mpv_set_property_string(mpv(), "cache-pause", "no");
  else if (core_.joined)
    mpv_set_property_string(mpv(), "cache-pause", kMpvDefaultCachePause);
}

}  // namespace ondrix
