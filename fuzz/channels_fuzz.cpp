// Channel list text from a server: parse, filter, trim. Beyond the sanitizers'
// own checks, every entry must come out of the grammar's rules, and parsing
// into a list that already holds entries (a re-fetch) must give exactly what
// parsing into an empty list gives: nothing of the old list may survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "net/channels.h"

namespace {

bool sameEntry(const ClientChannel& a, const ClientChannel& b) {
  return a.number == b.number && a.name == b.name && a.frequencyMHz == b.frequencyMHz && a.radio == b.radio &&
         a.kind == b.kind && a.url == b.url;
}

bool sameEntries(const std::vector<ClientChannel>& a, const std::vector<ClientChannel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameEntry(a[i], b[i])) return false;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool trimmed(std::string_view text) { return text.empty() || (!isBlank(text.front()) && !isBlank(text.back())); }

void require(bool condition) {
  if (!condition) std::abort();
}

// Entries left over from an earlier list, longer than most fuzzed ones, so
// that any field left behind shows.
std::vector<ClientChannel> earlierList() {
  std::vector<ClientChannel> list(3);
  for (ClientChannel& entry : list) {
    entry = {99, std::string(40, 'n'), 123, true, std::string(20, 'k'), std::string(60, 'u')};
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<ClientChannel> fresh;
  parseChannels(text, fresh);
  std::vector<ClientChannel> reused = earlierList();
  parseChannels(text, reused);
  require(sameEntries(fresh, reused));

  for (const ClientChannel& entry : fresh) {
    require(entry.name.find_first_of("\t\n") == std::string::npos);
    require(trimmed(entry.kind) && trimmed(entry.url));
    require(entry.kind.find('\t') == std::string::npos && entry.url.find('\t') == std::string::npos);
  }

  std::vector<ClientChannel> online = fresh;
  keepOnlineOnly(online);
  require(online.size() <= fresh.size());
  std::size_t next = 0;  // the filter keeps order: each kept entry appears later in the parsed list
  for (const ClientChannel& entry : online) {
    require(isOnline(entry));
    while (next < fresh.size() && !sameEntry(fresh[next], entry)) ++next;
    require(next < fresh.size());
    ++next;
  }

  const std::string once = trim(text);
  require(trimmed(once) && trim(once) == once);
  return 0;
}
