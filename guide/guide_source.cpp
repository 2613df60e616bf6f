/*
 * Feeds a guide piece by piece into an XmltvReader, from a file or an HTTP download depending on
 * the source's prefix. Both paths check the stop flag before each piece and call finish() even
 * after a failure, so the programmes parsed so far are returned along with the error. The calls
 * block until the source ends, fails or is stopped.
 */
#include "guide/guide_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/cli.h"
#include "net/response.h"

namespace ondrix {

namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::size_t kFileChunk = std::size_t{64} << 10;

XmltvResult readFile(const std::string& path, const XmltvOptions& options, const std::atomic<bool>& stop) {
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // The deleter is not run for a null pointer, so a failed open needs no special care.
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    XmltvResult result;
    result.report.error = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  XmltvReader reader(options);
  std::vector<char> buffer(kFileChunk);
  bool stopped = false;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      stopped = true;
      break;
    }
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && !reader.feed(std::string_view(buffer.data(), got))) break;
    // A short read means end of file or an error, told apart by ferror below. A file of exactly
    // 128 KiB takes a third read, which returns 0 bytes.
    if (got < buffer.size()) break;
  }
  const bool readError = std::ferror(file.get()) != 0;
  XmltvResult result = reader.finish();
  if (readError) result.report.error = "cannot read the file";
  // Set last, so a stop replaces any other error in the report.
  if (stopped) result.report.error = "stopped";
  return result;
}

XmltvResult download(const std::string& url, const XmltvOptions& options, const std::atomic<bool>& stop,
                     const GuideDownloadLimits& limits) {
  XmltvResult result;
  const ServerAddress address = parseServerAddress(url);
  if (!address.valid) {
    result.report.error = "not a usable URL";
    return result;
  }
  const std::string_view rest = std::string_view(url).substr(kHttpScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  XmltvReader reader(options);
  bool readerFailed = false;
  const auto sink = [&](std::string_view bytes) {
    // Returning false refuses further bytes. Only a parse failure sets readerFailed, which lets
    // the error choice below tell it from a stop.
    if (stop.load(std::memory_order_relaxed)) return false;
    if (!reader.feed(bytes)) readerFailed = true;
    return !readerFailed;
  };
  const net::ReceiveLimits bounds{limits.silence, limits.maxBytes, limits.total};
  std::string error;
  const bool whole = net::requestStreamed(Http{address.host, address.port}, path, sink, &error, bounds);
  result = reader.finish();
  // The reader's own error says more than the sink's refusal.
  if (!whole && !readerFailed) result.report.error = error;
  return result;
}

}  // namespace

bool isGuideUrl(std::string_view source) { return source.starts_with(kHttpScheme); }

XmltvResult readGuideSource(const std::string& source, const XmltvOptions& options, const std::atomic<bool>& stop,
                            const GuideDownloadLimits& limits) {
  return isGuideUrl(source) ? download(source, options, stop, limits) : readFile(source, options, stop);
}

}  // namespace ondrix
