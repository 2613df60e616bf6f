// What reading a channel's programme guide costs (epg/si_reader.h): a tap
// hands every packet of its channel to the reader, so the figure is the
// rate at which packets of a real 4 Mbit/s live loop (live-red.ts, 30 s)
// go through it, with the SDT and EIT present/following in its null
// packets every 400 packets and a new version of the EIT every 4,000 (in
// bytes per second, and "packets_per_s"); and the text decoder on a
// 200-byte default-table title with diacritics.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "epg/dvb_text.h"
#include "epg/si_reader.h"
#include "support/media.h"
#include "support/si_sections.h"

namespace {

const testsupport::Bytes& stream() {
  static const testsupport::Bytes bytes = [] {
    std::ifstream in(testsupport::testMedia("live-red.ts"), std::ios::binary);
    testsupport::Bytes ts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testsupport::nullOut(ts, 0x11);
    std::uint8_t eitCounter = 0, sdtCounter = 0;
    const testsupport::Bytes sdt =
        testsupport::sdtSection(1, 0, {{1, testsupport::text("Ondrix"), testsupport::text("Red")}});
    for (std::size_t at = 0; at + 400 < ts.size() / 188; at += 400) {
      const auto version = static_cast<std::uint8_t>(at / 4000);
      testsupport::SiEvent now;
      now.title = testsupport::text("News " + std::to_string(version));
      now.text = testsupport::text(std::string(120, 't'));
      testsupport::SiEvent next = now;
      next.title = testsupport::text("Weather");
      std::vector<testsupport::TsPacket> packets = testsupport::packetise(0x11, {sdt}, sdtCounter);
      const auto eit = testsupport::packetise(
          0x12, {testsupport::eitSection(1, version, 0, now), testsupport::eitSection(1, version, 1, next)}, eitCounter);
      packets.insert(packets.end(), eit.begin(), eit.end());
      testsupport::muxIntoNullPackets(ts, at, packets);
    }
    return ts;
  }();
  return bytes;
}

void BM_ReadLiveLoop(benchmark::State& state) {
  const testsupport::Bytes& ts = stream();
  const std::size_t packets = ts.size() / 188;
  for (auto _ : state) {
    ondrix::SiReader reader;
    for (std::size_t i = 0; i < packets; ++i) reader.feed(std::span<const std::uint8_t>(ts).subspan(i * 188, 188));
    benchmark::DoNotOptimize(reader.changes());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packets * 188));
  state.counters["packets_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadLiveLoop)->Unit(benchmark::kMillisecond);

void BM_DecodeDefaultTable(benchmark::State& state) {
  std::string title;
  while (title.size() < 200) title += "Caf\xC2" "e \xC8" "uber ";
  const std::vector<std::uint8_t> bytes(title.begin(), title.end());
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::decodeDvbText(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeDefaultTable);

}  // namespace

BENCHMARK_MAIN();
