// When a live channel of the test server reaches its next key frame. The
// server (tools/demo-server --live) sends a media file at the pace of its
// clock references and logs where each connection began ("LIVE /media/FILE
// BYTE"); this reads the same file's references and key-frame packets, so a
// benchmark can tell how long a join had to wait for a key frame before any
// player could show a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class TsTimeline {
 public:
  // The references of the first PID that carries them, and the packets of
  // that PID that start a key frame (random access indicator set). Empty when
  // the file cannot be read or has neither.
  static std::optional<TsTimeline> read(const std::string& path);

  // Seconds of the file's own clock from the packet at `byte` (an offset
  // into the file, as the server logs it) until the first packet of the next
  // key frame, across the loop's end.
  double keyFrameWait(std::uint64_t byte) const;

 private:
  double timeAt(std::uint64_t byte) const;

  std::uint64_t size_ = 0;
  double duration_ = 0;
  std::vector<std::uint64_t> offsets_;  // references' packets, with 0 and the size around them
  std::vector<double> times_;           // their times from the first reference
  std::vector<std::uint64_t> keys_;     // key frames' first packets, in order
};

}  // namespace bench
