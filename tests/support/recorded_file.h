// What ffprobe and ffmpeg read from a recording (an MPEG-TS file), for the
// tests of recording: its length, whether every picture from its first key
// frame on decodes, and one of its last pictures. The recording of a live
// channel begins wherever the stream was when it started, mid-GOP as a join
// does, so the pictures before its first key frame cannot be decoded by anyone.
#pragma once

#include <string>
#include <vector>

#include "support/client_window.h"

namespace testsupport {

// The container's duration in seconds; NaN when ffprobe cannot read one.
double recordedSeconds(const std::string& path);

struct DecodedPictures {
  int fromFirstKeyFrame = 0;  // video packets from the first key frame on
  int decoded = 0;            // pictures the decoder made of the whole file
};

// Counts both; false when ffprobe fails.
bool decodedPictures(const std::string& path, DecodedPictures& pictures);

// The last picture ffmpeg decodes from the file; false when there is none.
bool lastPicture(const std::string& path, PpmImage& image);

// The names of the files in `folder`, sorted; empty when there is no folder.
std::vector<std::string> filesIn(const std::string& folder);

}  // namespace testsupport
