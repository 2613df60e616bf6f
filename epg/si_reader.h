// The programme guide a channel's own stream carries: from its DVB service
// information, the event now running and the one after it (the actual
// transport stream's present/following EIT, PID 0x12, table 0x4E) of each
// service, and the service's name and provider (the actual SDT, PID 0x11,
// table 0x42). Pure logic: whole 188-byte packets in, what they said out.
// Sections are gathered across packets (and several from one packet),
// their CRC-32 checked, and a table's section parsed again only when its
// version number changes. Fields come through biTStream's accessors; the
// text through decodeDvbText, as biTStream leaves that to iconv, which
// Windows lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ondrix {

// DVB's running_status.
enum class RunningStatus : std::uint8_t {
  Undefined = 0,
  NotRunning = 1,
  StartsSoon = 2,
  Pausing = 3,
  Running = 4,
  OffAir = 5,
};

struct EpgEvent {
  std::uint16_t eventId = 0;
  // UTC seconds since 1970; none where the stream leaves it undefined (all
  // bits set) or its BCD is no time.
  std::optional<std::int64_t> start;
  std::optional<std::int32_t> durationSeconds;
  std::uint8_t running = 0;  // RunningStatus, or a reserved 6 or 7 as sent
  // From the first short event descriptor (0x4D): ISO 639-2 code, and the
  // title and short text as UTF-8.
  std::string language;
  std::string title;
  std::string text;
  bool operator==(const EpgEvent&) const = default;
};

struct EpgService {
  std::optional<EpgEvent> present;
  std::optional<EpgEvent> following;
  std::string name;      // from the service descriptor (0x48), UTF-8
  std::string provider;
  bool operator==(const EpgService&) const = default;
};

class SiReader {
 public:
  // One transport stream packet; one of another PID, or not 188 bytes long,
  // or without the sync byte, is passed over.
  void feed(std::span<const std::uint8_t> packet);

  // By service_id.
  const std::map<std::uint16_t, EpgService>& services() const { return services_; }
  const EpgService* service(std::uint16_t serviceId) const;

  // Goes up by one each time what services() holds changes: a caller that
  // saw another number last frame redraws.
  std::uint64_t changes() const { return changes_; }

  // Sections gathered whole and handed to the parser, for the measurements
  // and tests; and those thrown away: a bad CRC, a length that does not
  // fit, a section cut short by a lost packet.
  std::uint64_t sectionsParsed() const { return parsed_; }
  std::uint64_t badSections() const { return bad_; }

 private:
  // A PID's section in the making.
  struct Assembly {
    std::vector<std::uint8_t> bytes;
    std::uint8_t counter = 0xFF;  // last continuity counter; 0xFF before any
    bool open = false;            // bytes holds the start of a section
  };
  // The version of a table's section last parsed: by table id, table id
  // extension and section number.
  struct Seen {
    std::uint8_t tableId;
    std::uint16_t extension;
    std::uint8_t section;
    auto operator<=>(const Seen&) const = default;
  };

  void take(Assembly& assembly, std::span<const std::uint8_t> data);
  void gather(Assembly& assembly, std::span<const std::uint8_t> data, bool unitStart);
  void section(std::span<const std::uint8_t> bytes, bool eit);
  // False when a length inside runs past the section: nothing is taken.
  bool readEit(std::span<const std::uint8_t> bytes);
  bool readSdt(std::span<const std::uint8_t> bytes);
  void update(std::uint16_t serviceId, const EpgService& next);

  Assembly sdt_;
  Assembly eit_;
  std::map<Seen, std::uint8_t> versions_;
  std::map<std::uint16_t, EpgService> services_;
  std::uint64_t changes_ = 0;
  std::uint64_t parsed_ = 0;
  std::uint64_t bad_ = 0;
};

// A DVB UTC time (16-bit MJD, then hours, minutes, seconds in BCD) as UTC
// seconds since 1970; none when undefined (all 40 bits set) or not BCD.
std::optional<std::int64_t> dvbUtcSeconds(std::uint64_t mjdBcd);
// A DVB duration (hours, minutes, seconds in BCD) in seconds; none when
// undefined (all 24 bits set) or not BCD.
std::optional<std::int32_t> dvbDurationSeconds(std::uint32_t bcd);

}  // namespace ondrix
