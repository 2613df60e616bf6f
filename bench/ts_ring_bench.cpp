// What a tap's ring costs (fast_zap/ts_ring.h): appends of a real 720p
// H.264 + AAC stream, a 5 Mbit/s constant-rate multiplex (counter
// "stream_mbit_s") with a 2 s GOP, 12 s long (made by ffmpeg at start), in chunks as a connection hands them over, in bytes per
// second; and the bytes it holds for that stream (counters "held_max" and
// "held_mean", sampled after every 64 KiB append over two passes of the
// file, the second one as a looping server sends it). And what reading the
// stream's programme guide adds to a tap (--fast-zap with --tv-keys): the
// 4 Mbit/s live loop live-red.ts with its SDT and EIT present/following in
// its null packets every 400 packets, a new version every 4,000, appended
// in 64 KiB chunks without and with a SiReader on the ring (argument 0, 1),
// and the reader's own size ("reader_bytes") with the capacity its section
// buffers grew to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "epg/si_reader.h"
#include "fast_zap/ts_ring.h"
#include "support/eit_stream.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr std::size_t kRingBytes = 32u << 20;
constexpr int kSeconds = 12;

const std::vector<std::uint8_t>& stream() {
  static const std::vector<std::uint8_t> bytes = [] {
    const testsupport::TempDir dir;
    const std::string path = dir.file("5mbit.ts");
    const testsupport::ProcessResult made = testsupport::runProcess(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         "testsrc2=s=1280x720:r=25", "-f", "lavfi", "-i", "sine=frequency=440", "-t", std::to_string(kSeconds), "-c:v", "libx264",
         "-preset", "ultrafast", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-b:v", "4500k", "-minrate",
         "4500k", "-maxrate", "4500k", "-bufsize", "2M", "-x264-params", "nal-hrd=cbr", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-b:a", "128k", "-muxrate", "5000k", "-f", "mpegts", path},
        300);
    if (made.exitCode != 0) throw std::runtime_error("ffmpeg: " + made.err);
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

void feed(ondrix::TsRing& ring, std::span<const std::uint8_t> bytes, std::size_t chunk, double& now) {
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    ring.append(bytes.subspan(at, std::min(chunk, bytes.size() - at)), now);
    now += 0.001;
  }
}

void BM_Append(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = stream();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  ondrix::TsRing ring(kRingBytes);
  double now = 0;
  for (auto _ : state) feed(ring, bytes, chunk, now);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  benchmark::DoNotOptimize(ring.keyFrames().size());
}
// 7 packets (a UDP datagram's worth), 16 KiB, 64 KiB.
BENCHMARK(BM_Append)->Arg(1316)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

void BM_HeldBytes(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = stream();
  double most = 0;
  double mean = 0;
  double keyFrames = 0;
  for (auto _ : state) {
    ondrix::TsRing ring(kRingBytes);
    double sum = 0;
    std::size_t samples = 0;
    std::size_t held = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t at = 0; at < bytes.size(); at += 64 << 10) {
        ring.append(std::span(bytes).subspan(at, std::min<std::size_t>(64 << 10, bytes.size() - at)), 0.0);
        // The first GOP only fills the ring: count from the second key frame on.
        if (ring.keyFrames().size() < 2 && pass == 0) continue;
        held = std::max(held, ring.heldBytes());
        sum += double(ring.heldBytes());
        ++samples;
      }
    }
    most = double(held);
    mean = samples ? sum / double(samples) : 0;
    keyFrames = double(ring.keyFrames().size());
  }
  state.counters["held_max"] = most;
  state.counters["held_mean"] = mean;
  state.counters["key_frames"] = keyFrames;
  state.counters["stream_mbit_s"] = double(bytes.size()) * 8 / kSeconds / 1e6;
}
BENCHMARK(BM_HeldBytes)->Iterations(3)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& guideStream() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<testsupport::EitPhase> phases;
    for (std::size_t at = 400, n = 0; at < 70000; at += 4000, ++n) {
      testsupport::SiEvent present;
      present.eventId = static_cast<std::uint16_t>(n);
      present.title = testsupport::text("Programme " + std::to_string(n));
      present.text = testsupport::text("What happens in programme " + std::to_string(n));
      testsupport::SiEvent following = present;
      following.eventId = static_cast<std::uint16_t>(n + 1);
      following.title = testsupport::text("Programme " + std::to_string(n + 1));
      phases.push_back({at, present, following});
    }
    return testsupport::muxServiceInformation("live-red.ts", 1, "Red", phases).ts;
  }();
  return bytes;
}

void BM_AppendWithGuide(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = guideStream();
  ondrix::TsRing ring(kRingBytes);
  ondrix::SiReader reader;
  if (state.range(0) != 0) ring.readServiceInformation(&reader);
  double now = 0;
  for (auto _ : state) feed(ring, bytes, 64 << 10, now);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["reader_bytes"] = double(sizeof(ondrix::SiReader));
  state.counters["sections_parsed"] = double(reader.sectionsParsed());
  benchmark::DoNotOptimize(reader.changes());
}
BENCHMARK(BM_AppendWithGuide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
