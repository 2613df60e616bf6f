// Listens to one mpv core beside its owner, through a client handle of its
// own (the owner drains its own handle's events), on a thread of its own, so
// that what the core says is heard however slowly the test runs frames.
// Destroyed before the core goes. The thread and the handle are this one's;
// what is heard is the caller's: its `listen` runs on the thread.
#pragma once

#include <mpv/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class CoreListener {
 public:
  // A weak client of `core` named `name`; none when `core` is null.
  CoreListener(mpv_handle* core, const char* name);
  // Stops and joins the thread, then destroys the handle: a holder keeps its
  // listener as its last member, so that the thread ends before anything it
  // writes to goes.
  ~CoreListener();
  CoreListener(const CoreListener&) = delete;
  CoreListener& operator=(const CoreListener&) = delete;

  bool attached() const { return handle_ != nullptr; }
  // The handle, to ask for log messages and observe properties before start.
  mpv_handle* handle() const { return handle_; }

  // Runs `listen` on the thread (once, with the handle) when attached. It
  // returns once stopping() holds, which the destructor sets and wakes the
  // handle's wait for; it may also stop by itself.
  void start(std::function<void(mpv_handle*)> listen);
  bool stopping() const { return stop_; }
  void stop() { stop_ = true; }

 private:
  mpv_handle* handle_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A log message as one line, "prefix: text", the final newline left out.
std::string logLine(const mpv_event_log_message& message);

}  // namespace testsupport
