// How a programme's times read on screen: clock times in the machine's own
// zone, and how far the programme has run. Pure apart from the zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.h"

namespace ondrix {

// "20:05": the local clock time of a UTC time.
std::string localClock(std::int64_t utc);

// "20:00–21:00", or "20:00–" where the guide gives no end.
std::string programmeSpan(const GuideProgramme& programme);

// How much of the programme has run at `utc`, from 0 to 1; 0 without an end.
float programmeProgress(const GuideProgramme& programme, std::int64_t utc);

// The most of a description the programme panel shows, in bytes.
inline constexpr std::size_t kDescriptionBytes = 600;

// A description cut to kDescriptionBytes with an ellipsis: after a blank or a
// line's end where there is one in its second half, else between two
// characters, never before a Thai vowel or tone mark.
std::string boundedDescription(const std::string& description);

}  // namespace ondrix
