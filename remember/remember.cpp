/*
 * Converts the remembered state to line-based text and back, names the file for a server, and
 * finds the last watched channel in a list. Reading is strict: the version is checked first, then
 * every line up to "end" must parse, and one bad line refuses the whole text. The lines fill a
 * LineReader's own state, which reaches the caller only after the last check. The writer and the
 * reader share the magic, the end mark and the escape rules, so a change to one needs the same
 * change in the other.
 */
#include "remember/remember.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace ondrix {

namespace {

constexpr std::string_view kMagic = "ondrix-client-state ";
constexpr std::string_view kEnd = "end";
constexpr std::size_t kMaxHostInName = 64;  // escaped bytes of the host kept before the hash
constexpr char kHex[] = "0123456789ABCDEF";

// Escaping the line feed keeps a name on its one line, and escaping the backslash keeps a literal
// "\x09" in a name apart from an escaped tab. Bytes from 0x80 pass, so UTF-8 names stay readable.
bool needsEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7f || byte == '\\'; }

std::string escapeName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (!needsEscape(byte)) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

// Takes upper case only, as kHex writes it; -1 marks anything else, including lower-case "a" to
// "f".
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for a byte that should have been escaped or a broken escape.
bool unescapeName(std::string_view text, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\\') {
      if (needsEscape(byte)) return false;
      name += text[i];
      continue;
    }
    // An escape takes four characters, so the last of them, at i + 3, must still lie inside the
    // text.
    if (i + 3 >= text.size()) return false;
    if (text[i + 1] != 'x') return false;
    const int high = hexDigit(text[i + 2]);
    const int low = hexDigit(text[i + 3]);
    if (high < 0 || low < 0) return false;
    name += static_cast<char>(high * 16 + low);
    // The loop's own step moves past the fourth character.
    i += 3;
  }
  return true;
}

// A whole decimal integer: optional "-", digits, nothing else, in range.
template <typename Int>
bool readInt(std::string_view text, Int& value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  // Both checks are needed: a number too large for Int sets ec, while "12x" parses as 12 and shows
  // only in ptr stopping before the end.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Splits off the first word of `rest` (up to a blank or the end).
std::string_view nextWord(std::string_view& rest) {
  const std::size_t blank = rest.find(' ');
  const std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

// "N ID" into a map of channel number -> id, each channel at most once.
bool readChoice(std::string_view rest, std::int64_t lowest, std::map<int, std::int64_t>& choices) {
  int number = 0;
  std::int64_t id = 0;
  // The order matters: nextWord takes the channel number off `rest`, and what remains must be the
  // id alone. "3 2" gives channel 3 and id 2; "3 2 1" fails, as "2 1" is not one integer.
  if (!readInt(nextWord(rest), number) || !readInt(rest, id) || id < lowest) return false;
  // emplace keeps the first entry and reports false for a repeated channel, which makes the file
  // corrupt.
  return choices.emplace(number, id).second;
}

// Parses the lines between the first one and "end", in whatever order they come. After read
// returns false the state may be partly filled and must be dropped. A missing line is no error:
// its field keeps the default.
struct LineReader {
  RememberedState state;
  bool sawVolume = false;
  bool sawMute = false;

  bool read(std::string_view line) {
    std::string_view rest = line;
    const std::string_view key = nextWord(rest);
    if (key == "last") return readLast(rest);
    if (key == "volume") return readOnce(sawVolume) && readInt(rest, state.volume) && state.volume >= 0 &&
                                state.volume <= kFullVolume;
    if (key == "mute") return readOnce(sawMute) && readMute(rest);
    if (key == "audio") return readChoice(rest, 1, state.audioTracks);
    if (key == "subtitles") return readChoice(rest, 0, state.subtitleTracks);
    if (key == "favourite") {
      int number = 0;
      return readInt(rest, number) && state.favourites.insert(number).second;
    }
    // An unknown key refuses the file, so a new kind of line needs a new kStateVersion for older
    // readers to report it as another version.
    return false;
  }

  bool readLast(std::string_view rest) {
    // hasLast also serves as the mark that a "last" line was seen.
    if (state.hasLast) return false;
    // The name may be empty: "last 3 " then ends in the blank.
    const std::size_t blank = rest.find(' ');
    // nextWord would not do here, since it leaves the same empty rest for "last 3" and "last 3 ",
    // and only the second is valid.
    if (blank == std::string_view::npos) return false;
    if (!readInt(rest.substr(0, blank), state.lastNumber)) return false;
    state.hasLast = true;
    return unescapeName(rest.substr(blank + 1), state.lastName);
  }

  bool readMute(std::string_view rest) {
    if (rest != "0" && rest != "1") return false;
    state.muted = rest == "1";
    return true;
  }

  static bool readOnce(bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
  }
};

// The version of a first line "ondrix-client-state N"; false when malformed.
bool readVersion(std::string_view line, int& version) {
  if (!line.starts_with(kMagic)) return false;
  return readInt(line.substr(kMagic.size()), version) && version >= 0;
}

// The 64-bit FNV-1a hash. Its result is part of file names on disk, so it has to be the same in
// every run and build, which std::hash does not promise.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string writeState(const RememberedState& state) {
  std::string text = std::string(kMagic) + std::to_string(kStateVersion) + "\n";
  if (state.hasLast) text += "last " + std::to_string(state.lastNumber) + " " + escapeName(state.lastName) + "\n";
  text += "volume " + std::to_string(state.volume) + "\n";
  text += std::string("mute ") + (state.muted ? "1" : "0") + "\n";
  // The maps and the set iterate in ascending order, so equal states give identical text.
  for (const auto& [number, id] : state.audioTracks)
    text += "audio " + std::to_string(number) + " " + std::to_string(id) + "\n";
  for (const auto& [number, id] : state.subtitleTracks)
    text += "subtitles " + std::to_string(number) + " " + std::to_string(id) + "\n";
  for (const int number : state.favourites) text += "favourite " + std::to_string(number) + "\n";
  text += std::string(kEnd) + "\n";
  return text;
}

StateRead readState(std::string_view text, RememberedState& state) {
  std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return StateRead::Corrupt;
  int version = 0;
  if (!readVersion(text.substr(0, newline), version)) return StateRead::Corrupt;
  // Decided before the body is looked at, because another version's lines may not parse under
  // these rules.
  if (version != kStateVersion) return StateRead::UnknownVersion;

  LineReader reader;
  std::string_view rest = text.substr(newline + 1);
  for (;;) {
    newline = rest.find('\n');
    if (newline == std::string_view::npos) return StateRead::Corrupt;  // cut short: no "end" line
    const std::string_view line = rest.substr(0, newline);
    rest = rest.substr(newline + 1);
    if (line == kEnd) break;
    if (!reader.read(line)) return StateRead::Corrupt;
  }
  // "end" must be the last line; even a blank line after it counts as damage.
  if (!rest.empty()) return StateRead::Corrupt;
  state = std::move(reader.state);
  return StateRead::Read;
}

std::string stateFileName(std::string_view host, int port) {
  std::string escaped;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // The ranges are spelled out so the locale has no say. "_", "~" and "%" are escaped as well,
    // which leaves them free as marks in the name. Host "::1" with port 80 becomes
    // "%3A%3A1_80.state".
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || (byte == '.' && !escaped.empty());
    if (plain) {
      escaped += c;
      continue;
    }
    escaped += '%';
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xf];
  }
  if (escaped.size() > kMaxHostInName) {
    char hash[17];
    // The hash covers the raw host, so two long hosts that agree in their first 64 escaped bytes
    // still get different files. It is 16 digits, and the array has one more for the terminator.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(host)));
    escaped = escaped.substr(0, kMaxHostInName) + "~" + hash;
  }
  return escaped + "_" + std::to_string(port) + ".state";
}

int rememberedIndex(const std::vector<ClientChannel>& channels, const RememberedState& state) {
  if (!state.hasLast) return -1;
  const auto indexWhere = [&](auto matches) {
    const auto found = std::find_if(channels.begin(), channels.end(), matches);
    return found == channels.end() ? -1 : static_cast<int>(found - channels.begin());
  };
  int index = indexWhere([&](const ClientChannel& c) { return c.number == state.lastNumber && c.name == state.lastName; });
  // The name outranks the number: with 3 "News" remembered and a list of 3 "Sport" and 5 "News",
  // the result is index 1, the renumbered "News".
  if (index < 0) index = indexWhere([&](const ClientChannel& c) { return c.name == state.lastName; });
  if (index < 0) index = indexWhere([&](const ClientChannel& c) { return c.number == state.lastNumber; });
  return index;
}

}  // namespace ondrix
