/*
 * Runs a caller's function on a thread of its own over a weak mpv client handle, and takes both
 * down in a fixed order: flag, wakeup, join, destroy.
 */
#include "support/core_listener.h"

#include <utility>

namespace testsupport {

CoreListener::CoreListener(mpv_handle* core, const char* name)
    : handle_(core ? mpv_create_weak_client(core, name) : nullptr) {}

CoreListener::~CoreListener() {
  stop_ = true;
  if (!handle_) return;
  // Ends a blocking mpv_wait_event early, so the join need not wait out its timeout.
  mpv_wakeup(handle_);
  if (thread_.joinable()) thread_.join();
  mpv_destroy(handle_);
}

void CoreListener::start(std::function<void(mpv_handle*)> listen) {
  if (!handle_) return;
  thread_ = std::thread([this, listen = std::move(listen)] { listen(handle_); });
}

std::string logLine(const mpv_event_log_message& message) {
  std::string line = std::string(message.prefix) + ": " + message.text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace testsupport
