// Standby cores for fast zapping: their loads, progress, hidden drawing and
// the exchange with the shown player.
#include "player/standby_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "player/player.h"

namespace ondrix {

namespace {

// Side of the corner a standby's frames are drawn into, in pixels.
constexpr int kHiddenSide = 16;

}  // namespace

bool standbyReady(const StandbyProgress& progress, double now) {
  return progress.playing && progress.restarted && !progress.waitingForCache && progress.pictureDrawn &&
         progress.lastAdvance >= 0 && now - progress.lastAdvance <= kStandbyStallSeconds;
}

bool standbyWorthTakingOver(const StandbyProgress& progress, double now) {
  if (standbyReady(progress, now)) return true;
  // Opening lasts until the position is first seen to move, also past the
  // first picture: a standby that has just drawn it is closer to moving
  // pictures than a load made now.
  return progress.playing && progress.lastAdvance < 0 && now - progress.loadedAt <= kStandbyOpeningSeconds;
}

double retryDelay(int failures) {
  if (failures <= 0) return 0.0;
  double delay = kRetryFirstSeconds;
  for (int i = 1; i < failures && delay < kRetryLongestSeconds; ++i) delay *= 2.0;
  return std::min(delay, kRetryLongestSeconds);
}

double nextRetryAt(const RetryBackoff& backoff) {
  if (backoff.failures <= 0) return -std::numeric_limits<double>::infinity();
  double next = backoff.failedAt + retryDelay(backoff.failures);
  if (backoff.attempts.size() >= kRetryBudget)
    next = std::max(next, backoff.attempts[backoff.attempts.size() - kRetryBudget] + kRetryBudgetSeconds);
  return next;
}

void noteFailure(RetryBackoff& backoff, double loadedAt, double now) {
  if (backoff.failures == 0) backoff.attempts.assign(1, loadedAt);
  ++backoff.failures;
  backoff.failedAt = now;
}

void noteRetry(RetryBackoff& backoff, double now) {
  backoff.attempts.push_back(now);
  while (backoff.attempts.size() > kRetryBudget) backoff.attempts.pop_front();
}

std::vector<std::string> planStandbys(const std::vector<std::string>& held, const std::vector<std::string>& wanted) {
  std::vector<std::string> plan(held.size());
  std::vector<std::string> unplaced;
  const std::size_t limit = std::min<std::size_t>(wanted.size(), kMaxStandbys);
  for (std::size_t w = 0; w < limit; ++w) {
    const auto kept = std::find(held.begin(), held.end(), wanted[w]);
    if (kept != held.end())
      plan[static_cast<std::size_t>(kept - held.begin())] = wanted[w];
    else
      unplaced.push_back(wanted[w]);
  }
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < plan.size() && next < unplaced.size(); ++slot)
    if (plan[slot].empty()) plan[slot] = unplaced[next++];
  while (next < unplaced.size() && plan.size() < kMaxStandbys) plan.push_back(unplaced[next++]);
  return plan;
}

StandbyPool::StandbyPool() = default;

StandbyPool::~StandbyPool() { shutdown(); }

void StandbyPool::shutdown() {
  for (auto& standby : standbys_) standby->player.shutdown();
  standbys_.clear();
}

StandbyPool::Standby* StandbyPool::find(const std::string& address) {
  for (auto& standby : standbys_)
    if (!standby->address.empty() && standby->address == address) return standby.get();
  return nullptr;
}

void StandbyPool::load(Standby& standby, const std::string& address, double now) {
  // Until the sound output is known, a load waits while another core tries
  // the outputs. The slot then holds nothing, so the next follow loads it
  // (before tick reads its progress, as for any load) once that is over;
  // the core may still hold the stream the slot had before.
  const bool wait = !address.empty() && soundOutput_.empty() && probingSound(&standby);
  standby.restart(wait ? "" : address, now);
  if (address.empty()) {
    // Never waited for: a core's teardown can take a frame's time or more,
    // and a fresh load of the shown player is waiting behind it.
    standby.player.stopInBackground();
    return;
  }
  if (wait) {
    if (standby.player.playing.load()) standby.player.stopInBackground();
    return;
  }
  standby.player.pinSoundOutput(soundOutput_);
  const auto failing = backoff_.find(address);
  if (failing != backoff_.end()) {
    if (now < nextRetryAt(failing->second)) {
      // The core may still hold the stream the slot had before.
      if (standby.player.playing.load()) standby.player.stopInBackground();
      return;
    }
    noteRetry(failing->second, now);
  }
  standby.loaded = true;
  const std::string target = source_ ? source_->memoryTarget(address) : "";
  if (!target.empty() && standby.player.playFromMemory(target, nullptr)) return;
  standby.player.playUrl(address, nullptr);
}

void StandbyPool::noteOutcome(Standby& standby, double now) {
  // The flag stays set once the stream has ended: only one still playing shows.
  if (standby.player.played() && standby.progress.playing) {
    backoff_.erase(standby.address);
    return;
  }
  if (!standby.loaded || standby.ended || standby.progress.playing) return;
  standby.ended = true;
  noteFailure(backoff_[standby.address], standby.progress.loadedAt, now);
}

bool StandbyPool::probingSound(const Standby* except) const {
  if (shownProbing_) return true;
  for (const auto& standby : standbys_)
    if (standby.get() != except && standby->player.opening()) return true;
  return false;
}

void StandbyPool::learnSoundOutput(const Player& shown, double now) {
  if (!soundOutput_.empty()) return;
  shownProbing_ = shown.opening();
  // Read as soon as a core plays; streams without sound are asked again
  // only now and then.
  if (lastSoundCheck_ >= 0 && now - lastSoundCheck_ < kAudioPollInterval) return;
  bool asked = false;
  std::string found;
  std::vector<const Player*> players{&shown};
  for (auto& standby : standbys_) players.push_back(&standby->player);
  for (const Player* player : players) {
    if (!found.empty() || !player->played()) continue;
    asked = true;
    found = player->soundOutput();
  }
  if (found.empty()) {
    if (asked) lastSoundCheck_ = now;
    return;
  }
  // Pinned at each core's next load, not now: a core that opens its stream
  // at this moment would have its output changed under the opening (one so
  // stood still for a minute), and one that plays has its output open.
  soundOutput_ = found;
}

std::vector<std::string> StandbyPool::ownConnections() const {
  std::vector<std::string> addresses;
  for (const auto& standby : standbys_)
    if (!standby->address.empty() && standby->player.playing.load() && !standby->player.playsFromMemory())
      addresses.push_back(standby->address);
  return addresses;
}

void StandbyPool::setSource(StreamSource* source) {
  source_ = source;
  if (source_)
    for (auto& standby : standbys_) source_->serveOn(standby->player);
}

void StandbyPool::follow(const std::vector<std::string>& addresses, double now) {
  wanted_ = addresses;
  if (suspended_) return;
  std::vector<std::string> held;
  for (const auto& standby : standbys_) held.push_back(standby->address);
  const std::vector<std::string> plan = planStandbys(held, wanted_);
  for (std::size_t slot = 0; slot < plan.size(); ++slot) {
    if (slot == standbys_.size()) {
      if (coreFailed_) return;
      auto standby = std::make_unique<Standby>();
      // A core that cannot start leaves fast zapping with fewer standbys for
      // the rest of the run (no new attempt every frame); the shown player is
      // untouched and switches load as usual.
      if (!standby->player.init(nullptr, kJoinOptions) || !standby->player.initRender(nullptr, nullptr)) {
        coreFailed_ = true;
        return;
      }
      standby->player.setMute(true);
      standby->player.watchProgress();
      if (source_) source_->serveOn(standby->player);
      standby->player.setPlayThrough(true);
      standby->player.setCacheProfile(kStandbyCache);
      standbys_.push_back(std::move(standby));
    }
    if (plan[slot] == standbys_[slot]->address) continue;
    // A stream the source is opening comes from it a moment later, on its
    // connection, instead of on a second one now.
    if (!plan[slot].empty() && source_ && source_->opening(plan[slot])) continue;
    load(*standbys_[slot], plan[slot], now);
  }
}

void StandbyPool::tick(double now) {
  for (auto& standby : standbys_) {
    Player& player = standby->player;
    player.pumpEvents();
    if (standby->address.empty()) continue;
    StandbyProgress& progress = standby->progress;
    progress.playing = player.playing.load();
    noteOutcome(*standby, now);
    if (!progress.playing) {
      const auto failing = backoff_.find(standby->address);
      if (failing == backoff_.end() || now >= nextRetryAt(failing->second)) load(*standby, standby->address, now);
      continue;
    }
    progress.restarted = player.fileLoaded.load();
    // As the core last told them: a read now would wait while the core's
    // video output waits for drawHidden, below in the same frame.
    progress.waitingForCache = player.watchedPausedForCache();
    const double position = player.watchedPosition();
    if (progress.restarted && !std::isnan(position) && standby->position.moved(position)) progress.lastAdvance = now;
    if (progress.restarted && !progress.pictureDrawn && now - standby->lastAudioCheck >= kAudioPollInterval) {
      standby->lastAudioCheck = now;
      // Asked without waiting (as the position): the answer comes by a
      // later frame's events.
      if (player.toldAudioOnly()) progress.pictureDrawn = *player.toldAudioOnly();
      player.askAudioOnly();
    }
  }
}

void StandbyPool::drawHidden() {
  for (auto& standby : standbys_) {
    if (standby->address.empty()) continue;
    const bool previewed = !preview_.address.empty() && standby->address == preview_.address;
    const bool drew = previewed
                          ? standby->player.renderHidden(preview_.width, preview_.height, preview_.framebuffer)
                          : standby->player.renderHidden(kHiddenSide, kHiddenSide);
    if (!drew) continue;
    standby->progress.pictureDrawn = true;
    if (previewed) preview_.drawn = true;
  }
}

void StandbyPool::setPreview(const std::string& address, unsigned framebuffer, int width, int height) {
  if (address == preview_.address && framebuffer == preview_.framebuffer && width == preview_.width &&
      height == preview_.height)
    return;
  preview_ = Preview{address, framebuffer, width, height, false};
}

bool StandbyPool::takeOver(Player& shown, const std::string& address, const std::string& shownAddress,
                           double now) {
  Standby* standby = find(address);
  if (!standby || !standbyWorthTakingOver(standby->progress, now)) return false;
  shown.exchangeCores(standby->player);
  // Its cache is a standby's (a second or so), just made larger: a pause for
  // it now would hold the picture the viewer has just been given.
  shown.restartJoin();
  shown.setPlayThrough(false);
  keepAsStandby(*standby, shownAddress, now);
  return true;
}

StandbyPool::Standby* StandbyPool::spare() {
  if (suspended_ || standbys_.empty()) return nullptr;
  for (auto& standby : standbys_)
    if (standby->address.empty()) return standby.get();
  for (auto& standby : standbys_)
    if (std::find(wanted_.begin(), wanted_.end(), standby->address) == wanted_.end()) return standby.get();
  // Every core holds a wanted channel: the plan lists the likeliest first.
  for (auto wanted = wanted_.rbegin(); wanted != wanted_.rend(); ++wanted)
    if (Standby* standby = find(*wanted)) return standby;
  return nullptr;
}

bool StandbyPool::keepShownStream(Player& shown, const std::string& shownAddress, double now) {
  if (shownAddress.empty() || !shown.playing.load()) return false;
  Standby* standby = spare();
  if (!standby) return false;
  shown.exchangeCores(standby->player);
  shown.setPlayThrough(false);
  keepAsStandby(*standby, shownAddress, now);
  return true;
}

void StandbyPool::keepAsStandby(Standby& standby, const std::string& shownAddress, double now) {
  // It was drawn in full a frame ago.
  Player& former = standby.player;
  former.setMute(true);
  former.setPlayThrough(true);
  standby.restart(shownAddress, now);
  if (shownAddress.empty() || !former.playing.load()) {
    // Nothing of it to keep: a stopped or failed stream is opened afresh.
    load(standby, shownAddress, now);
    return;
  }
  // A stream that had shown its picture goes on from where it is; one still
  // opening counts as opening from now.
  standby.loaded = true;
  standby.progress.playing = true;
  standby.progress.restarted = former.fileLoaded.load();
  standby.progress.pictureDrawn = standby.progress.restarted;
  standby.progress.lastAdvance = standby.progress.restarted ? now : -1.0;
  const double position = former.watchedPosition();
  standby.position = std::isnan(position) ? PositionWatch() : PositionWatch(position);
}

void StandbyPool::setSuspended(bool suspended, double now) {
  if (suspended == suspended_) return;
  suspended_ = suspended;
  if (suspended) {
    for (auto& standby : standbys_) load(*standby, "", now);
    return;
  }
  follow(wanted_, now);
}

}  // namespace ondrix
