// --remember in the windowed run: the state file of the channel server
// (remember/remember.h, in the folder of remember/state_file.h) read at start-up into
// App, and App's state written back when it changes, at most once every
// kRememberInterval and once more at shutdown. A file that does not read is
// set aside and the run starts with the defaults; a file that cannot be
// written gives one toast and the run plays on. Main thread only; without
// the flag none of this exists.
#pragma once

#include <filesystem>
#include <string>

#include "app/app.h"
#include "remember/remember.h"

namespace ondrix {

inline constexpr double kRememberInterval = 1.0;  // seconds between two writes at least

}  // namespace ondrix

class RememberedServer {
 public:
  // The state of app.server's host:port in `folder` (ondrix::stateFolder(app.environment) in the
  // program; empty: nowhere to keep it, which the start toast then says).
  RememberedServer(std::filesystem::path folder, const App& app);

  // Start-up, once the player has a core and before its first load: reads
  // the file into app.viewer (volume, audio and subtitle choices, favourites)
  // and gives the core the volume and mute, so the first sound has them.
  // The same as read, then applySound.
  void restore(App& app);
  // The file into app.viewer; the player is not touched. Before the window,
  // where the list comes that early, so the channel to start on is known.
  void read(App& app);
  // The volume and mute read to the player's core, once it has one.
  void applySound(App& app);
  // The list index to start on: the channel watched last when the list
  // still has it (ondrix::rememberedIndex), else 0.
  int startIndex(const App& app) const;
  // After the first switch, whose own toast would hide it: what went wrong
  // with the file at start-up, if anything.
  void showStartToast(App& app);
  // Every frame: once kRememberInterval has passed since the last look,
  // writes the state if it differs from what the file last took; a write
  // that failed is tried again at each look until one succeeds.
  void keep(App& app, double now);
  // Shutdown: writes what the file has not taken yet.
  void flush(App& app);

  const std::filesystem::path& file() const { return file_; }

 private:
  ondrix::RememberedState stateOf(const App& app) const;
  void writeIfChanged(App& app);

  std::filesystem::path file_;  // empty when there is no state folder
  ondrix::RememberedState written_;  // the state the file last took: written or read
  double nextLook_ = 0.0;
  bool writable_ = true;  // false when a bad file could not be set aside: it is left alone
  bool toldUnwritable_ = false;  // since the last write that succeeded
  std::string startToast_;
  bool read_ = false;  // a state was read into app.viewer
};
