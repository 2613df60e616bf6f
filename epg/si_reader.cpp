/*
 * Rebuilds PSI sections from transport stream packets and turns two of their tables into one
 * EpgService per service id. A packet goes from feed, which checks header and counter, to gather,
 * which splits the payload at section starts, to take, which fills the PID's buffer up to the
 * announced length. section then tests CRC and version, and readEit or readSdt merges its part
 * into services_ through update. The PIDs have separate buffers because their packets interleave.
 * Packets must come in stream order, since the continuity counter decides whether a section can go
 * on.
 */
#include "epg/si_reader.h"

#include <algorithm>

#include <bitstream/dvb/si/desc_48.h>
#include <bitstream/dvb/si/desc_4d.h>
#include <bitstream/dvb/si/eit.h>
#include <bitstream/dvb/si/sdt.h>
#include <bitstream/mpeg/psi/psi.h>

#include "epg/dvb_text.h"

namespace ondrix {

namespace {

constexpr std::size_t kPacketSize = 188;
constexpr std::uint16_t kSdtPid = 0x11;
constexpr std::uint16_t kEitPid = 0x12;
constexpr std::uint8_t kSdtActual = 0x42;
constexpr std::uint8_t kEitPresentFollowingActual = 0x4E;
// Stands where a table id would, so it marks the end of the sections in a packet.
constexpr std::uint8_t kStuffing = 0xFF;
// Outside the 4-bit range of a real counter, so it cannot equal one.
constexpr std::uint8_t kNoCounter = 0xFF;
// The Modified Julian Date of 1970-01-01.
constexpr std::int64_t kMjdOf1970 = 40587;

// Looks at the low byte alone, so a shifted word may be passed unmasked: 0x183059 >> 8 is 0x1830,
// whose 0x30 gives 30. A nibble above 9, as in 0x3A, gives none.
std::optional<int> bcdPair(std::uint32_t byte) {
  const std::uint32_t high = (byte >> 4) & 0x0F;
  const std::uint32_t low = byte & 0x0F;
  if (high > 9 || low > 9) return std::nullopt;
  return static_cast<int>(high * 10 + low);
}

// Hours, minutes and seconds of a 24-bit BCD field, within `maxHours`.
std::optional<std::int32_t> bcdSeconds(std::uint32_t bcd, int maxHours) {
  const std::optional<int> hours = bcdPair(bcd >> 16);
  const std::optional<int> minutes = bcdPair(bcd >> 8);
  const std::optional<int> seconds = bcdPair(bcd);
  if (!hours || !minutes || !seconds || *hours > maxHours || *minutes > 59 || *seconds > 59) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

std::string decoded(const std::uint8_t* bytes, std::size_t length) {
  return decodeDvbText(std::span<const std::uint8_t>(bytes, length));
}

// A descriptor loop: calls `each(descriptor)` (tag, length and body) for
// each descriptor; false when a length runs past the loop.
template <typename Each>
bool forDescriptors(std::span<const std::uint8_t> loop, Each&& each) {
  for (std::size_t at = 0; at < loop.size();) {
    if (at + DESC_HEADER_SIZE > loop.size()) return false;
    const std::size_t length = loop[at + 1];
    // Tested before the callback runs, so `each` can rely on `length` bytes of body being there.
    if (at + DESC_HEADER_SIZE + length > loop.size()) return false;
    // A refusal by `each` gives the same false as an overrun, so the callers drop the section
    // either way.
    if (!each(loop.data() + at, length)) return false;
    at += DESC_HEADER_SIZE + length;
  }
  return true;
}

}  // namespace

// The day number sits above the 24 BCD bits. For 0xEA60183000 it is 60000, which is 19413 days
// after 1970, and 18:30:00 adds 66600 seconds: 1677349800.
std::optional<std::int64_t> dvbUtcSeconds(std::uint64_t mjdBcd) {
  if ((mjdBcd & 0xFFFFFFFFFFull) == 0xFFFFFFFFFFull) return std::nullopt;
  const std::optional<std::int32_t> time = bcdSeconds(static_cast<std::uint32_t>(mjdBcd & 0xFFFFFF), 23);
  if (!time) return std::nullopt;
  const auto mjd = static_cast<std::int64_t>((mjdBcd >> 24) & 0xFFFF);
  return (mjd - kMjdOf1970) * 86400 + *time;
}

// Hours go up to 99 here, not 23, as this is a length and not a time of day: 0x013000 gives 5400.
std::optional<std::int32_t> dvbDurationSeconds(std::uint32_t bcd) {
  if ((bcd & 0xFFFFFF) == 0xFFFFFF) return std::nullopt;
  return bcdSeconds(bcd & 0xFFFFFF, 99);
}

// The pointer stays good while the reader lives, as entries are not erased, but what it points at
// changes with later packets.
const EpgService* SiReader::service(std::uint16_t serviceId) const {
  const auto found = services_.find(serviceId);
  return found == services_.end() ? nullptr : &found->second;
}

void SiReader::feed(std::span<const std::uint8_t> packet) {
  if (packet.size() != kPacketSize || packet[0] != 0x47) return;
  if (packet[1] & 0x80) return;  // transport_error_indicator
  const auto pid = static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
  if (pid != kSdtPid && pid != kEitPid) return;
  Assembly& assembly = pid == kSdtPid ? sdt_ : eit_;
  const unsigned control = (packet[3] >> 4) & 0x03;
  if ((control & 0x01) == 0) return;  // no payload, and no counter step
  std::size_t payload = 4;
  bool discontinuity = false;
  if (control & 0x02) {
    const std::size_t length = packet[4];
    // 182 is the longest adaptation field that leaves a payload byte (5 + 182 = 187). The bound
    // also keeps the subspan below inside the packet.
    if (length > 182) return;
    // The flags byte exists only when the field's length is above zero; with length 0, packet[5]
    // is already payload.
    discontinuity = length > 0 && (packet[5] & 0x80) != 0;
    payload = 5 + length;
  }
  const std::uint8_t counter = packet[3] & 0x0F;
  // After an announced discontinuity the counter may jump or repeat, so neither test applies.
  if (assembly.counter != kNoCounter && !discontinuity) {
    if (counter == assembly.counter) return;  // the same packet sent twice
    // The counter wraps from 15 to 0. A gap while no section is open costs nothing, because
    // gathering resumes at the next unit start.
    if (counter != ((assembly.counter + 1) & 0x0F) && assembly.open) {
      ++bad_;  // a packet of the section in the making was lost
      assembly.open = false;
    }
  }
  assembly.counter = counter;
  gather(assembly, packet.subspan(payload), (packet[1] & 0x40) != 0);
}

// With unitStart the first byte is a pointer: how many bytes still belong to the old section
// before the first new one. Without it the payload only continues a section, and is dropped when
// none is open.
void SiReader::gather(Assembly& assembly, std::span<const std::uint8_t> data, bool unitStart) {
  if (!unitStart) {
    if (assembly.open) take(assembly, data);
    return;
  }
  if (data.empty()) return;
  const std::size_t pointer = data[0];
  // A pointer past the payload leaves no known section start, so the open section is given up as
  // well.
  if (1 + pointer > data.size()) {
    if (assembly.open) ++bad_;
    assembly.open = false;
    return;
  }
  if (assembly.open) {
    take(assembly, data.subspan(1, pointer));
    if (assembly.open) {
      ++bad_;  // a new section starts where this one had more to come
      assembly.open = false;
    }
  }
  // Sections back to back, then stuffing to the packet's end.
  for (std::size_t at = 1 + pointer; at < data.size() && data[at] != kStuffing;) {
    assembly.bytes.clear();
    assembly.open = true;
    const std::size_t before = at;
    take(assembly, data.subspan(at));
    if (assembly.open || assembly.bytes.empty()) return;  // goes on in the next packet, or a lie
    // take leaves a finished section's bytes in the buffer, so their number is the distance to the
    // next section.
    at = before + assembly.bytes.size();
  }
}

// Fills the section in two steps: first the header, which holds the length and may itself be split
// between packets, then the rest up to that length. Bytes past the section's end are left to the
// caller.
void SiReader::take(Assembly& assembly, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t>& bytes = assembly.bytes;
  std::size_t used = 0;
  if (bytes.size() < PSI_HEADER_SIZE) {
    used = std::min(PSI_HEADER_SIZE - bytes.size(), data.size());
    bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used));
    if (bytes.size() < PSI_HEADER_SIZE) return;
  }
  const std::size_t total = PSI_HEADER_SIZE + psi_get_length(bytes.data());
  if (total > PSI_HEADER_SIZE + PSI_PRIVATE_MAX_SIZE) {
    ++bad_;
    assembly.open = false;
    bytes.clear();  // nothing after it in the packet can be trusted
    return;
  }
  // The buffer never holds more than `total`, since a section is closed as soon as it is whole, so
  // the subtraction cannot wrap.
  const std::size_t more = std::min(total - bytes.size(), data.size() - used);
  bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(used),
               data.begin() + static_cast<std::ptrdiff_t>(used + more));
  if (bytes.size() < total) return;
  assembly.open = false;
  section(bytes, &assembly == &eit_);
}

void SiReader::section(std::span<const std::uint8_t> bytes, bool eit) {
  const std::uint8_t tableId = bytes[0];
  // Comes before the other tests, so that sections of other tables do not count as bad.
  if (tableId != (eit ? kEitPresentFollowingActual : kSdtActual)) return;  // other tables of the PID
  const std::size_t header = eit ? EIT_HEADER_SIZE : SDT_HEADER_SIZE;
  // The size test precedes the CRC, so a section too short for its fixed header and CRC is refused
  // first.
  if (!psi_get_syntax(bytes.data()) || bytes.size() < header + PSI_CRC_SIZE || !psi_check_crc(bytes.data())) {
    ++bad_;
    return;
  }
  if (!psi_get_current(bytes.data())) return;  // the next version, not yet in force
  const Seen seen{tableId, psi_get_tableidext(bytes.data()), psi_get_section(bytes.data())};
  const std::uint8_t version = psi_get_version(bytes.data());
  const auto last = versions_.find(seen);
  if (last != versions_.end() && last->second == version) return;
  ++parsed_;
  const bool good = eit ? readEit(bytes) : readSdt(bytes);
  // The version is noted only after a good read, so a section that failed is tried again when the
  // stream repeats it. Such a section counts in both parsed_ and bad_.
  if (good)
    versions_[seen] = version;
  else
    ++bad_;
}

// Reads into a local event and touches services_ after the loop, so a wrong length late in the
// section leaves the old entry alone. A section without events clears its slot.
bool SiReader::readEit(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* section = bytes.data();
  const std::size_t end = bytes.size() - PSI_CRC_SIZE;
  std::optional<EpgEvent> event;
  // A present/following section holds one event; any after it is skipped.
  for (std::size_t at = EIT_HEADER_SIZE; at < end;) {
    if (at + EIT_EVENT_SIZE > end) return false;
    const std::uint8_t* entry = section + at;
    const std::size_t descriptors = eitn_get_desclength(entry);
    if (at + EIT_EVENT_SIZE + descriptors > end) return false;
    if (!event) {
      EpgEvent read;
      read.eventId = eitn_get_event_id(entry);
      read.start = dvbUtcSeconds(eitn_get_start_time(entry));
      read.durationSeconds = dvbDurationSeconds(eitn_get_duration_bcd(entry));
      read.running = eitn_get_running(entry);
      bool described = false;
      const bool good = forDescriptors({entry + EIT_EVENT_SIZE, descriptors}, [&](const std::uint8_t* d, std::size_t length) {
        if (desc_get_tag(d) != 0x4D || described) return true;
        // Three language bytes and two length bytes are the least this descriptor can hold.
        if (length < 5 || !desc4d_validate(d)) return false;
        described = true;
        const std::uint8_t* language = desc4d_get_lang(d);
        // A code that is not printable ASCII leaves the language empty; title and text are still
        // taken.
        if (std::all_of(language, language + 3, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
          read.language.assign(language, language + 3);
        std::uint8_t length8 = 0;
        const std::uint8_t* title = desc4d_get_event_name(d, &length8);
        read.title = decoded(title, length8);
        const std::uint8_t* text = desc4d_get_text(d, &length8);
        read.text = decoded(text, length8);
        return true;
      });
      if (!good) return false;
      event = std::move(read);
    } else {
      // Later events are walked for their lengths alone: an overrun there still rejects the
      // section.
      if (!forDescriptors({entry + EIT_EVENT_SIZE, descriptors}, [](const std::uint8_t*, std::size_t) { return true; }))
        return false;
    }
    at += EIT_EVENT_SIZE + descriptors;
  }
  const std::uint8_t number = psi_get_section(section);
  if (number > 1) return true;  // only sections 0 (present) and 1 (following) are defined
  const std::uint16_t serviceId = eit_get_sid(section);
  const auto found = services_.find(serviceId);
  // Works on a copy of the stored service, so the SDT's names and the other event are kept.
  EpgService next = found == services_.end() ? EpgService{} : found->second;
  (number == 0 ? next.present : next.following) = std::move(event);
  update(serviceId, next);
  return true;
}

bool SiReader::readSdt(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* section = bytes.data();
  const std::size_t end = bytes.size() - PSI_CRC_SIZE;
  struct Named {
    std::uint16_t serviceId;
    std::string name;
    std::string provider;
  };
  std::vector<Named> named;
  for (std::size_t at = SDT_HEADER_SIZE; at < end;) {
    if (at + SDT_SERVICE_SIZE > end) return false;
    const std::uint8_t* entry = section + at;
    const std::size_t descriptors = sdtn_get_desclength(entry);
    if (at + SDT_SERVICE_SIZE + descriptors > end) return false;
    Named service{sdtn_get_sid(entry), {}, {}};
    bool described = false;
    const bool good = forDescriptors({entry + SDT_SERVICE_SIZE, descriptors}, [&](const std::uint8_t* d, std::size_t length) {
      if (desc_get_tag(d) != 0x48 || described) return true;
      if (length < 3 || !desc48_validate(d)) return false;
      described = true;
      std::uint8_t length8 = 0;
      const std::uint8_t* provider = desc48_get_provider(d, &length8);
      service.provider = decoded(provider, length8);
      const std::uint8_t* name = desc48_get_service(d, &length8);
      service.name = decoded(name, length8);
      return true;
    });
    if (!good) return false;
    // A service without this descriptor is not listed, so a name known from before stays.
    if (described) named.push_back(std::move(service));
    at += SDT_SERVICE_SIZE + descriptors;
  }
  // Only a section read whole is taken.
  for (Named& service : named) {
    const auto found = services_.find(service.serviceId);
    EpgService next = found == services_.end() ? EpgService{} : found->second;
    next.name = std::move(service.name);
    next.provider = std::move(service.provider);
    update(service.serviceId, next);
  }
  return true;
}

// A new version with the same contents leaves changes_ alone. A service id not seen before counts
// as a change even when its entry is empty.
void SiReader::update(std::uint16_t serviceId, const EpgService& next) {
  const auto found = services_.find(serviceId);
  if (found != services_.end() && found->second == next) return;
  services_[serviceId] = next;
  ++changes_;
}

}  // namespace ondrix
