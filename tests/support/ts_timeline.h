// The clock of an MPEG-TS test medium: the stream time of any of its bytes,
// read from its own clock references (PCR), and where its video key frames
// lie. The live test server (tools/demo-server --live) plays a file at the
// pace of those references, looping, and logs the byte each connection began
// at (ChannelServer::liveJoins), so tests and benchmarks can tell from the
// file which stream time a join began at and how long it had to wait for a
// key frame before any player could show a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A video key frame as the muxer marked it (random access indicator at the
// start of a video PES): the offset of its first packet, and its
// presentation time in seconds.
struct KeyFrame {
  std::uint64_t byte = 0;
  double pts = 0;
};

class TsTimeline {
 public:
  // The clock references of the first PID that carries them, and the key
  // frames; none when the file cannot be read or has fewer than two
  // references.
  static std::optional<TsTimeline> read(const std::string& path);

  std::uint64_t size() const { return size_; }
  // How long one pass of the file plays: its span of references plus one
  // reference step, as the live server counts it.
  double duration() const { return duration_; }
  const std::vector<KeyFrame>& keyFrames() const { return keys_; }

  // Stream time of byte `absolute` counted from the first pass's start, the
  // file repeating after size(): interpolated between the references around it.
  double at(std::uint64_t absolute) const;
  // Seconds of stream from the packet at `byte` (an offset as the server
  // logs it) until the first packet of the next key frame, across the loop's
  // end; NaN for a file without key frames.
  double keyFrameWait(std::uint64_t byte) const;

 private:
  std::uint64_t size_ = 0;
  double duration_ = 0;
  std::vector<std::uint64_t> offsets_;  // references' packets, with 0 and the size around them
  std::vector<double> times_;           // their times from the first reference
  std::vector<KeyFrame> keys_;          // in file order
};

}  // namespace testsupport
