/*
 * Formats a guide programme for display: clock times, the share already run, and a shortened
 * description. The functions keep no state between calls; the time span is built from two clock
 * times, and the shortening works on UTF-8 bytes with the two helpers that find character
 * boundaries.
 */
#include "ui/programme_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/platform.h"

namespace ondrix {

std::string localClock(std::int64_t utc) {
  const std::tm parts = calendarTime(static_cast<std::time_t>(utc), TimeZone::Local);
  char text[8];
  // The remainders keep each field to two digits, so the text and its terminator fit the buffer.
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour % 100, parts.tm_min % 100);
  return text;
}

std::string programmeSpan(const GuideProgramme& programme) {
  std::string span = localClock(programme.start) + "\u2013";
  if (programme.stop != 0) span += localClock(programme.stop);
  return span;
}

float programmeProgress(const GuideProgramme& programme, std::int64_t utc) {
  // Also covers a stop of 0 and keeps the division below from a zero divisor.
  if (programme.stop <= programme.start) return 0.0f;
  const double part = static_cast<double>(utc - programme.start) / static_cast<double>(programme.stop - programme.start);
  return static_cast<float>(std::clamp(part, 0.0, 1.0));
}

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A Thai mark that sits on the consonant before it: U+0E31, U+0E34 to
// U+0E3A, U+0E47 to U+0E4E.
bool isThaiMark(const std::string& text, std::size_t at) {
  // These marks take three bytes in UTF-8, the first 0xE0; U+0E31 is E0 B8 B1.
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE0) return false;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (second == 0xB8) return third == 0xB1 || (third >= 0xB4 && third <= 0xBA);
  return second == 0xB9 && third >= 0x87 && third <= 0x8E;
}

}  // namespace

std::string boundedDescription(const std::string& description) {
  if (description.size() <= kDescriptionBytes) return description;
  std::size_t cut = description.find_last_of(" \n", kDescriptionBytes);
  if (cut == std::string::npos || cut < kDescriptionBytes / 2) {
    cut = kDescriptionBytes;
    // With a consonant at 596 and its mark at 599, cut goes from 600 back to 596, dropping both
    // together.
    while (cut > 0 && (isContinuation(static_cast<unsigned char>(description[cut])) || isThaiMark(description, cut)))
      --cut;
  }
  return description.substr(0, cut) + "\u2026";
}

}  // namespace ondrix
