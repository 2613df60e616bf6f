// A 10 MB channel list as a chunked answer body (decoded with net/framing's
// decoder, then parsed and filtered) against the same list as a plain body
// (parsed and filtered only), in bytes of the list per second. The goal is
// for the chunked path to cost at most 1.2 times the plain one. The client
// itself copies a plain body out of the answer too, so the whole answers,
// split by net/response's splitResponse and parsed, are measured beside each
// other as well (the plain one carries a Content-Length, which is not read). Chunk sizes:
// 1000 bytes (what a Node.js service writing in small pieces sends) and
// 16 KiB (a server that fills its buffer before each write).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "net/channels.h"
#include "net/framing.h"
#include "net/response.h"

namespace {

// The list of bench/channels_bench.cpp: a third tuner entries, the rest
// online, CRLF on every other line.
std::string makeList(std::size_t minBytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < minBytes; ++i) {
    const std::string number = std::to_string(i + 1);
    text += number + "\tChannel " + number + " HD\t" + std::to_string(474 + (i % 40) * 8) + "\t" +
            (i % 7 == 0 ? "1" : "0");
    text += i % 3 == 0 ? "\tdvb\t" : "\tiptv\thttp://192.168.1.20:8090/stream/" + number + ".ts";
    text += i % 2 == 0 ? "\r\n" : "\n";
  }
  return text;
}

const std::string& tenMegabytes() {
  static const std::string text = makeList(10'000'000);
  return text;
}

// `text` in chunks of `size` bytes, sizes in lower-case hexadecimal, then the
// zero-size chunk and the blank line: the body bytes after the header block.
std::string chunked(const std::string& text, std::size_t size) {
  std::string body;
  body.reserve(text.size() + text.size() / size * 8 + 16);
  for (std::size_t at = 0; at < text.size(); at += size) {
    const std::size_t n = std::min(size, text.size() - at);
    char line[24];
    std::snprintf(line, sizeof line, "%zx\r\n", n);
    body += line;
    body.append(text, at, n);
    body += "\r\n";
  }
  body += "0\r\n\r\n";
  return body;
}

void parseAndFilter(const std::string& text, std::vector<ClientChannel>& channels) {
  parseChannels(text, channels);
  keepOnlineOnly(channels);
  benchmark::DoNotOptimize(channels.data());
  benchmark::ClobberMemory();
}

void BM_Plain_10MB(benchmark::State& state) {
  const std::string& text = tenMegabytes();
  std::vector<ClientChannel> channels;
  for (auto _ : state) parseAndFilter(text, channels);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["channels"] = static_cast<double>(channels.size());
}

// The decoded text is a fresh string every time, as it is for every answer.
void BM_Chunked_10MB(benchmark::State& state) {
  const std::string& text = tenMegabytes();
  const std::string body = chunked(text, static_cast<std::size_t>(state.range(0)));
  std::vector<ClientChannel> channels;
  for (auto _ : state) {
    std::string decoded;
    if (!ondrix::net::decodeChunked(body, decoded) || decoded.size() != text.size()) {
      state.SkipWithError("the chunked body did not decode to the list");
      break;
    }
    parseAndFilter(decoded, channels);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["channels"] = static_cast<double>(channels.size());
}

// A whole answer, header block included, split and parsed as the client does.
void splitAndParse(benchmark::State& state, const std::string& answer, std::size_t listBytes) {
  std::vector<ClientChannel> channels;
  for (auto _ : state) {
    std::string body;
    if (!ondrix::net::splitResponse(answer, body) || body.size() != listBytes) {
      state.SkipWithError("the answer did not split into the list");
      break;
    }
    parseAndFilter(body, channels);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * listBytes));
  state.counters["channels"] = static_cast<double>(channels.size());
}

void BM_AnswerWithLength_10MB(benchmark::State& state) {
  const std::string& text = tenMegabytes();
  splitAndParse(state,
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                    "\r\n\r\n" + text,
                text.size());
}

void BM_AnswerChunked_10MB(benchmark::State& state) {
  const std::string& text = tenMegabytes();
  splitAndParse(state,
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" +
                    chunked(text, static_cast<std::size_t>(state.range(0))),
                text.size());
}

BENCHMARK(BM_Plain_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chunked_10MB)->Arg(1000)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerWithLength_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerChunked_10MB)->Arg(1000)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
