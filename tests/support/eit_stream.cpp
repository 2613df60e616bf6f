/*
 * Builds a test transport stream by laying service tables over a generated medium at regular
 * packet intervals. Each round carries the SDT and the present and following EIT sections of the
 * phase in force at that packet.
 */
#include "support/eit_stream.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/media.h"

namespace testsupport {
namespace {

constexpr std::uint16_t kSdtPid = 0x11;
constexpr std::uint16_t kEitPid = 0x12;

}  // namespace

EitStream muxServiceInformation(const std::string& liveMedia, std::uint16_t serviceId, const std::string& serviceName,
                                const std::vector<EitPhase>& phases, std::size_t everyPackets) {
  EitStream stream;
  std::ifstream in(testMedia(liveMedia), std::ios::binary);
  stream.ts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (stream.ts.size() < 188 || phases.empty()) throw std::runtime_error("no stream to mux into: " + liveMedia);
  nullOut(stream.ts, kSdtPid);
  const Bytes sdt = sdtSection(1, 0, {{serviceId, text("Ondrix"), text(serviceName)}});
  std::uint8_t sdtCounter = 0x0F;
  std::uint8_t eitCounter = 0x0F;
  const std::size_t packets = stream.ts.size() / 188;
  std::size_t phase = 0;
  stream.phaseEnds.assign(phases.size(), 0);
  // Stops a full interval short of the end: with 1000 packets and rounds every 300 from 0, tables
  // go in at 0, 300 and 600, not at 900.
  for (std::size_t at = phases.front().fromPacket; at + everyPackets < packets; at += everyPackets) {
    while (phase + 1 < phases.size() && at >= phases[phase + 1].fromPacket) ++phase;
    const EitPhase& now = phases[phase];
    // The version field has 5 bits, so phase 32 is back at 0; a new number tells receivers that
    // the content changed.
    const auto version = static_cast<std::uint8_t>(phase % 32);
    std::vector<TsPacket> tables = packetise(kSdtPid, {sdt}, sdtCounter);
    const std::vector<TsPacket> eit =
        packetise(kEitPid,
                  {eitSection(serviceId, version, 0, now.present), eitSection(serviceId, version, 1, now.following)},
                  eitCounter);
    tables.insert(tables.end(), eit.begin(), eit.end());
    const std::size_t last = muxIntoNullPackets(stream.ts, at, tables);
    // Only a phase's first round is recorded; 0 means none yet.
    if (stream.phaseEnds[phase] == 0) stream.phaseEnds[phase] = last;
  }
  // A phase can also be skipped: with rounds at 300 and 600, phases from 310 and 500 are both
  // passed by 600, and the first keeps its 0.
  for (std::size_t end : stream.phaseEnds)
    if (end == 0) throw std::runtime_error("a phase starts past the end of " + liveMedia);
  return stream;
}

bool writeStream(const EitStream& stream, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(stream.ts.data()), static_cast<std::streamsize>(stream.ts.size()));
  return static_cast<bool>(out);
}

}  // namespace testsupport
