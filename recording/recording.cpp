/*
 * Turns a channel's name and a start time into a file name, a duration into the badge's text, and
 * the state of the run into what the record key does. The functions hold no state, and the name
 * rules come in as a parameter, so either system's rules can be run on any platform. A name passes
 * through one fixed chain of steps: replace bytes, guard the front, cut, trim the end, then fall
 * back if nothing usable is left.
 */
#include "recording/recording.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace ondrix {

namespace {

constexpr char kReplacement = '_';

bool refused(unsigned char c, NameRules rules) {
  if (c == '/' || c == '\0') return true;
  if (rules == NameRules::Posix) return false;
  if (c < 0x20) return true;
  return std::string_view("<>:\"\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Windows takes these, in any case and with any extension, for devices.
bool reservedOnWindows(std::string_view base) {
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (const char c : base) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == name) return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  // The first three letters are settled, so the rest must be exactly one digit: "COM1" matches,
  // while "COM" and "COM10" do not.
  const std::string_view number = std::string_view(upper).substr(3);
  // The digits 1 to 9, and the superscript ones, two bytes each in UTF-8.
  static constexpr std::array<std::string_view, 12> kDigits{"1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                            "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  return std::find(kDigits.begin(), kDigits.end(), number) != kDigits.end();
}

// Cuts `text` to at most `bytes`, never inside a UTF-8 sequence.
void cutOnCharacter(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  // text[cut] is the first byte to go. If it continues a character, the cut moves back to that
  // character's lead byte: with 200 allowed and a three-byte character at 199, 199 bytes stay.
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

std::string safeNameStem(std::string_view channelName, NameRules rules) {
  std::string stem;
  // Bytes from 0x80 up pass under both rules, so UTF-8 characters stay whole.
  for (const char c : channelName) stem += refused(static_cast<unsigned char>(c), rules) ? kReplacement : c;
  if (!stem.empty() && stem.front() == '.') stem.front() = kReplacement;
  if (rules == NameRules::Windows && reservedOnWindows(std::string_view(stem).substr(0, stem.find('.'))))
    stem.insert(stem.begin(), kReplacement);
  // Cutting comes before trimming, as the cut itself can leave a blank or dot at the end.
  cutOnCharacter(stem, kMaxNameStemBytes);
  if (rules == NameRules::Windows)
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  // Holds for an empty stem too.
  if (std::all_of(stem.begin(), stem.end(), [](char c) { return c == ' '; })) return kUnnamedStem;
  return stem;
}

std::string recordingFileName(std::string_view channelName, const std::tm& localStart, NameRules rules, int copy) {
  char time[32];
  // Hyphens part the time because the Windows rules refuse a colon.
  std::strftime(time, sizeof time, "%Y-%m-%d %H-%M-%S", &localStart);
  std::string name = safeNameStem(channelName, rules) + " " + time;
  if (copy > 1) name += " (" + std::to_string(copy) + ")";
  return name + ".ts";
}

std::string recordingBadge(double seconds) {
  // A negative or NaN duration counts as zero.
  const long total = seconds > 0 ? static_cast<long>(std::floor(seconds)) : 0;
  char text[32];
  if (total < 3600)
    std::snprintf(text, sizeof text, "REC %ld:%02ld", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "REC %ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

RecordAction recordKeyAction(bool recording, bool channelShown) {
  if (recording) return RecordAction::Stop;
  return channelShown ? RecordAction::Start : RecordAction::Nothing;
}

}  // namespace ondrix
