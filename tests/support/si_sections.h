// DVB service information written for tests: EIT present/following and SDT
// sections with their CRC-32, cut into transport stream packets, and a
// muxer that puts such packets into the null packets of a constant-rate
// multiplex (so the file keeps its size and rate). Written here apart from
// epg/: the CRC is computed bit by bit, not from the reader's table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

using TsPacket = std::array<std::uint8_t, 188>;
using Bytes = std::vector<std::uint8_t>;

// A DVB UTC time: the Modified Julian Date of the day, then hh mm ss in BCD.
std::uint64_t dvbTime(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1970 of the same moment, counted independently of it.
std::int64_t unixTime(int year, int month, int day, int hour, int minute, int second);
std::uint32_t dvbDuration(int hours, int minutes, int seconds);

struct SiEvent {
  std::uint16_t eventId = 1;
  std::uint64_t start = 0;     // as dvbTime() gives, or 0xFFFFFFFFFF
  std::uint32_t duration = 0;  // as dvbDuration() gives, or 0xFFFFFF
  std::uint8_t running = 4;
  std::string language = "eng";
  Bytes title;  // as sent: a table selector first where one is wanted
  Bytes text;
  // Descriptors after the short event descriptor, as sent (for lying ones).
  Bytes moreDescriptors;
};

Bytes text(const std::string& s);

// An EIT actual present/following section (table 0x4E): section 0 holds the
// present event, 1 the following; none for an empty section.
Bytes eitSection(std::uint16_t serviceId, std::uint8_t version, std::uint8_t sectionNumber,
                 const std::optional<SiEvent>& event);

struct SiService {
  std::uint16_t serviceId = 1;
  Bytes provider;
  Bytes name;
};
// An SDT actual section (table 0x42).
Bytes sdtSection(std::uint16_t transportStreamId, std::uint8_t version, const std::vector<SiService>& services);

// The MPEG-2 CRC-32 of `bytes`; setCrc writes it over a section's last four.
std::uint32_t mpegCrc(std::span<const std::uint8_t> bytes);
void setCrc(Bytes& section);

// The sections back to back in packets of `pid`: a packet where a section
// starts has payload_unit_start and the pointer field to the first that
// starts in it; the last is filled with 0xFF. `counter` is the continuity
// counter of the PID's last packet, carried on from call to call.
std::vector<TsPacket> packetise(std::uint16_t pid, const std::vector<Bytes>& sections, std::uint8_t& counter);

// Turns every packet of `pid` into a null packet, for a muxer that takes
// over the PID (ffmpeg writes an SDT of its own); the count turned.
std::size_t nullOut(Bytes& ts, std::uint16_t pid);
// Index of each null packet (PID 0x1FFF) of a transport stream.
std::vector<std::size_t> nullPackets(std::span<const std::uint8_t> ts);
// Writes `packets` over the first null packets of `ts` at or after packet
// number `from`; the number of the packet the last went into. Throws
// std::runtime_error when too few null packets are left.
std::size_t muxIntoNullPackets(Bytes& ts, std::size_t from, const std::vector<TsPacket>& packets);

}  // namespace testsupport
