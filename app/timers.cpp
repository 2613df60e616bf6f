#include "app/timers.h"

#include "app/app.h"

namespace ondrix {

bool audioPollDue(const App& app, double now) { return now - app.lastAudioCheck > kAudioPollInterval; }

bool refetchDue(const App& app, double now) {
  return !app.online && !app.toast.empty() && now >= app.toastUntil;
}

bool streamRestartDue(const App& app, bool playing, double now) {
  // current always indexes the list (it is installed once, before any switch);
  // the bound is checked anyway because the caller indexes with it.
  const bool hasChannel = isChannelIndex(app, app.current);
  return hasChannel && !playing && now - app.lastReconnect > kStreamRestartInterval;
}

bool screenshotDue(const App& app, double now) {
  return !app.options.screenshotPath.empty() && !app.screenshotTaken &&
         now - app.startTime >= app.options.screenshotAfter;
}

}  // namespace ondrix
