// A core's restarts of playback (a seek or a load done), seen through a
// client handle of the caller's own: the player drains its own handle's
// events. Polled from the caller's thread; destroyed before the core goes.
#pragma once

#include <mpv/client.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport {

class RestartWatch {
 public:
  explicit RestartWatch(mpv_handle* core);
  ~RestartWatch();
  RestartWatch(const RestartWatch&) = delete;
  RestartWatch& operator=(const RestartWatch&) = delete;

  // Takes the events so far: true once a restart was among them.
  bool restarted();
  // Forgets the restarts seen so far (and the events not yet taken).
  void reset();

 private:
  mpv_handle* handle_;
  bool restarted_ = false;
};

// A core's next restart of playback, stamped with `stamp` (the bytes a
// server has sent, say) the moment libmpv reports it, by a thread of its
// own: a measure free of how often, and how slowly, the test looks.
// Destroyed before the core goes.
class RestartStamp {
 public:
  RestartStamp(mpv_handle* core, std::function<double()> stamp);
  ~RestartStamp();
  RestartStamp(const RestartStamp&) = delete;
  RestartStamp& operator=(const RestartStamp&) = delete;

  // Forgets what was stamped: the next restart is stamped.
  void arm();
  // The stamp of the restart since arm(); none before it came.
  std::optional<double> stamped() const;

 private:
  void watch();

  mpv_handle* handle_;
  std::function<double()> stamp_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  bool armed_ = false;
  std::optional<double> stamped_;
  std::thread thread_;
};

}  // namespace testsupport
