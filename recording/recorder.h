// Recording the shown channel (--tv-keys): R starts copying its stream, as
// it arrives, into a new file in the user's videos folder (ondrix::videosFolder), and R again, a
// channel switch or the end of the stream stops it, each with a toast naming
// the file. The copy runs on a libmpv core of its own (Player::recordUrl),
// made at the start and released at the stop, so without a recording nothing
// of it exists. Main thread only; time through app.clock.
#pragma once

#include <memory>
#include <string>

#include "player/player.h"

struct App;

struct Recording {
  std::unique_ptr<ondrix::Player> core;  // null while nothing records
  std::string folder;                    // UTF-8, as the file's path
  std::string fileName;
  double startedAt = 0.0;  // app.clock() when the copy began
  int channel = -1;        // the list index that was shown then
};

// R and the media record key: starts or stops (recording/recording.h, recordKeyAction).
void handleRecordKey(App& app, Recording& recording);

// Once a frame while recording: ends the recording with a toast when the
// shown channel changed (a switch, a take-over from a standby) or the copy
// ended by itself (the stream ended, the disk is full).
void keepRecording(App& app, Recording& recording);

// Stops a running recording with the toast "Recording saved: FILE".
void stopRecording(App& app, Recording& recording);
