#include "recording/recorder.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/platform.h"
#include "player/stream_end.h"
#include "recording/recording.h"
#include "app/utf8_path.h"

namespace {

constexpr double kRecordToastSeconds = 4.0;
// Beyond this many files of one name and second something else is wrong.
constexpr int kMaxCopies = 99;
// Below this much room on the folder's disk, a copy that ended by itself
// ended because the disk is full.
constexpr std::uintmax_t kFullDiskBytes = 1 << 20;

// Creates the folder when missing and a file of a name not yet taken in it,
// so that mpv's copy never overwrites one; false with the reason in *error.
bool createRecordingFile(Recording& rec, const std::string& channelName, std::string* error) {
  const std::filesystem::path folder = ondrix::utf8Path(rec.folder);
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) {
    *error = rec.folder + ": " + code.message();
    return false;
  }
  const std::tm start = ondrix::calendarTime(std::time(nullptr), ondrix::TimeZone::Local);
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    rec.fileName = ondrix::recordingFileName(channelName, start, ondrix::kLocalNameRules, copy);
    const int failure = ondrix::createNewFile(folder / ondrix::utf8Path(rec.fileName));
    if (failure == 0) return true;
    if (failure != EEXIST) {
      *error = rec.folder + ": " + std::generic_category().message(failure);
      return false;
    }
  }
  *error = rec.fileName + ": " + std::generic_category().message(EEXIST);
  return false;
}

std::string filePath(const Recording& rec) { return ondrix::utf8Text(ondrix::utf8Path(rec.folder) / ondrix::utf8Path(rec.fileName)); }

void startRecording(App& app, Recording& recording) {
  const ClientChannel& channel = app.channels[static_cast<std::size_t>(app.current)];
  Recording rec;
  rec.folder = ondrix::videosFolder(app.environment);
  std::string error = "no home folder";
  if (rec.folder.empty() || !createRecordingFile(rec, channel.name, &error)) {
    showToast(app, "Cannot record: " + error, kRecordToastSeconds);
    return;
  }
  rec.core = std::make_unique<ondrix::Player>();
  // A copy that cannot open its stream says why, as the No signal card does.
  rec.core->watchLoads();
  if (!rec.core->init(&error) || !rec.core->recordUrl(channel.url, filePath(rec), &error)) {
    std::error_code ignored;
    std::filesystem::remove(ondrix::utf8Path(filePath(rec)), ignored);
    showToast(app, "Cannot record: " + error, kRecordToastSeconds);
    return;
  }
  rec.startedAt = app.clock();
  rec.channel = app.current;
  showToast(app, "Recording " + rec.fileName, kRecordToastSeconds);
  recording = std::move(rec);
}

// Why a copy ended that nobody stopped.
std::string endReason(const Recording& rec) {
  std::error_code code;
  const std::filesystem::space_info space = std::filesystem::space(ondrix::utf8Path(rec.folder), code);
  if (!code && space.available < kFullDiskBytes) return "the disk is full";
  return rec.core->lastError.empty() ? "the stream ended" : rec.core->lastError;
}

// The copy ended without a byte in its file: the stream never opened.
bool copiedNothing(const Recording& rec) {
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(ondrix::utf8Path(filePath(rec)), code);
  return !code && size == 0;
}

}  // namespace

void handleRecordKey(App& app, Recording& recording) {
  const bool shown = isChannelIndex(app, app.current);
  switch (ondrix::recordKeyAction(recording.core != nullptr, shown)) {
    case ondrix::RecordAction::Start:
      startRecording(app, recording);
      break;
    case ondrix::RecordAction::Stop:
      stopRecording(app, recording);
      break;
    case ondrix::RecordAction::Nothing:
      showToast(app, "No channel to record", kRecordToastSeconds);
      break;
  }
}

void stopRecording(App& app, Recording& rec) {
  if (!rec.core) return;
  // The copy closes its file on the way out: complete once stop returns.
  rec.core->stop();
  rec.core.reset();
  showToast(app, "Recording saved: " + rec.fileName, kRecordToastSeconds);
}

void keepRecording(App& app, Recording& rec) {
  if (!rec.core) return;
  if (app.current != rec.channel) {
    stopRecording(app, rec);
    return;
  }
  rec.core->pumpEvents();
  if (rec.core->playing.load()) return;
  if (copiedNothing(rec)) {
    // The empty file was made for the copy: no recording to name.
    const std::string& address = app.channels[static_cast<std::size_t>(rec.channel)].url;
    const std::string reason = ondrix::streamEndReason(address, rec.core->streamEnd(), rec.core->played());
    std::error_code ignored;
    std::filesystem::remove(ondrix::utf8Path(filePath(rec)), ignored);
    rec.core.reset();
    showToast(app, "Cannot record: " + reason, kRecordToastSeconds);
    return;
  }
  const std::string reason = endReason(rec);
  rec.core.reset();
  showToast(app, "Recording stopped (" + reason + "): " + rec.fileName, kRecordToastSeconds);
}
