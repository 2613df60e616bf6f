// MPEG-TS clock references and key frames of a test medium.
#include "support/ts_timeline.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Transport stream packets have a fixed length, so read() steps by it from byte 0 and does not
// search for sync bytes.
constexpr std::size_t kPacket = 188;

// The presentation time of a video PES that starts in `payload` (the rest of
// the packet, `size` bytes); NaN when it is no video PES or has none.
double videoPts(const unsigned char* pes, std::size_t size) {
  // The time stamp's last byte is pes[13], so fourteen bytes must be there.
  if (size < 14) return NAN;
  const bool video = pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[3] & 0xF0) == 0xE0;
  if (!video || !(pes[7] & 0x80)) return NAN;
  // The 33-bit time is spread over five bytes as 3, 8, 7, 8 and 7 bits, and the shifts drop the
  // marker bits between them. It counts at 90 kHz: 900000 ticks are 10 s.
  const std::int64_t ticks = (std::int64_t{pes[9] >> 1 & 7} << 30) | (std::int64_t{pes[10]} << 22) |
                             (std::int64_t{pes[11] >> 1} << 15) | (std::int64_t{pes[12]} << 7) | (pes[13] >> 1);
  return static_cast<double>(ticks) / 90000.0;
}

}  // namespace

std::optional<TsTimeline> TsTimeline::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves this empty, which ends in nullopt below for want of
  // references.
  const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  TsTimeline timeline;
  timeline.size_ = data.size();
  int clockPid = -1;
  std::vector<std::uint64_t> offsets;
  std::vector<double> times;
  for (std::size_t at = 0; at + kPacket <= data.size(); at += kPacket) {
    const unsigned char* p = &data[at];
    if (p[0] != 0x47 || !(p[3] & 0x20) || p[4] == 0) continue;  // no adaptation field to read
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    // The flags byte and the six bytes of a clock reference make seven.
    if (p[4] >= 7 && (p[5] & 0x10)) {
      if (clockPid < 0) clockPid = pid;
      if (pid == clockPid) {
        // The 33-bit base counts at 90 kHz; times 300 plus the 9-bit extension it becomes a 27 MHz
        // count.
        const std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) |
                                   (std::uint64_t{p[8]} << 9) | (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
        const std::uint64_t extension = (std::uint64_t{p[10] & 1u} << 8) | p[11];
        offsets.push_back(at);
        times.push_back(static_cast<double>(base * 300 + extension) / 27e6);
      }
    }
    const bool unitStart = (p[1] & 0x40) != 0;
    const bool randomAccess = (p[5] & 0x40) != 0;
    // Four header bytes and the length byte come before the adaptation field's content: a length
    // of 7 puts the payload at 12. A length too large for the packet is caught by the check below.
    const std::size_t payload = 5 + std::size_t{p[4]};
    if (!unitStart || !randomAccess || !(p[3] & 0x10) || payload >= kPacket) continue;
    const double pts = videoPts(p + payload, kPacket - payload);
    if (!std::isnan(pts)) timeline.keys_.push_back({at, pts});
  }
  if (times.size() < 2) return std::nullopt;
  const double span = times.back() - times.front();
  // The last reference does not mark the end of the file, so one average step is added: references
  // at 0, 1 and 2 s give 3 s.
  timeline.duration_ = span + span / static_cast<double>(times.size() - 1);
  // With the first reference also at time 0, all bytes before it read as 0.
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

double TsTimeline::at(std::uint64_t absolute) const {
  const std::uint64_t byte = absolute % size_;
  // The last reference at or before `byte`: offsets_ starts at 0 and ends at
  // the size, so one lies on each side.
  const auto next = std::upper_bound(offsets_.begin(), offsets_.end(), byte);
  const std::size_t i = std::min(static_cast<std::size_t>(next - offsets_.begin()) - 1, offsets_.size() - 2);
  const double b0 = static_cast<double>(offsets_[i]);
  const double b1 = static_cast<double>(offsets_[i + 1]);
  const double within = b1 > b0 ? times_[i] + (times_[i + 1] - times_[i]) * ((static_cast<double>(byte) - b0) / (b1 - b0))
                                : times_[i];
  // With 1000 bytes lasting 10 s, byte 2500 is two passes, 20 s, plus the time of byte 500.
  return static_cast<double>(absolute / size_) * duration_ + within;
}

double TsTimeline::keyFrameWait(std::uint64_t byte) const {
  if (keys_.empty()) return NAN;
  byte %= size_;
  // A key frame starting exactly at `byte` counts, with a wait of 0.
  const auto key = std::lower_bound(keys_.begin(), keys_.end(), byte,
                                    [](const KeyFrame& k, std::uint64_t b) { return k.byte < b; });
  if (key != keys_.end()) return at(key->byte) - at(byte);
  // Past the last key frame: in a 10 s file, from 8 s to a first key frame at 1 s is 3 s.
  return duration_ - at(byte) + at(keys_.front().byte);
}

}  // namespace testsupport
