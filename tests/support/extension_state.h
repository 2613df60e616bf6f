// The state each extension of a windowed run keeps, for tests that read it:
// null (or an empty record's absence) when the run has no such extension.
#pragma once

#include "app/extensions.h"
#include "app/windowed.h"
#include "fast_zap/fast_zap_extension.h"
#include "recording/recording_extension.h"
#include "remember/remember_extension.h"
#include "timeshift/timeshift_extension.h"
#include "tracks/tracks_extension.h"

namespace testsupport {

inline ondrix::StandbyPool* standbysOf(const WindowedRun& run) {
  const auto* fastZap = findExtension<FastZapExtension>(run.extensions);
  return fastZap ? fastZap->standbys.get() : nullptr;
}

inline ondrix::StreamTaps* tapsOf(const WindowedRun& run) {
  const auto* fastZap = findExtension<FastZapExtension>(run.extensions);
  return fastZap ? fastZap->taps.get() : nullptr;
}

// The list's preview texture was made: never without fast zapping.
inline bool previewMade(const WindowedRun& run) {
  const auto* fastZap = findExtension<FastZapExtension>(run.extensions);
  return fastZap && fastZap->preview.made();
}

inline Timeshift& timeshiftOf(const WindowedRun& run) { return findExtension<TimeshiftExtension>(run.extensions)->state; }

inline Recording& recordingOf(const WindowedRun& run) {
  return findExtension<RecordingExtension>(run.extensions)->recording;
}

inline Teletext& teletextOf(const WindowedRun& run) { return findExtension<TracksExtension>(run.extensions)->teletext; }

}  // namespace testsupport
