// The reader of a stream's programme guide (EIT present/following, SDT),
// fed any input. The first byte picks how the rest is read: as transport
// stream packets as they come (any bytes, cut into 188-byte packets), or as
// sections back to back (a PID byte, then a section as long as its
// section_length says, whose CRC is set here so that the parsers behind the
// check are reached), packetised with the drawn continuity. After every
// packet: changes() and the counts never go back, and every text read is
// well-formed UTF-8. At the end, the same packets fed again to a new reader
// give the same services.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "epg/si_reader.h"
#include "support/si_sections.h"
#include "support/utf8_check.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}


void checkEvent(const std::optional<ondrix::EpgEvent>& event) {
  if (!event) return;
  require(testsupport::wellFormedUtf8(event->title) && testsupport::wellFormedUtf8(event->text));
  require(event->language.empty() || event->language.size() == 3);
  require(event->running <= 7);
  if (event->durationSeconds) require(*event->durationSeconds >= 0 && *event->durationSeconds < 100 * 3600);
}

std::vector<testsupport::TsPacket> asPackets(std::span<const std::uint8_t> bytes) {
  std::vector<testsupport::TsPacket> packets;
  for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    testsupport::TsPacket packet;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 188, packet.begin());
    packets.push_back(packet);
  }
  return packets;
}

std::vector<testsupport::TsPacket> asSections(std::span<const std::uint8_t> bytes) {
  std::vector<testsupport::TsPacket> packets;
  std::uint8_t counters[2] = {0, 0};
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    const bool eit = bytes[at] & 1;
    const std::size_t length = 3 + (((bytes[at + 2] & 0x0F) << 8) | bytes[at + 3]);
    const std::size_t n = std::min(length, bytes.size() - at - 1);
    testsupport::Bytes section(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
    if (section.size() == length && length >= 8) testsupport::setCrc(section);
    const std::vector<testsupport::TsPacket> more =
        testsupport::packetise(eit ? 0x12 : 0x11, {section}, counters[eit ? 1 : 0]);
    packets.insert(packets.end(), more.begin(), more.end());
    at += 1 + n;
  }
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::vector<testsupport::TsPacket> packets = (data[0] & 1) ? asSections(rest) : asPackets(rest);

  ondrix::SiReader reader;
  std::uint64_t changes = 0, parsed = 0, bad = 0;
  for (const testsupport::TsPacket& packet : packets) {
    reader.feed(packet);
    require(reader.changes() >= changes && reader.sectionsParsed() >= parsed && reader.badSections() >= bad);
    if (reader.changes() != changes) {
      for (const auto& [id, service] : reader.services()) {
        require(testsupport::wellFormedUtf8(service.name) && testsupport::wellFormedUtf8(service.provider));
        checkEvent(service.present);
        checkEvent(service.following);
      }
    }
    changes = reader.changes();
    parsed = reader.sectionsParsed();
    bad = reader.badSections();
  }

  ondrix::SiReader again;
  for (const testsupport::TsPacket& packet : packets) again.feed(packet);
  require(again.services() == reader.services());
  require(again.changes() == reader.changes() && again.badSections() == reader.badSections());
  return 0;
}
