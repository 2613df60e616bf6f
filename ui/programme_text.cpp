#include "ui/programme_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/platform.h"

namespace ondrix {

std::string localClock(std::int64_t utc) {
  const std::tm parts = calendarTime(static_cast<std::time_t>(utc), TimeZone::Local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour % 100, parts.tm_min % 100);
  return text;
}

std::string programmeSpan(const GuideProgramme& programme) {
  std::string span = localClock(programme.start) + "\u2013";
  if (programme.stop != 0) span += localClock(programme.stop);
  return span;
}

float programmeProgress(const GuideProgramme& programme, std::int64_t utc) {
  if (programme.stop <= programme.start) return 0.0f;
  const double part = static_cast<double>(utc - programme.start) / static_cast<double>(programme.stop - programme.start);
  return static_cast<float>(std::clamp(part, 0.0, 1.0));
}

}  // namespace ondrix
