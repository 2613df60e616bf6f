/*
 * Drains the event queue of its own weak mpv client without blocking and remembers whether a
 * playback restart was among the events, until a reset clears it.
 */
#include "support/restart_watch.h"

namespace testsupport {

RestartWatch::RestartWatch(mpv_handle* core)
    : handle_(core ? mpv_create_weak_client(core, "restart-watch") : nullptr) {}

RestartWatch::~RestartWatch() {
  if (handle_) mpv_destroy(handle_);
}

bool RestartWatch::restarted() {
  while (handle_) {
    const mpv_event* event = mpv_wait_event(handle_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) restarted_ = true;
  }
  return restarted_;
}

void RestartWatch::reset() {
  // Empties the queue first, so that an older restart cannot turn up after the reset.
  restarted();
  restarted_ = false;
}

}  // namespace testsupport
