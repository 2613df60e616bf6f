// MPEG-TS clock references and key-frame packets of a live test channel.
#include "bench/ts_timeline.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace bench {

namespace {

// Turns a transport stream file into a map from byte offset to clock time, then answers how long
// playback from a given byte takes to reach a key frame. The scan in read() fills parallel offset
// and time lists plus a sorted key list; timeAt() interpolates between neighbouring references,
// and keyFrameWait() subtracts two such times, wrapping at the loop's end.
constexpr std::size_t kPacket = 188;

}  // namespace

std::optional<TsTimeline> TsTimeline::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  TsTimeline timeline;
  timeline.size_ = data.size();
  int clockPid = -1;
  std::vector<std::uint64_t> offsets;
  std::vector<double> times;
  for (std::size_t at = 0; at + kPacket <= data.size(); at += kPacket) {
    const unsigned char* p = &data[at];
    if (p[0] != 0x47) continue;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool adaptation = (p[3] & 0x20) != 0 && p[4] > 0;
    if (!adaptation) continue;
    // The length must cover the flags byte and the six clock bytes, hence 7.
    const bool hasClock = p[4] >= 7 && (p[5] & 0x10) != 0;
    if (hasClock && clockPid < 0) clockPid = pid;
    if (pid != clockPid) continue;
    if (hasClock) {
      const std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) |
                                 (std::uint64_t{p[8]} << 9) | (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
      const std::uint64_t extension = (std::uint64_t{p[10] & 1u} << 8) | p[11];
      offsets.push_back(at);
      // The base ticks at 90 kHz and the extension at 27 MHz: base 90000 with extension 0 gives
      // 1.0 s.
      times.push_back(static_cast<double>(base * 300 + extension) / 27e6);
    }
    const bool unitStart = (p[1] & 0x40) != 0;
    if (unitStart && (p[5] & 0x40) != 0) timeline.keys_.push_back(at);
  }
  if (times.size() < 2 || timeline.keys_.empty()) return std::nullopt;
  // The file plays for its span of references plus one reference step, as
  // the server counts it.
  const double span = times.back() - times.front();
  // With 101 references spanning 4.0 s, the step is 0.04 s and the duration 4.04 s.
  timeline.duration_ = span + span / static_cast<double>(times.size() - 1);
  timeline.offsets_.push_back(0);
  timeline.times_.push_back(0.0);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    timeline.offsets_.push_back(offsets[i]);
    timeline.times_.push_back(times[i] - times.front());
  }
  timeline.offsets_.push_back(timeline.size_);
  timeline.times_.push_back(timeline.duration_);
  return timeline;
}

double TsTimeline::timeAt(std::uint64_t byte) const {
  const auto next = std::upper_bound(offsets_.begin(), offsets_.end(), byte);
  // The clamp keeps i + 1 valid even when byte equals the file size, where upper_bound returns the
  // end.
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::ptrdiff_t>(next - offsets_.begin() - 1, 0)),
                                              offsets_.size() - 2);
  const double b0 = static_cast<double>(offsets_[i]);
  const double b1 = static_cast<double>(offsets_[i + 1]);
  const double t0 = times_[i];
  const double t1 = times_[i + 1];
  // A first reference at offset 0 duplicates the added 0 entry; the test avoids dividing by that
  // zero width.
  return b1 > b0 ? t0 + (t1 - t0) * ((static_cast<double>(byte) - b0) / (b1 - b0)) : t0;
}

double TsTimeline::keyFrameWait(std::uint64_t byte) const {
  byte %= size_;
  const auto key = std::lower_bound(keys_.begin(), keys_.end(), byte);
  if (key != keys_.end()) return timeAt(*key) - timeAt(byte);
  // No key remains before the end: at 9.5 s of 10 s, with the first key at 0.2 s, the wait is 0.7
  // s.
  return duration_ - timeAt(byte) + timeAt(keys_.front());
}

}  // namespace bench
