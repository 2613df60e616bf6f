// A core's restarts of playback (a seek or a load done), seen through a
// client handle of the caller's own: the player drains its own handle's
// events. Polled from the caller's thread; destroyed before the core goes.
#pragma once

#include <mpv/client.h>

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

}  // namespace testsupport
