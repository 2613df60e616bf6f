/*
 * Builds DVB tables byte by byte and places them in a transport stream. A section gets its header
 * from longHeader, then its body, and last its length and CRC from finish, since both depend on
 * the complete body. packetise cuts finished sections into 188-byte packets, and
 * muxIntoNullPackets copies these over null packets, of which nullOut can make more beforehand.
 * Nothing is kept between calls: the caller holds the continuity counter and the stream.
 */
#include "support/si_sections.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

// One decimal digit per half byte, for values 0 to 99: 59 becomes 0x59.
std::uint8_t bcd(int value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

// Days since 1970-01-01 of a Gregorian date (Howard Hinnant's civil days).
std::int64_t daysFromCivil(int year, int month, int day) {
  // January and February count as the end of the year before, so a leap day is the last day of its
  // year and shifts no later month.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day 0 to 1970-01-01: that date gives era 4, yoe 369, doy 306 and doe 135080, and
  // 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// table id, the long header with `extension`, `version` and section numbers;
// the length is set once the body is in (finish).
Bytes longHeader(std::uint8_t tableId, std::uint16_t extension, std::uint8_t version, std::uint8_t number,
                 std::uint8_t last) {
  Bytes out = {tableId, 0xF0, 0x00};
  put16(out, extension);
  // Only the low five bits of the version are sent, so 32 goes out as 0; version 3 gives 0xC7.
  out.push_back(static_cast<std::uint8_t>(0xC1 | ((version & 0x1F) << 1)));  // current
  out.push_back(number);
  out.push_back(last);
  return out;
}

Bytes finish(Bytes section) {
  // The length counts what follows its own field: without the first three bytes, but with the four
  // of the CRC. An EIT section without an event has 14 bytes here, so its length is 15 and its
  // final size 18.
  const std::size_t length = section.size() - 3 + 4;
  section[1] = static_cast<std::uint8_t>(0xF0 | (length >> 8));
  section[2] = static_cast<std::uint8_t>(length);
  // Room for the CRC must exist before setCrc, which overwrites the last four bytes and sums those
  // before them, the length included.
  section.insert(section.end(), 4, 0);
  setCrc(section);
  return section;
}

}  // namespace

std::int64_t unixTime(int year, int month, int day, int hour, int minute, int second) {
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::uint64_t dvbTime(int year, int month, int day, int hour, int minute, int second) {
  // 40587 is the Modified Julian Date of 1970-01-01. It fills the upper 16 of the 40 bits, so
  // 12:30:00 on that day gives 0x9E8B123000.
  const auto mjd = static_cast<std::uint64_t>(daysFromCivil(year, month, day) + 40587);
  return (mjd << 24) | (std::uint64_t{bcd(hour)} << 16) | (std::uint64_t{bcd(minute)} << 8) | bcd(second);
}

std::uint32_t dvbDuration(int hours, int minutes, int seconds) {
  return (std::uint32_t{bcd(hours)} << 16) | (std::uint32_t{bcd(minutes)} << 8) | bcd(seconds);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Takes the highest bit of each byte first and does not invert the result, so running it over a
// whole section, CRC included, gives 0.
std::uint32_t mpegCrc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 31) & 1u) != ((byte >> bit) & 1u);
      crc <<= 1;
      if (top) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

// The section must already hold at least four bytes. The old CRC is left out of the sum, so this
// can be called again after a test has altered the section.
void setCrc(Bytes& section) {
  const std::uint32_t crc = mpegCrc(std::span<const std::uint8_t>(section).first(section.size() - 4));
  for (int i = 0; i < 4; ++i) section[section.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

Bytes eitSection(std::uint16_t serviceId, std::uint8_t version, std::uint8_t sectionNumber,
                 const std::optional<SiEvent>& event) {
  // The last section number is 1 in both sections, whether or not there is an event, so a reader
  // expects the pair 0 and 1.
  Bytes out = longHeader(0x4E, serviceId, version, sectionNumber, 1);
  put16(out, 0x0001);  // transport_stream_id
  put16(out, 0x0001);  // original_network_id
  out.push_back(1);     // segment_last_section_number
  out.push_back(0x4E);  // last_table_id
  if (event) {
    Bytes descriptors = {0x4D, 0};
    descriptors.insert(descriptors.end(), event->language.begin(), event->language.end());
    descriptors.push_back(static_cast<std::uint8_t>(event->title.size()));
    descriptors.insert(descriptors.end(), event->title.begin(), event->title.end());
    descriptors.push_back(static_cast<std::uint8_t>(event->text.size()));
    descriptors.insert(descriptors.end(), event->text.begin(), event->text.end());
    // Set before moreDescriptors are added: they lie outside the short event descriptor but count
    // in the loop length below. The length is one byte, so language, title and text must fit in
    // 255 with their two length bytes.
    descriptors[1] = static_cast<std::uint8_t>(descriptors.size() - 2);
    descriptors.insert(descriptors.end(), event->moreDescriptors.begin(), event->moreDescriptors.end());
    put16(out, event->eventId);
    for (int shift = 32; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(event->start >> shift));
    for (int shift = 16; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(event->duration >> shift));
    // The running status takes the top three bits and the descriptor length the low twelve: status
    // 4 with 20 bytes gives 0x8014.
    put16(out, (unsigned{event->running} << 13) | static_cast<unsigned>(descriptors.size()));
    out.insert(out.end(), descriptors.begin(), descriptors.end());
  }
  return finish(std::move(out));
}

Bytes sdtSection(std::uint16_t transportStreamId, std::uint8_t version, const std::vector<SiService>& services) {
  Bytes out = longHeader(0x42, transportStreamId, version, 0, 0);
  put16(out, 0x0001);  // original_network_id
  out.push_back(0xFF);
  for (const SiService& service : services) {
    Bytes descriptor = {0x48, 0, 0x01, static_cast<std::uint8_t>(service.provider.size())};
    descriptor.insert(descriptor.end(), service.provider.begin(), service.provider.end());
    descriptor.push_back(static_cast<std::uint8_t>(service.name.size()));
    descriptor.insert(descriptor.end(), service.name.begin(), service.name.end());
    // Counts what follows the tag and length bytes, so it is known only once the name is in.
    descriptor[1] = static_cast<std::uint8_t>(descriptor.size() - 2);
    put16(out, service.serviceId);
    out.push_back(0xFD);  // EIT present/following here, no schedule
    put16(out, (4u << 13) | static_cast<unsigned>(descriptor.size()));
    out.insert(out.end(), descriptor.begin(), descriptor.end());
  }
  return finish(std::move(out));
}

// Sections of 200 and 50 bytes make two packets: the first carries 183 bytes with pointer 0, the
// second has pointer 17 (200 - 183), then the remaining 67 bytes. No sections give no packets and
// leave the counter alone.
std::vector<TsPacket> packetise(std::uint16_t pid, const std::vector<Bytes>& sections, std::uint8_t& counter) {
  Bytes stream;
  std::vector<std::size_t> starts;
  for (const Bytes& section : sections) {
    starts.push_back(stream.size());
    stream.insert(stream.end(), section.begin(), section.end());
  }
  std::vector<TsPacket> packets;
  for (std::size_t at = 0; at < stream.size();) {
    TsPacket packet;
    packet.fill(0xFF);
    // Advanced before use, as the caller passes the value of the last packet sent; 15 wraps to 0.
    counter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
    packet[0] = 0x47;
    packet[1] = static_cast<std::uint8_t>(pid >> 8);
    packet[2] = static_cast<std::uint8_t>(pid);
    packet[3] = static_cast<std::uint8_t>(0x10 | counter);
    std::size_t room = 184;
    std::size_t out = 4;
    const auto start = std::find_if(starts.begin(), starts.end(), [&](std::size_t s) { return s >= at && s < at + 183; });
    if (start != starts.end()) {
      packet[1] |= 0x40;
      packet[4] = static_cast<std::uint8_t>(*start - at);
      out = 5;
      room = 183;
    }
    const std::size_t n = std::min(room, stream.size() - at);
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, packet.begin() + static_cast<std::ptrdiff_t>(out));
    at += n;
    packets.push_back(packet);
  }
  return packets;
}

std::size_t nullOut(Bytes& ts, std::uint16_t pid) {
  std::size_t count = 0;
  for (std::size_t i = 0; (i + 1) * 188 <= ts.size(); ++i) {
    std::uint8_t* p = ts.data() + i * 188;
    if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != pid) continue;
    std::fill(p + 4, p + 188, 0xFF);
    // Overwriting the whole byte also clears the payload start flag, which has no meaning in a
    // null packet.
    p[1] = 0x1F;
    p[2] = 0xFF;
    p[3] = 0x10;
    ++count;
  }
  return count;
}

std::vector<std::size_t> nullPackets(std::span<const std::uint8_t> ts) {
  std::vector<std::size_t> found;
  // Packets are taken to start at byte 0 of the buffer; an incomplete one at the end is passed
  // over.
  for (std::size_t i = 0; (i + 1) * 188 <= ts.size(); ++i) {
    const std::uint8_t* p = ts.data() + i * 188;
    if (p[0] == 0x47 && (p[1] & 0x1F) == 0x1F && p[2] == 0xFF) found.push_back(i);
  }
  return found;
}

// The packets keep their order, since index only moves forward. With null packets at 5 and 9 and
// `from` 3, two packets go there and 9 is returned; with no packets the result is `from` itself.
// When it throws, the packets already placed stay in `ts`.
std::size_t muxIntoNullPackets(Bytes& ts, std::size_t from, const std::vector<TsPacket>& packets) {
  std::size_t index = from;
  std::size_t last = from;
  for (const TsPacket& packet : packets) {
    for (;; ++index) {
      if ((index + 1) * 188 > ts.size()) throw std::runtime_error("no null packet left for the tables");
      const std::uint8_t* p = ts.data() + index * 188;
      if (p[0] == 0x47 && (p[1] & 0x1F) == 0x1F && p[2] == 0xFF) break;
    }
    std::copy(packet.begin(), packet.end(), ts.begin() + static_cast<std::ptrdiff_t>(index * 188));
    last = index++;
  }
  return last;
}

}  // namespace testsupport
