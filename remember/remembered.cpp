/*
 * Carries the viewer's settings between the state file and App. Reading fills app.viewer and
 * written_, the copy of what the file holds; from then on each look builds a fresh state from App
 * and writes only if it differs from written_. The read has to come before applySound and
 * startIndex, which use its result. Trouble at start-up is kept as text until showStartToast,
 * while a failed write shows its toast directly.
 */
#include "remember/remembered.h"

#include <utility>

#include "remember/state_file.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStateToastSeconds = 5.0;

std::string shownName(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

RememberedServer::RememberedServer(fs::path folder, const App& app) {
  if (folder.empty()) {
    // With file_ left empty, read returns at once, and writable_ keeps the empty path from ever
    // being written.
    writable_ = false;
    startToast_ = "Cannot keep settings: no folder for them";
    return;
  }
  file_ = folder / ondrix::stateFileName(app.server.host, app.server.port);
}

void RememberedServer::restore(App& app) {
  read(app);
  applySound(app);
}

void RememberedServer::applySound(App& app) {
  // Without a state read, the player keeps the volume and mute it already has.
  if (!read_) return;
  app.player.setVolume(app.viewer.volume);
  app.player.setMute(app.viewer.muted);
}

void RememberedServer::read(App& app) {
  if (file_.empty()) return;
  ondrix::removeStaleTemporaries(file_);
  std::string text;
  std::string error;
  const ondrix::FileRead read = ondrix::readWholeFile(file_, text, &error);
  // A first run: no toast, and writing stays on, so the first change creates the file.
  if (read == ondrix::FileRead::Missing) return;
  ondrix::RememberedState state;
  if (read == ondrix::FileRead::Read && ondrix::readState(text, state) == ondrix::StateRead::Read) {
    // Copied before the moves below, which would leave its maps and favourites empty; the next
    // look would then see a difference and write for nothing.
    written_ = state;
    app.viewer.volume = state.volume;
    app.viewer.muted = state.muted;
    app.viewer.audioTracks = std::move(state.audioTracks);
    app.viewer.subtitleTracks = std::move(state.subtitleTracks);
    app.viewer.favourites = std::move(state.favourites);
    read_ = true;
    return;
  }
  // Cut short, damaged, of another version or unreadable: kept for a look,
  // and the run starts afresh.
  fs::path aside;
  // Moving the file away first matters, since the next changed state is written under the same
  // name and would replace it. After the move, writing goes on as usual.
  if (ondrix::setAside(file_, &aside, &error)) {
    startToast_ = "Saved settings could not be read; kept as " + shownName(aside);
    return;
  }
  writable_ = false;
  startToast_ = "Saved settings could not be read: " + error;
}

int RememberedServer::startIndex(const App& app) const {
  // Asks written_, as app.viewer is not given the last channel. Before a read, or with no match,
  // this falls to index 0.
  const int index = ondrix::rememberedIndex(app.channels, written_);
  return index < 0 ? 0 : index;
}

void RememberedServer::showStartToast(App& app) {
  if (startToast_.empty()) return;
  // The exchange empties the text, so a second call shows nothing.
  showToast(app, std::exchange(startToast_, {}), kStateToastSeconds);
}

void RememberedServer::keep(App& app, double now) {
  if (now < nextLook_) return;
  nextLook_ = now + ondrix::kRememberInterval;
  writeIfChanged(app);
}

void RememberedServer::flush(App& app) { writeIfChanged(app); }

ondrix::RememberedState RememberedServer::stateOf(const App& app) const {
  // Starts from written_ so the last channel survives when no current channel can replace it; all
  // other fields are overwritten.
  ondrix::RememberedState state = written_;
  // Before any channel played (a server down all along) the last one stays.
  if (isChannelIndex(app, app.current)) {
    const ClientChannel& channel = app.channels[static_cast<std::size_t>(app.current)];
    state.hasLast = true;
    state.lastNumber = channel.number;
    state.lastName = channel.name;
  }
  state.volume = app.viewer.volume;
  state.muted = app.viewer.muted;
  state.audioTracks = app.viewer.audioTracks;
  state.subtitleTracks = app.viewer.subtitleTracks;
  state.favourites = app.viewer.favourites;
  return state;
}

void RememberedServer::writeIfChanged(App& app) {
  if (!writable_) return;
  ondrix::RememberedState state = stateOf(app);
  // Compares values, not events: a volume moved from 80 to 70 and back between two looks writes
  // nothing.
  if (state == written_) return;
  std::string error;
  if (ondrix::writeWholeFile(file_, ondrix::writeState(state), &error)) {
    written_ = std::move(state);
    toldUnwritable_ = false;
    return;
  }
  // Kept as unwritten, so the next look and the shutdown try again; one toast
  // for a run of failures, not one a second.
  if (toldUnwritable_) return;
  toldUnwritable_ = true;
  showToast(app, "Cannot save settings: " + error, kStateToastSeconds);
}
