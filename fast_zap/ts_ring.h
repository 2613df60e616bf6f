// A bounded ring of one channel's MPEG-TS bytes as a tap receives them,
// with what a load from memory needs: the newest PAT and PMT, and an index
// of the key frames still held. Pure logic: bytes and arrival times in,
// bytes out; the connection, the threads and the clock stay outside.
// Not thread-safe: the tap that owns it locks around every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ondrix {

class SiReader;

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::uint8_t kTsSyncByte = 0x47;

// The video codec of the program's first video stream, from the PMT's stream
// type: what the key-frame check reads the PES payload as.
enum class TsVideoCodec { None, H264, Hevc };

// The stream type of a PMT entry as a video codec we can check: 0x1B H.264,
// 0x24 HEVC; None for any other.
TsVideoCodec videoCodecOfStreamType(std::uint8_t streamType);

// Whether the start of a video PES (from its packet_start_code_prefix on,
// as much of it as has arrived) holds a random access picture: an IDR slice
// (H.264 nal_unit_type 5) or an IRAP one (HEVC 16 to 23). nullopt while the
// bytes end before the first slice NAL unit says either way (more of the PES
// may settle it); false once a slice of another kind, or an ill-formed PES
// header, shows it is not one.
std::optional<bool> pesStartsKeyFrame(std::span<const std::uint8_t> pes, TsVideoCodec codec);

// A key frame held in the ring: where its first packet starts (an offset as
// TsRing counts them), and the `now` of the append that brought that
// packet's last byte.
struct TsKeyFrame {
  std::uint64_t offset = 0;
  double arrived = 0.0;
  bool operator==(const TsKeyFrame&) const = default;
};

class TsRing {
 public:
  // `maxBytes`: never more packets held than this (rounded down to whole
  // packets). Of that, only the bytes from the second newest key frame on
  // are kept (two GOPs), or, without an index, the newest kNoIndexBytes.
  explicit TsRing(std::size_t maxBytes);

  // Bytes as they came off the connection, cut anywhere: however they are
  // cut, the same packets are taken. A packet counts once the sync byte of
  // the one after it has arrived 188 bytes on (so the newest packet waits
  // for the next one's first byte); bytes where that does not hold (garbage,
  // a cut packet of a stream that restarted, a false 0x47) are skipped and
  // counted, one by one, until two sync bytes 188 apart are found again.
  void append(std::span<const std::uint8_t> bytes, double now);

  // Offsets of the oldest packet held and just past the newest one. Offsets
  // count the bytes of every packet taken since the tap's first byte, held
  // or dropped, but not skipped bytes: the held bytes are one run from
  // begin() to end(), and every packet starts at a multiple of 188.
  std::uint64_t begin() const;
  std::uint64_t end() const;
  std::size_t heldBytes() const { return static_cast<std::size_t>(end() - begin()); }

  // Copies held bytes from `offset` on (any offset, not only a packet's
  // start) into `out`; the count copied (0 when `offset` is at end() or
  // outside what is held).
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // The key frames held, oldest first. Empty for a stream that marks none
  // (no random_access_indicator on a video PES start that the NAL check
  // confirms): such a stream is not served from memory.
  const std::deque<TsKeyFrame>& keyFrames() const { return keyFrames_; }

  // The newest PAT and PMT packets (the PMT of the PAT's first program), in
  // that order, each as it arrived (whole packets); empty until both came.
  std::vector<std::uint8_t> tables() const;
  // Both have come: tables() is not empty.
  bool hasTables() const { return havePat_ && havePmt_; }

  // The program_number of the PAT's first program; 0 until a PAT came.
  std::uint16_t programNumber() const { return programNumber_; }

  // Every packet of PID 0x11 (SDT) or 0x12 (EIT) taken from now on goes to
  // `reader` too (null: to none), as the ring takes it: no copy,
  // and nothing more per packet of the other PIDs than a look at the PID;
  // without a reader, nothing more per packet at all.
  void readServiceInformation(SiReader* reader) { serviceInformation_ = reader; }

  TsVideoCodec videoCodec() const { return codec_; }
  std::uint16_t videoPid() const { return videoPid_; }
  // Skipped bytes, and packets whose continuity counter did not follow (a
  // copy sent right after its original, or a discontinuity_indicator, is
  // no error).
  std::uint64_t skippedBytes() const { return skipped_; }
  std::uint64_t continuityErrors() const { return continuityErrors_; }

  // Without a key-frame index, what is held (never served, only measured).
  static constexpr std::size_t kNoIndexBytes = 256 * 1024;
  // How much of a PES marked random access is read for its NAL units before
  // it counts as no key frame.
  static constexpr std::size_t kPesCheckBytes = 8 * 1024;

 private:
  // Packets live in blocks of this many; a block whose packets were all
  // dropped is kept for reuse, so a steady stream allocates nothing once
  // its first GOPs came (the memory stays at the most ever held, a block
  // over at most).
  static constexpr std::size_t kBlockPackets = 348;  // 65424 bytes
  static constexpr std::size_t kBlockBytes = kBlockPackets * kTsPacketSize;
  using Packet = std::array<std::uint8_t, kTsPacketSize>;
  enum class Continuity { Next, Repeated, Broken };

  // A video PES start marked random access, whose NAL units are being read.
  struct Candidate {
    bool active = false;
    std::uint64_t packet = 0;  // packet number: offset / 188
    double arrived = 0.0;
  };

  template <bool kReading>
  void appendPackets(std::span<const std::uint8_t> bytes, double now);
  template <bool kReading>
  void take(const std::uint8_t* packet, double arrived);
  void store(const std::uint8_t* packet);
  void readPacket(const std::uint8_t* packet, std::uint64_t number, double arrived);
  Continuity followCounter(std::uint16_t pid, unsigned counter, bool discontinuity, const std::uint8_t* packet);
  bool repeatsPrevious(const std::uint8_t* packet) const;
  void readPat(const std::uint8_t* packet, std::span<const std::uint8_t> payload);
  void readPmt(const std::uint8_t* packet, std::span<const std::uint8_t> payload);
  void readVideo(std::uint64_t number, double arrived, bool unitStart, bool randomAccess,
                 std::span<const std::uint8_t> payload);
  void keepBounds();
  void dropBefore(std::uint64_t packet);

  std::uint64_t maxPackets_ = 0;
  std::uint64_t beginPacket_ = 0;  // numbers of packets taken, from 0
  std::uint64_t endPacket_ = 0;
  std::uint64_t firstBlockPacket_ = 0;  // number of the first slot of blocks_.front()
  std::deque<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<std::unique_ptr<std::uint8_t[]>> spareBlocks_;

  std::vector<std::uint8_t> carry_;  // undecided bytes of the last appends, at most one packet
  double carryNow_ = 0.0;            // the `now` of the append that brought carry_'s last byte

  std::deque<TsKeyFrame> keyFrames_;
  Candidate candidate_;
  std::vector<std::uint8_t> pes_;  // the candidate's PES so far, up to kPesCheckBytes
  std::size_t pesScanned_ = 0;     // how far its NAL units were looked through

  Packet pat_{};
  Packet pmt_{};
  bool havePat_ = false;
  bool havePmt_ = false;
  std::uint16_t programNumber_ = 0;
  std::uint16_t pmtPid_ = 0;  // 0: none known (PID 0 is the PAT's own)
  std::uint16_t videoPid_ = 0;
  TsVideoCodec codec_ = TsVideoCodec::None;

  // Per PID: the last continuity counter (low 4 bits), with 0x10 once its
  // one allowed repeat came (a copy of the packet just before), 0xFF before
  // any.
  std::vector<std::uint8_t> counters_;
  std::uint64_t skipped_ = 0;
  std::uint64_t continuityErrors_ = 0;
  SiReader* serviceInformation_ = nullptr;
};

}  // namespace ondrix
