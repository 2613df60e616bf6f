// The one way a stream reaches the shown player: a switch's start, the
// restart of a stream that stopped, the first load once a late server
// answers. With fast zapping the standby pool hears of every load here, so
// a fresh load always gets the link and the processor to itself until it
// shows, and a switch to a neighbour can take over its standby instead.
// Main thread only; with a pool, the window's GL context must be current.
#pragma once

#include <string>

#include "app/extension.h"

struct App;
struct ClientChannel;

namespace ondrix {
class StandbyPool;
class StreamSource;
}

class ShownStream {
 public:
  explicit ShownStream(App& app) : app_(app) {}

  // The pool of fast zapping, or null (then every start is a plain load).
  void setStandbys(ondrix::StandbyPool* standbys) { standbys_ = standbys; }
  // Where a fresh load may play from memory (the stream taps), or null.
  void setSource(ondrix::StreamSource* source) { source_ = source; }
  // The run's extensions, told before the shown stream gives way and before
  // a core shows a stream; null or empty: none.
  void setExtensions(const Extensions* extensions) { extensions_ = extensions; }

  // What an accepted switch does before its start: stops the shown player, as
  // a switch always has; with a pool nothing, so that the shown stream can
  // stay on as a standby and a load replaces it directly.
  void stopForSwitch();
  // The start of an accepted switch: a take-over of the channel's standby
  // when one is worth it (the viewer's mute and volume go with the picture),
  // else load(channel.url), with a pool on a spare core while the channel
  // left plays on in a standby. A load that fails leaves the player stopped.
  bool start(const ClientChannel& channel, std::string* error);
  // Loads url on the shown player afresh; the standbys stop until it shows.
  // False with the player's message in *error (which may be null).
  bool load(const std::string& url, std::string* error);

  // The shown player loads a stream of its own that has not shown yet (a
  // stream taken over from a standby had joined before: it never counts).
  bool loadingAfresh() const;

 private:
  // Loads url on the shown player; the standbys but the one holding `kept`
  // (may be empty) stop until it shows.
  bool loadAfresh(const std::string& url, const std::string& kept, std::string* error);
  // Gives a core just taken from the pool the viewer's mute and volume.
  void applyViewerSound();
  void streamLeaving();
  void streamComing();

  App& app_;
  ondrix::StandbyPool* standbys_ = nullptr;
  ondrix::StreamSource* source_ = nullptr;
  const Extensions* extensions_ = nullptr;
  bool fromStandby_ = false;  // the shown core came from the pool; nothing loaded since
};
