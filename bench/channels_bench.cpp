// Channel list parsing and filtering, in bytes per second, beside a bare
// memchr scan of the same text for line feeds and tabs: the floor any parser
// of this format has to pay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/channels.h"

namespace {

// A list in the server's format: a third tuner entries, the rest online, with
// names and stream addresses of typical length and CRLF on every other line.
std::string makeList(std::size_t minLines, std::size_t minBytes) {
  std::string text;
  for (std::size_t i = 0; i < minLines || text.size() < minBytes; ++i) {
    const std::string number = std::to_string(i + 1);
    text += number + "\tChannel " + number + " HD\t" + std::to_string(474 + (i % 40) * 8) + "\t" +
            (i % 7 == 0 ? "1" : "0");
    if (i % 3 == 0) {
      text += "\tdvb\t";
    } else {
      text += "\tiptv\thttp://192.168.1.20:8090/stream/" + number + ".ts";
    }
    text += i % 2 == 0 ? "\r\n" : "\n";
  }
  return text;
}

const std::string& tenThousandLines() {
  static const std::string text = makeList(10'000, 0);
  return text;
}

const std::string& tenMegabytes() {
  static const std::string text = makeList(0, 10'000'000);
  return text;
}

// What the client does with an answer: parse into a fresh list and filter it.
// The list's destruction is timed too, as the client pays it when the list is
// replaced or the program ends.
void parseAndFilter(benchmark::State& state, const std::string& text) {
  std::size_t kept = 0;
  for (auto _ : state) {
    std::vector<ClientChannel> channels;
    parseChannels(text, channels);
    keepOnlineOnly(channels);
    benchmark::DoNotOptimize(channels.data());
    benchmark::ClobberMemory();
    kept = channels.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["channels"] = static_cast<double>(kept);
}

// Each line found with memchr, then the tabs inside it: the same walk the
// parser makes, without building anything.
void memchrScan(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::size_t stops = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
      const auto* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      const char* lineEnd = feed != nullptr ? feed : end;
      for (const char* tab = at;
           (tab = static_cast<const char*>(std::memchr(tab, '\t', static_cast<std::size_t>(lineEnd - tab)))) !=
           nullptr;
           ++tab) {
        ++stops;
      }
      ++stops;
      at = lineEnd + 1;
    }
    benchmark::DoNotOptimize(stops);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseAndFilter_10kLines(benchmark::State& state) { parseAndFilter(state, tenThousandLines()); }
void BM_MemchrScan_10kLines(benchmark::State& state) { memchrScan(state, tenThousandLines()); }
void BM_ParseAndFilter_10MB(benchmark::State& state) { parseAndFilter(state, tenMegabytes()); }
void BM_MemchrScan_10MB(benchmark::State& state) { memchrScan(state, tenMegabytes()); }

BENCHMARK(BM_ParseAndFilter_10kLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemchrScan_10kLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndFilter_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrScan_10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
