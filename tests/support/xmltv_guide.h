// A generated XMLTV guide of the size real ones reach (500 channels over 7
// days is about 100,000 programmes and 50 MB), for the reader's test and
// benchmark.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct GeneratedGuide {
  int channels = 500;
  int programmesPerChannel = 200;  // 50 minutes each: 7 days
  std::int64_t firstStart = 1799020800;  // 2027-01-04 00:00 UTC
  int minutesEach = 50;
};

// Channel c (from 0) has the id "ch<c>.example" and the display-names
// "Channel <c>" and "CH<c>"; its programme k starts at firstStart + k
// programmes, written in one of four zones (+0000, +0100, +0545, -0930) by
// channel, with the title "Show <k> on <c>", a sub-title and a description of
// about 140 bytes. Every 7th programme has no stop.
std::string makeXmltvGuide(const GeneratedGuide& guide = {});

// `text` as gzip: whole (flush Z_FINISH), or cut off after a full flush
// (Z_FULL_FLUSH), so that the text comes out whole and the stream ends there
// without its end.
std::string deflated(const std::string& text, int flush);

}  // namespace testsupport
