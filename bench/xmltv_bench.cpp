// The XMLTV reader over a guide of 500 channels and 7 days (100,000
// programmes, about 50 MB), fed in 64 KiB chunks, beside expat's own pass
// over the same bytes with handlers that do nothing: the floor any reader on
// expat pays. The memory counters come from one further, counted run: the
// heap the reader takes at its peak and keeps in the guide (operator new
// counted in this program), and expat's own peak (its allocator counted),
// each against the size of the guide's text.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "epg/xmltv.h"
#include "support/xmltv_guide.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The heap of this program, counted while `counting` is on.
struct HeapCount {
  bool counting = false;
  std::size_t live = 0;
  std::size_t peak = 0;
  void take(void* block) {
    if (!counting || block == nullptr) return;
    live += malloc_usable_size(block);
    peak = std::max(peak, live);
  }
  void give(void* block) {
    if (!counting || block == nullptr) return;
    const std::size_t size = malloc_usable_size(block);
    live = size > live ? 0 : live - size;  // a block from before counting began
  }
};
HeapCount heap;

const std::string& guideText() {
  static const std::string text = testsupport::makeXmltvGuide();
  return text;
}

XmltvResult readGuide(const std::string& text) {
  XmltvReader reader;
  for (std::size_t at = 0; at < text.size(); at += kChunk) reader.feed(std::string_view(text).substr(at, kChunk));
  return reader.finish();
}

void ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void ignoreEnd(void*, const XML_Char*) {}
void ignoreText(void*, const XML_Char*, int) {}

bool bareExpatPass(const std::string& text, const XML_Memory_Handling_Suite* memory) {
  XML_Parser parser = XML_ParserCreate_MM(nullptr, memory, nullptr);
  XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
  XML_SetCharacterDataHandler(parser, ignoreText);
  bool ok = true;
  for (std::size_t at = 0; at < text.size() && ok; at += kChunk) {
    const std::size_t size = std::min(kChunk, text.size() - at);
    ok = XML_Parse(parser, text.data() + at, static_cast<int>(size), XML_FALSE) == XML_STATUS_OK;
  }
  ok = ok && XML_Parse(parser, "", 0, XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// expat's allocations, counted apart from operator new's.
struct ExpatCount {
  std::size_t live = 0;
  std::size_t peak = 0;
};
ExpatCount expatHeap;
void* expatMalloc(std::size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) expatHeap.peak = std::max(expatHeap.peak, expatHeap.live += malloc_usable_size(block));
  return block;
}
void expatFree(void* block) {
  if (block != nullptr) expatHeap.live -= malloc_usable_size(block);
  std::free(block);
}
void* expatRealloc(void* block, std::size_t size) {
  const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
  void* moved = std::realloc(block, size);
  if (moved == nullptr) return nullptr;
  expatHeap.live += malloc_usable_size(moved) - before;
  expatHeap.peak = std::max(expatHeap.peak, expatHeap.live);
  return moved;
}
const XML_Memory_Handling_Suite kCountedExpat{expatMalloc, expatRealloc, expatFree};

constexpr double kMiB = 1024.0 * 1024.0;

void XmltvReaderParse(benchmark::State& state) {
  const std::string& text = guideText();
  std::size_t programmes = 0;
  for (auto _ : state) {
    const XmltvResult result = readGuide(text);
    programmes = result.guide.programmes.size();
    if (!result.report.error.empty()) state.SkipWithError(result.report.error.c_str());
    benchmark::DoNotOptimize(result.guide.programmes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["programmes"] = static_cast<double>(programmes);

  // One counted run, outside the timing.
  heap.live = heap.peak = 0;
  heap.counting = true;
  std::size_t kept = 0;
  {
    const XmltvResult result = readGuide(text);
    const XmltvGuide& g = result.guide;
    kept = g.programmes.capacity() * sizeof(XmltvProgramme) + g.texts.capacity() +
           g.channels.capacity() * sizeof(XmltvChannel);
    for (const XmltvChannel& c : g.channels) {
      kept += c.id.capacity() + c.names.capacity() * sizeof(std::string);
      for (const std::string& name : c.names) kept += name.capacity();
    }
  }
  heap.counting = false;
  expatHeap = {};
  bareExpatPass(text, &kCountedExpat);
  state.counters["text_MiB"] = static_cast<double>(text.size()) / kMiB;
  state.counters["guide_MiB"] = static_cast<double>(kept) / kMiB;
  state.counters["peak_MiB"] = static_cast<double>(heap.peak) / kMiB;
  state.counters["expat_peak_MiB"] = static_cast<double>(expatHeap.peak) / kMiB;
  state.counters["peak_per_text"] = static_cast<double>(heap.peak + expatHeap.peak) / static_cast<double>(text.size());
}
BENCHMARK(XmltvReaderParse)->Unit(benchmark::kMillisecond);

void ExpatBarePass(benchmark::State& state) {
  const std::string& text = guideText();
  for (auto _ : state)
    if (!bareExpatPass(text, nullptr)) state.SkipWithError("expat refused the guide");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ExpatBarePass)->Unit(benchmark::kMillisecond);

}  // namespace

// The counted heap: every operator new of this program goes through malloc,
// so its delete frees with free (which GCC cannot see, and warns of).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  heap.take(block);
  return block;
}
void operator delete(void* block) noexcept {
  heap.give(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  heap.give(block);
  std::free(block);
}

BENCHMARK_MAIN();
