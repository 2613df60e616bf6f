// The tap's ring of MPEG-TS bytes and its key-frame finder, as tables: the
// PES check over NAL payloads of H.264 and HEVC; streams built packet by
// packet (key frames with and without the random access indicator, PAT and
// PMT changes, continuity errors, garbage, a cut packet, a stream that
// restarts) fed whole, cut at every byte and a byte at a time, all to the
// same result; the retention bounds; and files made by ffmpeg, whose key
// frames must be exactly those ffprobe reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fast_zap/ts_ring.h"
#include "support/media.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ondrix::kTsPacketSize;
using ondrix::TsKeyFrame;
using ondrix::TsRing;
using ondrix::TsVideoCodec;

constexpr std::uint16_t kPmtPid = 0x100;
constexpr std::uint16_t kVideoPid = 0x101;
constexpr std::uint16_t kAudioPid = 0x102;
constexpr std::uint16_t kOtherVideoPid = 0x111;
constexpr std::size_t kLargeRing = 64u << 20;

// H.264 nal_unit_type and HEVC nal_unit_type values the fixtures use.
enum : std::uint8_t { kAvcSlice = 1, kAvcIdr = 5, kAvcSei = 6, kAvcSps = 7, kAvcPps = 8, kAvcAud = 9 };
enum : std::uint8_t {
  kHevcTrailR = 1,
  kHevcRasl = 8,
  kHevcBlaWLp = 16,
  kHevcIdrWRadl = 19,
  kHevcCra = 21,
  kHevcVps = 32,
  kHevcSps = 33,
  kHevcPps = 34,
  kHevcAud = 35,
};

void add(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// A NAL unit after a 4-byte start code (3-byte when `shortCode`), with a
// body free of start-code patterns.
Bytes avcNal(std::uint8_t type, std::size_t body = 6, bool shortCode = false) {
  Bytes nal = shortCode ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
  nal.push_back(static_cast<std::uint8_t>(0x60 | type));
  nal.insert(nal.end(), body, 0x55);
  return nal;
}
Bytes hevcNal(std::uint8_t type, std::size_t body = 6) {
  Bytes nal{0, 0, 0, 1, static_cast<std::uint8_t>(type << 1), 0x01};
  nal.insert(nal.end(), body, 0x55);
  return nal;
}
Bytes nals(std::initializer_list<Bytes> units) {
  Bytes all;
  for (const Bytes& unit : units) add(all, unit);
  return all;
}
Bytes avcKey() { return nals({avcNal(kAvcAud, 1), avcNal(kAvcSps), avcNal(kAvcPps), avcNal(kAvcIdr, 40)}); }
Bytes avcDelta() { return nals({avcNal(kAvcAud, 1), avcNal(kAvcSlice, 40)}); }

// A video PES with a PTS, PES_packet_length 0 as video in TS has it.
Bytes pesOf(const Bytes& payload, std::uint8_t streamId = 0xE0) {
  Bytes pes{0, 0, 1, streamId, 0, 0, 0x80, 0x80, 5, 0x21, 0x00, 0x01, 0x00, 0x01};
  add(pes, payload);
  return pes;
}

std::uint32_t mpegCrc(const Bytes& bytes) {  // bit by bit, apart from the ring's table
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= std::uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

struct Stream {
  std::uint8_t type = 0;
  std::uint16_t pid = 0;
};

// Builds a transport stream packet by packet and says where each packet
// lands in the ring: its offset (skipped bytes not counted) and where its
// last byte lies in the bytes fed.
struct PacketFlags {
  bool unitStart = false;
  bool randomAccess = false;
  bool discontinuity = false;
  int skipCounter = 0;  // counter steps left out before this packet
};

class TsBuilder {
 public:
  struct Placed {
    std::uint64_t offset = 0;
    std::size_t lastByte = 0;
  };

  Placed packet(std::uint16_t pid, const Bytes& payload, PacketFlags flags = {}) {
    const bool adaptation = flags.randomAccess || flags.discontinuity || payload.size() < 184;
    std::uint8_t& counter = counters_[pid];
    counter = static_cast<std::uint8_t>((counter + flags.skipCounter) & 0x0F);
    Bytes p{0x47, static_cast<std::uint8_t>((flags.unitStart ? 0x40 : 0) | (pid >> 8)),
            static_cast<std::uint8_t>(pid & 0xFF),
            static_cast<std::uint8_t>((adaptation ? 0x30 : 0x10) | counter)};
    counter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
    if (adaptation) {
      const std::size_t length = 183 - payload.size();
      p.push_back(static_cast<std::uint8_t>(length));
      if (length > 0) {
        p.push_back(static_cast<std::uint8_t>((flags.discontinuity ? 0x80 : 0) | (flags.randomAccess ? 0x40 : 0)));
        p.insert(p.end(), length - 1, 0xFF);
      }
    }
    add(p, payload);
    EXPECT_EQ(p.size(), kTsPacketSize);
    return place(p);
  }

  // One section in one packet (pointer_field 0), CRC appended; `badCrc`
  // flips a bit of it.
  Placed section(std::uint16_t pid, Bytes body, bool badCrc = false) {
    const std::uint32_t crc = mpegCrc(body) ^ (badCrc ? 1u : 0u);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(crc >> shift));
    body.insert(body.begin(), 0);  // pointer_field
    body.resize(184, 0xFF);
    return packet(pid, body, {.unitStart = true});
  }
  Placed pat(std::uint16_t pmtPid = kPmtPid, std::uint16_t program = 1, std::uint8_t version = 0,
             bool badCrc = false) {
    Bytes body{0x00, 0xB0, 0, 0x00, 0x01, static_cast<std::uint8_t>(0xC1 | (version << 1)), 0, 0,
               0x00, 0x00, 0xE0, 0x10,  // program 0: the NIT, passed over
               static_cast<std::uint8_t>(program >> 8), static_cast<std::uint8_t>(program),
               static_cast<std::uint8_t>(0xE0 | (pmtPid >> 8)), static_cast<std::uint8_t>(pmtPid)};
    return section(0, withLength(body), badCrc);
  }
  Placed pmt(std::vector<Stream> streams, std::uint8_t version = 0, bool badCrc = false,
             std::uint16_t pmtPid = kPmtPid, std::uint16_t program = 1) {
    Bytes body{0x02, 0xB0, 0, static_cast<std::uint8_t>(program >> 8), static_cast<std::uint8_t>(program),
               static_cast<std::uint8_t>(0xC1 | (version << 1)), 0, 0,
               0xE1, 0x01,     // PCR PID
               0xF0, 0x03,     // program_info_length 3
               0x05, 0x01, 0x00};  // a descriptor to pass over
    for (const Stream& stream : streams) {
      body.insert(body.end(), {stream.type, static_cast<std::uint8_t>(0xE0 | (stream.pid >> 8)),
                               static_cast<std::uint8_t>(stream.pid), 0xF0, 0x02, 0x0A, 0x00});
    }
    return section(pmtPid, withLength(body), badCrc);
  }
  void tables(TsVideoCodec codec = TsVideoCodec::H264) {
    pat();
    pmt({{0x0F, kAudioPid}, {codec == TsVideoCodec::H264 ? std::uint8_t{0x1B} : std::uint8_t{0x24}, kVideoPid}});
  }

  // A PES in as many packets as it takes; where its first packet lands.
  Placed pes(std::uint16_t pid, const Bytes& pes, bool randomAccess, int skipCounterAfterFirst = 0) {
    const std::size_t first = std::min(pes.size(), randomAccess ? std::size_t{182} : std::size_t{184});
    const Placed start =
        packet(pid, Bytes(pes.begin(), pes.begin() + static_cast<std::ptrdiff_t>(first)),
               {.unitStart = true, .randomAccess = randomAccess});
    for (std::size_t at = first; at < pes.size(); at += 184) {
      const std::size_t n = std::min<std::size_t>(184, pes.size() - at);
      packet(pid, Bytes(pes.begin() + static_cast<std::ptrdiff_t>(at), pes.begin() + static_cast<std::ptrdiff_t>(at + n)),
             {.skipCounter = at == first ? skipCounterAfterFirst : 0});
    }
    return start;
  }
  Placed key(std::uint16_t pid = kVideoPid) { return pes(pid, pesOf(avcKey()), true); }
  void delta(std::uint16_t pid = kVideoPid) { pes(pid, pesOf(avcDelta()), false); }
  void audio() { packet(kAudioPid, Bytes(184, 0x33), {.unitStart = true}); }

  // Bytes that are no packet. The packet before them goes with them: the
  // sync byte that would confirm it is not where it should be.
  void garbage(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes_.push_back(i == n / 2 ? 0x47 : 0xA5);  // one false sync byte
    if (lastWasPacket_ && taken_ > 0) {
      --taken_;
      skipped_ += kTsPacketSize;
    }
    skipped_ += n;
    lastWasPacket_ = false;
  }
  // The first n bytes of a packet, the rest lost (a stream restarted).
  void cutPacket(std::size_t n) {
    Bytes p(kTsPacketSize, 0x55);
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x01;
    p[3] = 0x10;
    bytes_.insert(bytes_.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    skipped_ += n;
    lastWasPacket_ = false;
  }
  // The last packet once more, as the standard allows.
  void repeatLast() {
    Bytes last(bytes_.end() - static_cast<std::ptrdiff_t>(kTsPacketSize), bytes_.end());
    place(last);
  }
  // The counters as a stream that starts again from the top has them.
  void restartCounters() { counters_.clear(); }

  const Bytes& bytes() const { return bytes_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  static Bytes withLength(Bytes body) {
    const std::size_t length = body.size() - 3 + 4;  // after the length field, with the CRC
    body[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    body[2] = static_cast<std::uint8_t>(length);
    return body;
  }
  Placed place(const Bytes& p) {
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    lastWasPacket_ = true;
    return {kTsPacketSize * taken_++, bytes_.size() - 1};
  }

  Bytes bytes_;
  std::map<std::uint16_t, std::uint8_t> counters_;
  std::uint64_t taken_ = 0;
  std::uint64_t skipped_ = 0;
  bool lastWasPacket_ = false;
};

// Everything a ring shows, to compare feeds of the same bytes.
struct Seen {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  Bytes held;
  std::vector<std::uint64_t> keyOffsets;
  Bytes tables;
  TsVideoCodec codec = TsVideoCodec::None;
  std::uint16_t videoPid = 0;
  std::uint64_t skipped = 0;
  std::uint64_t continuityErrors = 0;
  bool operator==(const Seen&) const = default;
};

Seen seen(const TsRing& ring) {
  Seen s{ring.begin(), ring.end(), Bytes(ring.heldBytes()), {}, ring.tables(), ring.videoCodec(), ring.videoPid(),
         ring.skippedBytes(), ring.continuityErrors()};
  EXPECT_EQ(ring.read(ring.begin(), s.held), s.held.size());
  for (const TsKeyFrame& key : ring.keyFrames()) s.keyOffsets.push_back(key.offset);
  return s;
}

Bytes packetAt(const Bytes& stream, const TsBuilder::Placed& placed) {
  const auto last = stream.begin() + static_cast<std::ptrdiff_t>(placed.lastByte) + 1;
  return Bytes(last - static_cast<std::ptrdiff_t>(kTsPacketSize), last);
}

// ---------------------------------------------------------------------------
// The PES check alone.

struct PesCase {
  const char* name;
  Bytes pes;
  TsVideoCodec codec;
  std::optional<bool> expected;
};

Bytes cutTo(Bytes bytes, std::size_t n) {
  bytes.resize(n);
  return bytes;
}
Bytes withLengthField(Bytes pes) {
  const std::size_t length = pes.size() - 6;
  pes[4] = static_cast<std::uint8_t>(length >> 8);
  pes[5] = static_cast<std::uint8_t>(length);
  return pes;
}

const PesCase kPesCases[] = {
    {"AvcIdrAfterParameterSets", pesOf(avcKey()), TsVideoCodec::H264, true},
    {"AvcIdrAfterLongSei", pesOf(nals({avcNal(kAvcAud, 1), avcNal(kAvcSei, 600), avcNal(kAvcIdr)})),
     TsVideoCodec::H264, true},
    {"AvcIdrWithThreeByteStartCodes", pesOf(nals({avcNal(kAvcSps, 6, true), avcNal(kAvcIdr, 6, true)})),
     TsVideoCodec::H264, true},
    {"AvcNonIdrSlice", pesOf(avcDelta()), TsVideoCodec::H264, false},
    {"AvcNonIdrSliceBeforeIdr", pesOf(nals({avcNal(kAvcSlice), avcNal(kAvcIdr)})), TsVideoCodec::H264, false},
    {"AvcDataPartition", pesOf(nals({avcNal(kAvcSps), avcNal(2)})), TsVideoCodec::H264, false},
    {"AvcParameterSetsOnlySoFar", pesOf(nals({avcNal(kAvcAud, 1), avcNal(kAvcSps), avcNal(kAvcPps)})),
     TsVideoCodec::H264, std::nullopt},
    {"AvcStartCodeWithoutItsHeaderYet", cutTo(pesOf(avcKey()), pesOf(avcKey()).size() - 41), TsVideoCodec::H264,
     std::nullopt},
    {"AvcWholePesWithoutSlice", withLengthField(pesOf(nals({avcNal(kAvcSps), avcNal(kAvcPps)}))),
     TsVideoCodec::H264, false},
    {"HevcIdr", pesOf(nals({hevcNal(kHevcAud, 1), hevcNal(kHevcVps), hevcNal(kHevcSps), hevcNal(kHevcPps),
                            hevcNal(kHevcIdrWRadl, 40)})),
     TsVideoCodec::Hevc, true},
    {"HevcCra", pesOf(nals({hevcNal(kHevcAud, 1), hevcNal(kHevcCra)})), TsVideoCodec::Hevc, true},
    {"HevcBla", pesOf(nals({hevcNal(kHevcBlaWLp)})), TsVideoCodec::Hevc, true},
    {"HevcTrailing", pesOf(nals({hevcNal(kHevcAud, 1), hevcNal(kHevcTrailR)})), TsVideoCodec::Hevc, false},
    {"HevcRasl", pesOf(nals({hevcNal(kHevcRasl)})), TsVideoCodec::Hevc, false},
    {"HeaderDataStillArriving", cutTo(pesOf(avcKey()), 11), TsVideoCodec::H264, std::nullopt},
    {"FixedHeaderStillArriving", cutTo(pesOf(avcKey()), 5), TsVideoCodec::H264, std::nullopt},
    {"NoStartCodePrefix", Bytes{0, 1, 1, 0xE0, 0, 0, 0x80, 0x80, 0}, TsVideoCodec::H264, false},
    {"AudioStreamId", pesOf(avcKey(), 0xC0), TsVideoCodec::H264, false},
    {"NoOptionalHeader", Bytes{0, 0, 1, 0xE0, 0, 0, 0x0F, 0x80, 0, 0, 0, 0, 1, 0x65}, TsVideoCodec::H264, false},
    {"PacketLengthShorterThanHeader", Bytes{0, 0, 1, 0xE0, 0, 2, 0x80, 0x80, 5, 0, 0, 0, 0, 0}, TsVideoCodec::H264,
     false},
    {"UnknownCodec", pesOf(avcKey()), TsVideoCodec::None, false},
};

void PrintTo(const PesCase& row, std::ostream* out) { *out << row.name; }

class PesCheck : public testing::TestWithParam<PesCase> {};

TEST_P(PesCheck, TellsKeyFrameFromTheNalUnits) {
  const PesCase& row = GetParam();
  EXPECT_EQ(ondrix::pesStartsKeyFrame(row.pes, row.codec), row.expected);
}

INSTANTIATE_TEST_SUITE_P(TsRing, PesCheck, testing::ValuesIn(kPesCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every prefix of a key frame's PES is undecided until the IDR's header byte
// has arrived, and a key frame from there on; the same for a delta frame.
TEST(TsRing, PesCheckDecidesAtTheFirstSliceHeader) {
  struct Row {
    Bytes pes;
    std::size_t sliceHeader;  // index of the first slice's NAL header byte
    bool key;
  };
  const Bytes key = pesOf(avcKey());
  const Bytes delta = pesOf(avcDelta());
  for (const Row& row : {Row{key, key.size() - 41, true}, Row{delta, delta.size() - 41, false}}) {
    ASSERT_EQ(row.pes[row.sliceHeader] & 0x1F, row.key ? kAvcIdr : kAvcSlice);
    for (std::size_t n = 0; n <= row.pes.size(); ++n) {
      const std::optional<bool> verdict =
          ondrix::pesStartsKeyFrame(std::span(row.pes).first(n), TsVideoCodec::H264);
      if (n <= row.sliceHeader) {
        EXPECT_EQ(verdict, std::nullopt) << n;
      } else {
        EXPECT_EQ(verdict, row.key) << n;
      }
    }
  }
}

TEST(TsRing, KnowsTheVideoStreamTypes) {
  const std::pair<std::uint8_t, TsVideoCodec> rows[] = {
      {0x1B, TsVideoCodec::H264}, {0x24, TsVideoCodec::Hevc}, {0x02, TsVideoCodec::None},
      {0x0F, TsVideoCodec::None}, {0x06, TsVideoCodec::None}, {0x00, TsVideoCodec::None}};
  for (const auto& [type, codec] : rows) EXPECT_EQ(ondrix::videoCodecOfStreamType(type), codec) << int{type};
}

// ---------------------------------------------------------------------------
// Streams built packet by packet.

struct StreamCase {
  const char* name;
  // Builds the stream; pushes the key frames the ring must index.
  std::function<void(TsBuilder&, std::vector<TsBuilder::Placed>&)> build;
  TsVideoCodec codec;
  std::uint64_t continuityErrors;
  bool tables;  // PAT and PMT both held
};

using Keys = std::vector<TsBuilder::Placed>;

const StreamCase kStreamCases[] = {
    {"MarkedAvcKeyFrames",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.audio();
       ts.delta();
       ts.delta();
       keys.push_back(ts.key());
       ts.delta();
     },
     TsVideoCodec::H264, 0, true},
    {"IdrWithoutIndicatorIsNoKeyFrame",
     [](TsBuilder& ts, Keys&) {
       ts.tables();
       ts.pes(kVideoPid, pesOf(avcKey()), false);
       ts.delta();
       ts.pes(kVideoPid, pesOf(avcKey()), false);
     },
     TsVideoCodec::H264, 0, true},
    {"IndicatorOnDeltaFrameIsNoKeyFrame",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       ts.pes(kVideoPid, pesOf(avcDelta()), true);
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"IdrInTheSecondPacketOfItsPes",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.pes(kVideoPid, pesOf(nals({avcNal(kAvcSps), avcNal(kAvcSei, 400), avcNal(kAvcIdr, 300)})),
                             true));
       ts.delta();
     },
     TsVideoCodec::H264, 0, true},
    {"IdrPastTheBoundIsNoKeyFrame",
     [](TsBuilder& ts, Keys&) {
       ts.tables();
       ts.pes(kVideoPid, pesOf(nals({avcNal(kAvcSei, TsRing::kPesCheckBytes), avcNal(kAvcIdr, 300)})), true);
       ts.delta();
     },
     TsVideoCodec::H264, 0, true},
    {"UndecidedWhenTheNextPesStarts",
     [](TsBuilder& ts, Keys&) {
       ts.tables();
       ts.pes(kVideoPid, pesOf(nals({avcNal(kAvcSps), avcNal(kAvcPps)})), true);
       ts.pes(kVideoPid, pesOf(nals({avcNal(kAvcIdr)})), false);  // the IDR belongs to no marked start
     },
     TsVideoCodec::H264, 0, true},
    {"HevcIrapKinds",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables(TsVideoCodec::Hevc);
       keys.push_back(ts.pes(kVideoPid, pesOf(nals({hevcNal(kHevcVps), hevcNal(kHevcIdrWRadl, 40)})), true));
       ts.pes(kVideoPid, pesOf(nals({hevcNal(kHevcTrailR, 40)})), false);
       ts.pes(kVideoPid, pesOf(nals({hevcNal(kHevcRasl, 40)})), true);
       keys.push_back(ts.pes(kVideoPid, pesOf(nals({hevcNal(kHevcAud, 1), hevcNal(kHevcCra, 40)})), true));
     },
     TsVideoCodec::Hevc, 0, true},
    {"VideoBeforeTablesIsNotIndexed",
     [](TsBuilder& ts, Keys& keys) {
       ts.key();
       ts.tables();
       ts.delta();
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"PmtBeforePatCountsOnlyWhenItComesAgain",
     [](TsBuilder& ts, Keys& keys) {
       ts.pmt({{0x1B, kVideoPid}});
       ts.key();
       ts.pat();
       ts.key();  // the PMT is not known yet
       ts.pmt({{0x1B, kVideoPid}});
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"PmtWithBadCrcIsIgnored",
     [](TsBuilder& ts, Keys&) {
       ts.pat();
       ts.pmt({{0x1B, kVideoPid}}, 0, true);
       ts.key();
     },
     TsVideoCodec::None, 0, false},
    {"PatWithBadCrcIsIgnored",
     [](TsBuilder& ts, Keys&) {
       ts.pat(kPmtPid, 1, 0, true);
       ts.pmt({{0x1B, kVideoPid}});
       ts.key();
     },
     TsVideoCodec::None, 0, false},
    {"PmtWithoutVideo",
     [](TsBuilder& ts, Keys&) {
       ts.pat();
       ts.pmt({{0x0F, kAudioPid}, {0x02, kVideoPid}});  // MPEG-2 video: not checked
       ts.key();
     },
     TsVideoCodec::None, 0, true},
    {"NewPmtVersionWithTheSameVideoKeepsTheIndex",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.pmt({{0x1B, kVideoPid}, {0x0F, kAudioPid}}, 1);
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"PmtMovingTheVideoDropsTheIndex",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       ts.key();
       ts.key();
       ts.pmt({{0x1B, kOtherVideoPid}}, 1);
       ts.key();  // the old PID: no longer the video
       keys.push_back(ts.key(kOtherVideoPid));
     },
     TsVideoCodec::H264, 0, true},
    {"PmtChangingTheCodecDropsTheIndex",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       ts.key();
       ts.pmt({{0x24, kVideoPid}}, 1);
       ts.key();  // H.264 units read as HEVC are all non-VCL types (50 to 52): undecided
       keys.push_back(ts.pes(kVideoPid, pesOf(nals({hevcNal(kHevcIdrWRadl)})), true));
     },
     TsVideoCodec::Hevc, 0, true},
    {"PatMovingThePmt",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.pat(0x200, 1, 1);
       ts.pmt({{0x1B, kVideoPid}}, 0, false, kPmtPid);  // the old PMT PID: passed over
       ts.pmt({{0x1B, kVideoPid}}, 0, false, 0x200);    // the same video: the index stays
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"ContinuityBreakInsideAKeyFramePes",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       ts.pes(kVideoPid, pesOf(nals({avcNal(kAvcSps), avcNal(kAvcSei, 300), avcNal(kAvcIdr, 40)})), true, 1);
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 1, true},
    {"ContinuityBreakOnAudioOnly",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.audio();
       ts.packet(kAudioPid, Bytes(184, 0x33), {.skipCounter = 3});
       ts.audio();
     },
     TsVideoCodec::H264, 1, true},
    {"RepeatedPacketIsNoError",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.repeatLast();  // the key frame's last packet twice: read once
       ts.delta();
     },
     TsVideoCodec::H264, 0, true},
    {"ThirdCopyIsAnError",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       ts.audio();
       ts.repeatLast();
       ts.repeatLast();
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 1, true},
    {"DiscontinuityIndicatorIsNoError",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       ts.audio();
       ts.packet(kAudioPid, Bytes(100, 0x33), {.unitStart = true, .discontinuity = true, .skipCounter = 5});
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"GarbageBeforeTheFirstPacket",
     [](TsBuilder& ts, Keys& keys) {
       ts.garbage(300);
       ts.tables();
       keys.push_back(ts.key());
     },
     TsVideoCodec::H264, 0, true},
    {"GarbageBetweenPacketsTakesThePacketBefore",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.audio();
       ts.audio();  // lost with the garbage
       ts.garbage(77);
       ts.delta();
       keys.push_back(ts.key());
       ts.audio();
     },
     TsVideoCodec::H264, 1, true},  // the lost audio packet's counter step
    {"StreamRestartsAfterACutPacket",
     [](TsBuilder& ts, Keys& keys) {
       ts.tables();
       keys.push_back(ts.key());
       ts.delta();
       ts.cutPacket(101);
       ts.restartCounters();  // the server loops its file: counters start again
       ts.tables();
       ts.delta();
       keys.push_back(ts.key());
       ts.delta();
     },
     TsVideoCodec::H264, 3, true},  // PAT, PMT and video counters start over
};

void PrintTo(const StreamCase& row, std::ostream* out) { *out << row.name; }

class StreamFeed : public testing::TestWithParam<StreamCase> {};

// Fed whole, the ring indexes the row's key frames with their packets'
// bytes, counts the skipped bytes and the continuity errors.
TEST_P(StreamFeed, IndexesTheKeyFrames) {
  const StreamCase& row = GetParam();
  TsBuilder ts;
  Keys keys;
  row.build(ts, keys);
  // The very last packet waits for a follower: give it one.
  ts.audio();
  TsRing ring(kLargeRing);
  ring.append(ts.bytes(), 1.0);

  std::vector<std::uint64_t> expected;
  for (const TsBuilder::Placed& key : keys) expected.push_back(key.offset);
  if (expected.size() > 2) expected.erase(expected.begin(), expected.end() - 2);
  const Seen s = seen(ring);
  EXPECT_EQ(s.keyOffsets, expected);
  for (const TsBuilder::Placed& key : keys) {
    if (std::find(s.keyOffsets.begin(), s.keyOffsets.end(), key.offset) == s.keyOffsets.end()) continue;
    Bytes packet(kTsPacketSize);
    ASSERT_EQ(ring.read(key.offset, packet), kTsPacketSize);
    EXPECT_EQ(packet, packetAt(ts.bytes(), key));
  }
  EXPECT_EQ(s.codec, row.codec);
  EXPECT_EQ(s.skipped, ts.skipped());
  EXPECT_EQ(s.continuityErrors, row.continuityErrors);
  EXPECT_EQ(s.tables.size(), row.tables ? 2 * kTsPacketSize : 0u);
  EXPECT_EQ(s.end + ts.skipped() + kTsPacketSize, ts.bytes().size());  // all but the follower
}

// Cut in two at every byte, the ring ends as fed whole, and a key frame's
// arrival is the append that brought its first packet's last byte.
TEST_P(StreamFeed, AnyCutGivesTheSameRing) {
  const StreamCase& row = GetParam();
  TsBuilder ts;
  Keys keys;
  row.build(ts, keys);
  ts.audio();
  const Bytes& bytes = ts.bytes();
  TsRing whole(kLargeRing);
  whole.append(bytes, 1.0);
  const Seen expected = seen(whole);

  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    TsRing ring(kLargeRing);
    ring.append(std::span(bytes).first(cut), 1.0);
    ring.append(std::span(bytes).subspan(cut), 2.0);
    ASSERT_EQ(seen(ring), expected) << "cut at " << cut;
    for (const TsKeyFrame& key : ring.keyFrames()) {
      const auto placed = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.offset == key.offset; });
      ASSERT_NE(placed, keys.end());
      EXPECT_EQ(key.arrived, placed->lastByte < cut ? 1.0 : 2.0) << "cut at " << cut;
    }
  }

  TsRing trickle(kLargeRing);
  for (std::size_t i = 0; i < bytes.size(); ++i) trickle.append(std::span(bytes).subspan(i, 1), double(i));
  EXPECT_EQ(seen(trickle), expected);
  for (const TsKeyFrame& key : trickle.keyFrames()) {
    const auto placed = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.offset == key.offset; });
    ASSERT_NE(placed, keys.end());
    EXPECT_EQ(key.arrived, double(placed->lastByte));
  }
}

INSTANTIATE_TEST_SUITE_P(TsRing, StreamFeed, testing::ValuesIn(kStreamCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// What is held.

// GOPs of one key frame and `deltas` delta frames each (two packets a frame).
Keys addGops(TsBuilder& ts, int count, int deltas) {
  Keys keys;
  for (int g = 0; g < count; ++g) {
    keys.push_back(ts.key());
    for (int d = 0; d < deltas; ++d) ts.delta();
  }
  return keys;
}

TEST(TsRing, HoldsFromTheSecondNewestKeyFrame) {
  TsBuilder ts;
  ts.tables();
  const Keys keys = addGops(ts, 5, 300);
  ts.audio();
  TsRing ring(kLargeRing);
  ring.append(ts.bytes(), 1.0);
  ASSERT_EQ(ring.keyFrames().size(), 2u);
  EXPECT_EQ(ring.keyFrames()[0].offset, keys[3].offset);
  EXPECT_EQ(ring.keyFrames()[1].offset, keys[4].offset);
  EXPECT_EQ(ring.begin(), keys[3].offset);
  // The held bytes are the stream's from there on, across block boundaries.
  Bytes held(ring.heldBytes());
  ASSERT_EQ(ring.read(ring.begin(), held), held.size());
  const auto from = ts.bytes().begin() + static_cast<std::ptrdiff_t>(keys[3].offset);
  EXPECT_TRUE(std::equal(held.begin(), held.end(), from));
  EXPECT_GT(held.size(), 348 * kTsPacketSize);  // more than one block
}

TEST(TsRing, NeverHoldsMoreThanItsBound) {
  // GOPs of 31 packets fed a packet at a time. Unbounded, two GOPs are the
  // most held: the next key frame's packet trims back to one as it comes.
  // A bound below that drops the oldest key frame, and the ring then holds
  // from the newest; a bound below one GOP loses every key frame, and then
  // holds that bound.
  constexpr std::size_t kGop = 31;
  struct Row {
    std::size_t maxBytes;
    std::size_t mostPackets;
    std::size_t keyFramesLeft;
  };
  for (const Row& row : {Row{30000, 2 * kGop, 2}, Row{50 * kTsPacketSize + 100, 50, 1},
                         Row{kGop * kTsPacketSize, kGop, 1}, Row{5000, 26, 0}, Row{100, 0, 0}}) {
    TsBuilder ts;
    ts.tables();
    const Keys keys = addGops(ts, 6, kGop - 1);
    ts.audio();
    TsRing ring(row.maxBytes);
    std::size_t most = 0;
    for (std::size_t at = 0; at < ts.bytes().size(); at += kTsPacketSize) {
      ring.append(std::span(ts.bytes()).subspan(at, kTsPacketSize), 1.0);
      most = std::max(most, ring.heldBytes());
      for (const TsKeyFrame& key : ring.keyFrames()) EXPECT_GE(key.offset, ring.begin());
    }
    EXPECT_EQ(most, row.mostPackets * kTsPacketSize) << row.maxBytes;
    EXPECT_EQ(ring.keyFrames().size(), row.keyFramesLeft) << row.maxBytes;
    EXPECT_EQ(ring.end(), ts.bytes().size() - kTsPacketSize);
    if (row.keyFramesLeft > 0) {
      EXPECT_EQ(ring.keyFrames().back().offset, keys.back().offset);
    }
  }
}

TEST(TsRing, WithoutKeyFramesHoldsOnlyTheNoIndexBound) {
  struct Row {
    const char* name;
    bool dropIndexHalfWay;  // by a PMT that moves the video
  };
  for (const Row& row : {Row{"unmarked", false}, Row{"index dropped", true}}) {
    TsBuilder ts;
    ts.tables();
    if (row.dropIndexHalfWay) {
      addGops(ts, 4, 300);
      ts.pmt({{0x1B, kOtherVideoPid}}, 1);
    }
    for (int i = 0; i < 2000; ++i) ts.pes(kVideoPid, pesOf(avcKey()), false);
    ts.audio();
    TsRing ring(kLargeRing);
    ring.append(ts.bytes(), 1.0);
    EXPECT_TRUE(ring.keyFrames().empty()) << row.name;
    EXPECT_EQ(ring.heldBytes(), TsRing::kNoIndexBytes / kTsPacketSize * kTsPacketSize) << row.name;
    EXPECT_EQ(ring.end(), ts.bytes().size() - kTsPacketSize) << row.name;
  }
}

TEST(TsRing, ReadStaysWithinWhatIsHeld) {
  TsBuilder ts;
  ts.tables();
  const Keys keys = addGops(ts, 3, 5);
  ts.audio();
  TsRing ring(kLargeRing);
  ring.append(ts.bytes(), 1.0);
  ASSERT_EQ(ring.begin(), keys[1].offset);
  Bytes out(10000, 0);
  struct Row {
    std::uint64_t offset;
    std::size_t room;
    std::size_t copied;
  };
  const std::uint64_t held = ring.heldBytes();
  for (const Row& row : {Row{ring.begin(), 10000, std::min<std::size_t>(10000, held)},
                         Row{ring.begin() + 5, 7, 7}, Row{ring.end() - 3, 10000, 3}, Row{ring.end(), 10000, 0},
                         Row{ring.end() + 188, 10000, 0}, Row{ring.begin() - 1, 10000, 0}, Row{0, 10000, 0},
                         Row{ring.begin(), 0, 0}}) {
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(ring.read(row.offset, std::span(out).first(row.room)), row.copied) << row.offset;
    const auto from = ts.bytes().begin() + static_cast<std::ptrdiff_t>(row.offset);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(row.copied), from));
  }
}

TEST(TsRing, TablesAreTheNewestPatAndPmtAsTheyArrived) {
  TsBuilder ts;
  const TsBuilder::Placed firstPat = ts.pat();
  ts.pmt({{0x1B, kVideoPid}});
  ts.key();
  const TsBuilder::Placed pmt = ts.pmt({{0x1B, kVideoPid}, {0x0F, kAudioPid}}, 1);
  ts.pmt({{0x1B, kOtherVideoPid}}, 2, true);  // bad CRC: not the newest PMT
  ts.pmt({{0x1B, kOtherVideoPid}}, 2, false, kPmtPid, 7);  // another program's
  ts.key();
  ts.audio();
  TsRing ring(kLargeRing);
  ring.append(ts.bytes(), 1.0);
  Bytes expected = packetAt(ts.bytes(), firstPat);
  add(expected, packetAt(ts.bytes(), pmt));
  EXPECT_EQ(ring.tables(), expected);
  EXPECT_EQ(ring.videoPid(), kVideoPid);
  EXPECT_EQ(ring.keyFrames().size(), 2u);
}

// ---------------------------------------------------------------------------
// Files made by ffmpeg.

struct MadeFile {
  const char* name;
  std::function<std::string(const testsupport::TempDir&)> make;
  TsVideoCodec codec;
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The byte positions of the video key frames, as ffprobe reports them.
std::vector<std::uint64_t> probedKeyFrames(const std::string& path) {
  const testsupport::ProcessResult probe =
      testsupport::runProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_packets", "-show_entries",
                               "packet=pos,flags", "-of", "csv=p=0", path});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  std::vector<std::uint64_t> keys;
  std::istringstream lines(probe.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
    keys.push_back(std::stoull(line.substr(0, comma)));
  }
  return keys;
}

void PrintTo(const MadeFile& row, std::ostream* out) { *out << row.name; }

class RealFile : public testing::TestWithParam<MadeFile> {};

// The file played twice in a row, as a server looping it sends it, in
// random chunk sizes: every key frame ffprobe reports is indexed, in both
// passes, and nothing else; what is held at the end is the file's bytes.
TEST_P(RealFile, IndexesExactlyTheKeyFramesFfprobeReports) {
  const MadeFile& row = GetParam();
  const testsupport::TempDir dir;
  const std::string path = row.make(dir);
  const Bytes file = readFile(path);
  ASSERT_EQ(file.size() % kTsPacketSize, 0u);
  const std::vector<std::uint64_t> probed = probedKeyFrames(path);
  ASSERT_GE(probed.size(), 3u);

  Bytes looped = file;
  add(looped, file);
  std::vector<std::uint64_t> expected = probed;
  for (const std::uint64_t pos : probed) expected.push_back(file.size() + pos);

  // Chunks shorter than any GOP, so that no key frame comes and goes
  // within one append unseen (the ring keeps two).
  std::uint64_t shortestGop = 65536;
  for (std::size_t i = 1; i < probed.size(); ++i) shortestGop = std::min(shortestGop, probed[i] - probed[i - 1]);
  TsRing ring(kLargeRing);
  std::mt19937 random(20270104);
  std::vector<std::uint64_t> indexed;
  for (std::size_t at = 0; at < looped.size();) {
    const std::size_t n = std::min<std::size_t>(std::uniform_int_distribution<std::size_t>(1, shortestGop)(random),
                                                 looped.size() - at);
    ring.append(std::span(looped).subspan(at, n), double(at));
    at += n;
    for (const TsKeyFrame& key : ring.keyFrames())
      if (indexed.empty() || key.offset > indexed.back()) indexed.push_back(key.offset);
  }
  EXPECT_EQ(indexed, expected);
  EXPECT_EQ(ring.videoCodec(), row.codec);
  EXPECT_EQ(ring.skippedBytes(), 0u);
  EXPECT_GT(ring.continuityErrors(), 0u);  // the loop's seam
  ASSERT_EQ(ring.keyFrames().size(), 2u);
  EXPECT_EQ(ring.begin(), expected[expected.size() - 2]);
  Bytes held(ring.heldBytes());
  ASSERT_EQ(ring.read(ring.begin(), held), held.size());
  EXPECT_TRUE(std::equal(held.begin(), held.end(), looped.begin() + static_cast<std::ptrdiff_t>(ring.begin())));
  EXPECT_EQ(ring.end(), looped.size() - kTsPacketSize);  // the last packet waits for a follower
  EXPECT_EQ(ring.tables().size(), 2 * kTsPacketSize);
}

const MadeFile kMadeFiles[] = {
    {"AvcWithTwoAudioTracks",
     [](const testsupport::TempDir&) { return testsupport::testMedia("two-audio.ts"); }, TsVideoCodec::H264},
    {"HevcSolidColour",
     [](const testsupport::TempDir& dir) {
       std::string error;
       const std::string path = dir.file("hevc.ts");
       EXPECT_TRUE(testsupport::makeRedStream(path, 4, &error, true)) << error;
       return path;
     },
     TsVideoCodec::Hevc},
};

INSTANTIATE_TEST_SUITE_P(TsRing, RealFile, testing::ValuesIn(kMadeFiles),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
