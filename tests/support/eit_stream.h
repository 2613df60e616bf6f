// A live loop made by ffmpeg (tests/make-media) with one service's SDT and
// EIT present/following muxed into its null packets (si_sections.h): the
// file keeps its size and constant rate, so a live server sends it at the
// loop's own rate. The tables repeat every few hundred packets; each phase
// is a new version from its packet on, so the events change mid-stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/si_sections.h"

namespace testsupport {

struct EitPhase {
  std::size_t fromPacket = 0;  // the phase's tables start at or after this packet
  SiEvent present;
  std::optional<SiEvent> following;
};

struct EitStream {
  Bytes ts;
  // For each phase, the number of the packet that carries the end of its
  // first tables (SDT, then present, then following).
  std::vector<std::size_t> phaseEnds;
};

// Into `liveMedia` (a name testMedia knows), ffmpeg's own SDT taken out:
// the SDT naming service `serviceId` `serviceName`, and the phases' EIT
// sections, every `everyPackets` packets from the first phase's packet on.
// Throws std::runtime_error when the loop has too few null packets.
EitStream muxServiceInformation(const std::string& liveMedia, std::uint16_t serviceId, const std::string& serviceName,
                                const std::vector<EitPhase>& phases, std::size_t everyPackets = 400);

// Writes the stream's bytes to `path`; false when it cannot.
bool writeStream(const EitStream& stream, const std::string& path);

}  // namespace testsupport
