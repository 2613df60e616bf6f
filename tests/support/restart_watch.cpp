/*
 * Both classes read playback restarts from a weak libmpv client of their own, which does not keep
 * the core alive. RestartWatch empties its event queue when asked; RestartStamp waits on its queue
 * in a thread and shares the result under mutex_.
 */
#include "support/restart_watch.h"

#include <utility>

namespace testsupport {

RestartWatch::RestartWatch(mpv_handle* core)
    : handle_(core ? mpv_create_weak_client(core, "restart-watch") : nullptr) {}

RestartWatch::~RestartWatch() {
  if (handle_) mpv_destroy(handle_);
}

bool RestartWatch::restarted() {
  while (handle_) {
    // A time-out of 0 never blocks: MPV_EVENT_NONE means the queue is empty.
    const mpv_event* event = mpv_wait_event(handle_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) restarted_ = true;
  }
  return restarted_;
}

void RestartWatch::reset() {
  restarted();
  restarted_ = false;
}

RestartStamp::RestartStamp(mpv_handle* core, std::function<double()> stamp)
    : handle_(core ? mpv_create_weak_client(core, "restart-stamp") : nullptr), stamp_(std::move(stamp)) {
  if (handle_) thread_ = std::thread([this] { watch(); });
}

RestartStamp::~RestartStamp() {
  // The flag goes first so the woken thread sees it; the join precedes mpv_destroy because the
  // thread still waits on the handle.
  stopping_ = true;
  if (handle_) mpv_wakeup(handle_);
  if (thread_.joinable()) thread_.join();
  if (handle_) mpv_destroy(handle_);
}

void RestartStamp::arm() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = true;
  stamped_.reset();
}

std::optional<double> RestartStamp::stamped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stamped_;
}

void RestartStamp::watch() {
  while (!stopping_) {
    const mpv_event* event = mpv_wait_event(handle_, 1.0);
    if (event->event_id == MPV_EVENT_SHUTDOWN) return;
    if (event->event_id != MPV_EVENT_PLAYBACK_RESTART) continue;
    const double now = stamp_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (armed_ && !stamped_) stamped_ = now;
  }
}

}  // namespace testsupport
