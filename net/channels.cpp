// The channel list text: lines split by line feed, columns by tab.
#include "net/channels.h"

#include <algorithm>
#include <cstring>

#include "net/decimal.h"

namespace {

constexpr std::size_t kMinColumns = 4;
constexpr std::size_t kUsedColumns = 6;

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimView(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && isTrimmed(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && isTrimmed(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Splits line at tabs into at most kUsedColumns columns (the rest is ignored)
// and returns how many columns were found, counting only up to kUsedColumns.
std::size_t splitColumns(std::string_view line, std::string_view (&columns)[kUsedColumns]) {
  const char* at = line.data();
  const char* const end = at + line.size();
  std::size_t count = 0;
  while (count < kUsedColumns) {
    const auto* tab = static_cast<const char*>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)));
    const char* columnEnd = tab != nullptr ? tab : end;
    columns[count++] = std::string_view(at, static_cast<std::size_t>(columnEnd - at));
    if (tab == nullptr) break;
    at = tab + 1;
  }
  return count;
}

// Appends the entry of line to channels; a line of too few columns adds none.
void appendEntry(std::string_view line, std::vector<ClientChannel>& channels) {
  std::string_view columns[kUsedColumns];
  const std::size_t count = splitColumns(line, columns);
  if (count < kMinColumns) return;
  ClientChannel& entry = channels.emplace_back();
  entry.number = ondrix::net::readLeadingInt(columns[0]);
  entry.name.assign(columns[1]);
  entry.frequencyMHz = ondrix::net::readLeadingInt(columns[2]);
  entry.radio = trimView(columns[3]) == "1";
  if (count >= 5) entry.kind.assign(trimView(columns[4]));
  if (count >= 6) entry.url.assign(trimView(columns[5]));
}

}  // namespace

std::string trim(std::string_view text) { return std::string(trimView(text)); }

void parseChannels(std::string_view text, std::vector<ClientChannel>& channels) {
  channels.clear();
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const auto* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* lineEnd = feed != nullptr ? feed : end;
    if (lineEnd != at) appendEntry(std::string_view(at, static_cast<std::size_t>(lineEnd - at)), channels);
    at = feed != nullptr ? feed + 1 : end;
  }
}

bool isOnline(const ClientChannel& channel) { return channel.kind == "iptv" || !channel.url.empty(); }

void keepOnlineOnly(std::vector<ClientChannel>& channels) {
  std::erase_if(channels, [](const ClientChannel& channel) { return !isOnline(channel); });
}
