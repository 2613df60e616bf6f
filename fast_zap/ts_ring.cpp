#include "fast_zap/ts_ring.h"

#include <algorithm>
#include <cstring>

#include "epg/si_reader.h"

namespace ondrix {

namespace {

constexpr std::uint16_t kPatPid = 0x0000;
constexpr std::uint16_t kNullPid = 0x1FFF;
constexpr std::uint16_t kSdtPid = 0x11;
constexpr std::uint16_t kEitPid = 0x12;
constexpr std::size_t kPidCount = 0x2000;
constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kPmtTableId = 0x02;
constexpr std::uint8_t kNoCounter = 0xFF;
constexpr std::uint8_t kRepeatedCounter = 0x10;
constexpr std::uint64_t kNoIndexPackets = TsRing::kNoIndexBytes / kTsPacketSize;

// MPEG-2 CRC-32 (polynomial 0x04C11DB7, not reflected, no final inversion):
// run over a whole section with its CRC field it gives 0.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    table[i] = value;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

std::uint32_t sectionCrc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
  return crc;
}

// The section of `tableId` that starts in this payload (a unit start: the
// pointer_field first), whole within the packet, in force now (not a "next"
// one), with a good CRC; empty otherwise.
std::span<const std::uint8_t> sectionIn(std::span<const std::uint8_t> payload, std::uint8_t tableId) {
  if (payload.empty()) return {};
  const std::size_t start = 1 + std::size_t{payload[0]};
  if (start + 3 > payload.size()) return {};
  std::span<const std::uint8_t> section = payload.subspan(start);
  if (section[0] != tableId || (section[1] & 0x80) == 0) return {};
  const std::size_t length = (std::size_t{section[1] & 0x0Fu} << 8) | section[2];
  if (length < 9 || 3 + length > section.size()) return {};  // the long header and the CRC at least
  section = section.first(3 + length);
  if ((section[5] & 0x01) == 0 || sectionCrc(section) != 0) return {};
  return section;
}

std::uint16_t pidAt(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(((bytes[0] & 0x1F) << 8) | bytes[1]);
}

enum class NalKind { Skip, RandomAccess, OtherSlice };

NalKind nalKind(std::uint8_t header, TsVideoCodec codec) {
  if (codec == TsVideoCodec::H264) {
    const unsigned type = header & 0x1F;
    if (type == 5) return NalKind::RandomAccess;
    if (type >= 1 && type <= 4) return NalKind::OtherSlice;  // non-IDR slice, data partitions
    return NalKind::Skip;                                      // SEI, SPS, PPS, AUD, ...
  }
  const unsigned type = (header >> 1) & 0x3F;
  if (type >= 16 && type <= 23) return NalKind::RandomAccess;  // BLA, IDR, CRA, reserved IRAP
  if (type <= 31) return NalKind::OtherSlice;                   // every other VCL type
  return NalKind::Skip;                                         // VPS, SPS, PPS, AUD, SEI, ...
}

}  // namespace

TsVideoCodec videoCodecOfStreamType(std::uint8_t streamType) {
  switch (streamType) {
    case 0x1B: return TsVideoCodec::H264;
    case 0x24: return TsVideoCodec::Hevc;
    default: return TsVideoCodec::None;
  }
}

namespace {

struct PesScan {
  std::optional<bool> verdict;
  std::size_t resume = 0;  // where a later scan of a longer prefix goes on
};

// pesStartsKeyFrame, going on from `from` (a `resume` that an earlier scan
// of a shorter prefix of the same PES returned, or 0): the tap adds a
// packet's payload at a time and reads each byte once.
PesScan scanPes(std::span<const std::uint8_t> pes, TsVideoCodec codec, std::size_t from) {
  if (codec == TsVideoCodec::None) return {false};
  static constexpr std::uint8_t kPrefix[] = {0x00, 0x00, 0x01};
  for (std::size_t i = 0; i < std::min<std::size_t>(3, pes.size()); ++i)
    if (pes[i] != kPrefix[i]) return {false};
  if (pes.size() > 3 && (pes[3] & 0xF0) != 0xE0) return {false};  // not a video stream_id
  if (pes.size() > 6 && (pes[6] & 0xC0) != 0x80) return {false};  // no optional PES header
  if (pes.size() < 9) return {};
  const std::size_t start = 9 + std::size_t{pes[8]};
  const std::size_t declared = (std::size_t{pes[4]} << 8) | pes[5];  // 0: unbounded (video)
  std::size_t end = pes.size();
  bool whole = false;
  if (declared != 0) {
    if (6 + declared < start) return {false};
    if (6 + declared <= end) {
      end = 6 + declared;
      whole = true;
    }
  }
  // Annex B: NAL units follow 00 00 01 (a 4-byte start code is a zero byte
  // and this); emulation prevention keeps the pattern out of their bodies.
  std::size_t i = std::max(start, from);
  for (; i + 3 < end; ++i) {
    if (pes[i + 2] > 1) {
      i += 2;  // neither i, i+1 nor i+2 can start a code
      continue;
    }
    if (pes[i] != 0 || pes[i + 1] != 0 || pes[i + 2] != 1) continue;
    switch (nalKind(pes[i + 3], codec)) {
      case NalKind::RandomAccess: return {true};
      case NalKind::OtherSlice: return {false};
      case NalKind::Skip: i += 2; break;
    }
  }
  if (whole) return {false};
  return {std::nullopt, std::min(i, end)};
}

}  // namespace

std::optional<bool> pesStartsKeyFrame(std::span<const std::uint8_t> pes, TsVideoCodec codec) {
  return scanPes(pes, codec, 0).verdict;
}

TsRing::TsRing(std::size_t maxBytes)
    : maxPackets_(maxBytes / kTsPacketSize), counters_(kPidCount, kNoCounter) {
  carry_.reserve(kTsPacketSize);
  pes_.reserve(kPesCheckBytes);
}

std::uint64_t TsRing::begin() const { return beginPacket_ * kTsPacketSize; }
std::uint64_t TsRing::end() const { return endPacket_ * kTsPacketSize; }

// Two copies of the loop: one that also hands the service information's
// packets to the reader, and one without a reader that does nothing more
// per packet than before there was one.
void TsRing::append(std::span<const std::uint8_t> bytes, double now) {
  if (serviceInformation_) {
    appendPackets<true>(bytes, now);
  } else {
    appendPackets<false>(bytes, now);
  }
}

template <bool kReading>
void TsRing::appendPackets(std::span<const std::uint8_t> bytes, double now) {
  // The bytes are carry_ followed by `bytes`; position p runs over both.
  const std::size_t carried = carry_.size();
  const std::size_t total = carried + bytes.size();
  const auto at = [&](std::size_t i) { return i < carried ? carry_[i] : bytes[i - carried]; };
  std::size_t p = 0;
  while (p + kTsPacketSize < total) {
    if (at(p) != kTsSyncByte || at(p + kTsPacketSize) != kTsSyncByte) {
      ++p;
      ++skipped_;
      continue;
    }
    if (p >= carried) {
      take<kReading>(bytes.data() + (p - carried), now);
    } else {
      Packet joined;
      for (std::size_t i = 0; i < kTsPacketSize; ++i) joined[i] = at(p + i);
      // carry_ holds at most one packet: one that ends in it ends with it.
      take<kReading>(joined.data(), p + kTsPacketSize <= carried ? carryNow_ : now);
    }
    p += kTsPacketSize;
  }
  // What is left is shorter than a packet and its follower's sync byte.
  if (p < carried) {
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(p));
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
  } else {
    carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p - carried), bytes.end());
  }
  if (!bytes.empty()) carryNow_ = now;
}

template <bool kReading>
void TsRing::take(const std::uint8_t* packet, double arrived) {
  store(packet);
  if constexpr (kReading) {
    const std::uint16_t pid = pidAt(packet + 1);
    if (pid == kSdtPid || pid == kEitPid) serviceInformation_->feed(std::span<const std::uint8_t>(packet, kTsPacketSize));
  }
  readPacket(packet, endPacket_ - 1, arrived);
  keepBounds();
}

void TsRing::store(const std::uint8_t* packet) {
  if (blocks_.empty()) firstBlockPacket_ = endPacket_ - endPacket_ % kBlockPackets;
  const std::uint64_t slot = endPacket_ - firstBlockPacket_;
  if (slot / kBlockPackets == blocks_.size()) {
    if (spareBlocks_.empty()) {
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
    } else {
      blocks_.push_back(std::move(spareBlocks_.back()));
      spareBlocks_.pop_back();
    }
  }
  std::memcpy(blocks_[slot / kBlockPackets].get() + (slot % kBlockPackets) * kTsPacketSize, packet,
              kTsPacketSize);
  ++endPacket_;
}

void TsRing::readPacket(const std::uint8_t* packet, std::uint64_t number, double arrived) {
  if (packet[1] & 0x80) return;  // transport_error_indicator: held, but nothing in it is read
  const bool unitStart = (packet[1] & 0x40) != 0;
  const std::uint16_t pid = pidAt(packet + 1);
  const unsigned control = (packet[3] >> 4) & 0x03;
  const unsigned counter = packet[3] & 0x0F;
  if (control == 0) return;  // reserved: no adaptation field, no payload
  std::size_t payload = 4;
  bool discontinuity = false;
  bool randomAccess = false;
  if (control & 0x02) {
    const std::size_t length = packet[4];
    if (length > (control == 0x03 ? 182u : 183u)) return;  // ill-formed adaptation field
    if (length > 0) {
      discontinuity = (packet[5] & 0x80) != 0;
      randomAccess = (packet[5] & 0x40) != 0;
    }
    payload = 5 + length;
  }
  if ((control & 0x01) == 0 || pid == kNullPid) return;
  const Continuity continuity = followCounter(pid, counter, discontinuity, packet);
  if (continuity == Continuity::Repeated) return;  // the same packet again
  const std::span<const std::uint8_t> data(packet + payload, kTsPacketSize - payload);
  if (pid == kPatPid) {
    if (unitStart) readPat(packet, data);
  } else if (pmtPid_ != 0 && pid == pmtPid_) {
    if (unitStart) readPmt(packet, data);
  } else if (codec_ != TsVideoCodec::None && pid == videoPid_) {
    if (continuity == Continuity::Broken) candidate_.active = false;  // its PES lost a piece
    readVideo(number, arrived, unitStart, randomAccess, data);
  }
}

TsRing::Continuity TsRing::followCounter(std::uint16_t pid, unsigned counter, bool discontinuity,
                                         const std::uint8_t* packet) {
  std::uint8_t& last = counters_[pid];
  const std::uint8_t before = last;
  last = static_cast<std::uint8_t>(counter);
  if (discontinuity || before == kNoCounter) return Continuity::Next;
  const unsigned previous = before & 0x0F;
  if (counter == ((previous + 1) & 0x0F)) return Continuity::Next;
  if (counter == previous && (before & kRepeatedCounter) == 0 && repeatsPrevious(packet)) {
    last = static_cast<std::uint8_t>(counter | kRepeatedCounter);  // one repeat is allowed
    return Continuity::Repeated;
  }
  ++continuityErrors_;
  return Continuity::Broken;
}

bool TsRing::repeatsPrevious(const std::uint8_t* packet) const {
  // Only a copy sent right after the original counts: the counter alone
  // would take a restarted stream's first packet for one now and then.
  if (endPacket_ < beginPacket_ + 2) return false;
  const std::uint64_t slot = endPacket_ - 2 - firstBlockPacket_;
  const std::uint8_t* previous = blocks_[slot / kBlockPackets].get() + (slot % kBlockPackets) * kTsPacketSize;
  return std::memcmp(previous, packet, kTsPacketSize) == 0;
}

void TsRing::readPat(const std::uint8_t* packet, std::span<const std::uint8_t> payload) {
  const std::span<const std::uint8_t> section = sectionIn(payload, kPatTableId);
  if (section.empty()) return;
  // Programs from the long header on to the CRC; program 0 names the NIT.
  for (std::size_t i = 8; i + 4 + 4 <= section.size(); i += 4) {
    const auto program = static_cast<std::uint16_t>((section[i] << 8) | section[i + 1]);
    if (program == 0) continue;
    const std::uint16_t pid = pidAt(&section[i + 2]);
    std::memcpy(pat_.data(), packet, kTsPacketSize);
    havePat_ = true;
    if (program != programNumber_ || pid != pmtPid_) {
      programNumber_ = program;
      pmtPid_ = pid;
      havePmt_ = false;  // that PMT described another program
    }
    return;
  }
}

void TsRing::readPmt(const std::uint8_t* packet, std::span<const std::uint8_t> payload) {
  const std::span<const std::uint8_t> section = sectionIn(payload, kPmtTableId);
  if (section.size() < 16) return;  // long header, PCR PID, program_info_length, CRC
  const auto program = static_cast<std::uint16_t>((section[3] << 8) | section[4]);
  if (program != programNumber_) return;
  const std::size_t streamsEnd = section.size() - 4;
  std::size_t i = 12 + ((std::size_t{section[10] & 0x0Fu} << 8) | section[11]);
  std::uint16_t videoPid = 0;
  TsVideoCodec codec = TsVideoCodec::None;
  for (; i + 5 <= streamsEnd; i += 5 + ((std::size_t{section[i + 3] & 0x0Fu} << 8) | section[i + 4])) {
    codec = videoCodecOfStreamType(section[i]);
    if (codec == TsVideoCodec::None) continue;
    videoPid = pidAt(&section[i + 1]);
    break;
  }
  if (videoPid != videoPid_ || codec != codec_) {
    // The key frames held belong to the old video stream.
    keyFrames_.clear();
    candidate_.active = false;
    videoPid_ = videoPid;
    codec_ = codec;
  }
  std::memcpy(pmt_.data(), packet, kTsPacketSize);
  havePmt_ = true;
}

void TsRing::readVideo(std::uint64_t number, double arrived, bool unitStart, bool randomAccess,
                       std::span<const std::uint8_t> payload) {
  if (unitStart) {
    candidate_.active = false;  // a PES that ended undecided is no key frame
    if (!randomAccess) return;
    candidate_ = {true, number, arrived};
    pes_.clear();
    pesScanned_ = 0;
  }
  if (!candidate_.active) return;
  const std::size_t room = kPesCheckBytes - pes_.size();
  pes_.insert(pes_.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min(room, payload.size())));
  const PesScan scan = scanPes(pes_, codec_, pesScanned_);
  if (!scan.verdict) {
    pesScanned_ = scan.resume;
    if (pes_.size() >= kPesCheckBytes) candidate_.active = false;
    return;
  }
  candidate_.active = false;
  if (*scan.verdict && candidate_.packet >= beginPacket_)
    keyFrames_.push_back({candidate_.packet * kTsPacketSize, candidate_.arrived});
}

void TsRing::keepBounds() {
  if (endPacket_ - beginPacket_ > maxPackets_) dropBefore(endPacket_ - maxPackets_);
  if (keyFrames_.empty()) {
    const std::uint64_t limit = std::min(maxPackets_, kNoIndexPackets);
    if (endPacket_ - beginPacket_ > limit) dropBefore(endPacket_ - limit);
    return;
  }
  // Two GOPs: from the second newest key frame on; nothing before the oldest.
  while (keyFrames_.size() > 2) keyFrames_.pop_front();
  dropBefore(keyFrames_.front().offset / kTsPacketSize);
}

void TsRing::dropBefore(std::uint64_t packet) {
  if (packet <= beginPacket_) return;
  beginPacket_ = packet;
  while (!keyFrames_.empty() && keyFrames_.front().offset < begin()) keyFrames_.pop_front();
  while (!blocks_.empty() && firstBlockPacket_ + kBlockPackets <= beginPacket_) {
    spareBlocks_.push_back(std::move(blocks_.front()));
    blocks_.pop_front();
    firstBlockPacket_ += kBlockPackets;
  }
}

std::size_t TsRing::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset < begin() || offset >= end()) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end() - offset));
  std::uint64_t position = offset - firstBlockPacket_ * kTsPacketSize;
  for (std::size_t copied = 0; copied < count;) {
    const std::size_t within = static_cast<std::size_t>(position % kBlockBytes);
    const std::size_t n = std::min(count - copied, kBlockBytes - within);
    std::memcpy(out.data() + copied, blocks_[static_cast<std::size_t>(position / kBlockBytes)].get() + within, n);
    copied += n;
    position += n;
  }
  return count;
}

std::vector<std::uint8_t> TsRing::tables() const {
  if (!havePat_ || !havePmt_) return {};
  std::vector<std::uint8_t> bytes(pat_.begin(), pat_.end());
  bytes.insert(bytes.end(), pmt_.begin(), pmt_.end());
  return bytes;
}

}  // namespace ondrix
