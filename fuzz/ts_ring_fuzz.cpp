// A tap's ring of MPEG-TS bytes, fed any bytes. The first input byte picks
// the ring's bound and seeds the chunk sizes; the rest is appended in drawn
// chunks. After every append: begin() <= end(), every byte appended is
// taken, skipped or waiting (less than a packet and its follower's sync
// byte), what is held stays within the bound and never shrinks at its end,
// key frames are at most two, in order, packet-aligned and within what is
// held, tables() is two whole packets or nothing, and read() never copies
// past end(). At the end, the same bytes appended whole give the same ring.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fast_zap/ts_ring.h"

namespace {

using ondrix::kTsPacketSize;
using ondrix::TsRing;

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::array<std::size_t, 8> kBounds = {0, 100, 5 * kTsPacketSize, 4000, 20000, 65536, 300000, 1 << 22};

void checkRing(const TsRing& ring, std::size_t maxBytes, std::uint64_t appended) {
  require(ring.begin() <= ring.end());
  require(ring.heldBytes() <= maxBytes / kTsPacketSize * kTsPacketSize);
  require(ring.heldBytes() % kTsPacketSize == 0);
  require(ring.end() + ring.skippedBytes() <= appended);
  require(appended - ring.end() - ring.skippedBytes() <= kTsPacketSize);
  require(ring.keyFrames().size() <= 2);
  std::uint64_t previous = 0;
  bool first = true;
  std::array<std::uint8_t, 1> sync{};
  for (const ondrix::TsKeyFrame& key : ring.keyFrames()) {
    require(key.offset >= ring.begin() && key.offset < ring.end());
    require((key.offset - ring.begin()) % kTsPacketSize == 0);
    require(first || key.offset > previous);
    require(ring.read(key.offset, sync) == 1 && sync[0] == ondrix::kTsSyncByte);
    previous = key.offset;
    first = false;
  }
  const std::vector<std::uint8_t> tables = ring.tables();
  require(tables.empty() || tables.size() == 2 * kTsPacketSize);
  for (std::size_t at = 0; at < tables.size(); at += kTsPacketSize) require(tables[at] == ondrix::kTsSyncByte);
  std::vector<std::uint8_t> out(700);
  require(ring.read(ring.end(), out) == 0);
  if (ring.heldBytes() > 0) {
    require(ring.read(ring.end() - 1, out) == 1);
    require(ring.read(ring.begin(), out) == std::min<std::size_t>(out.size(), ring.heldBytes()));
    require(out[0] == ondrix::kTsSyncByte);
  }
  if (ring.begin() > 0) require(ring.read(ring.begin() - 1, out) == 0);
}

std::vector<std::uint64_t> keyOffsets(const TsRing& ring) {
  std::vector<std::uint64_t> offsets;
  for (const ondrix::TsKeyFrame& key : ring.keyFrames()) offsets.push_back(key.offset);
  return offsets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t maxBytes = kBounds[data[0] & 0x07];
  std::uint32_t draw = 0x9E3779B9u * (data[0] | 1u);
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  TsRing ring(maxBytes);
  std::uint64_t appended = 0;
  std::uint64_t lastEnd = 0;
  for (std::size_t at = 0; at < stream.size();) {
    draw = draw * 1664525u + 1013904223u;
    // Mostly short chunks (cuts inside packets), now and then a long one.
    const std::size_t most = (draw >> 28) == 0 ? 65536 : 400;
    const std::size_t n = std::min<std::size_t>(1 + (draw >> 8) % most, stream.size() - at);
    ring.append(stream.subspan(at, n), double(at));
    at += n;
    appended += n;
    checkRing(ring, maxBytes, appended);
    require(ring.end() >= lastEnd);
    lastEnd = ring.end();
  }

  TsRing whole(maxBytes);
  whole.append(stream, 0.0);
  require(whole.begin() == ring.begin() && whole.end() == ring.end());
  require(whole.skippedBytes() == ring.skippedBytes());
  require(whole.continuityErrors() == ring.continuityErrors());
  require(keyOffsets(whole) == keyOffsets(ring));
  require(whole.tables() == ring.tables());
  require(whole.videoPid() == ring.videoPid() && whole.videoCodec() == ring.videoCodec());
  return 0;
}
