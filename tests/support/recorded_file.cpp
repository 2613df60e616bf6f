/*
 * Runs ffprobe and ffmpeg as child processes through runProcess and turns their output into values
 * a test can compare. The ffprobe helper hands both probing functions the raw text plus a success
 * flag; lastPicture instead has ffmpeg write into a TempDir and reads the image back before that
 * folder goes. A tool that fails or exceeds the time limit shows up as NaN or false.
 */
#include "support/recorded_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testsupport {

namespace {

constexpr double kToolSeconds = 60.0;

std::string ffprobe(const std::vector<std::string>& args, bool* ok) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult result = runProcess(argv, kToolSeconds);
  *ok = result.exitCode == 0;
  return result.out;
}

}  // namespace

double recordedSeconds(const std::string& path) {
  bool ok = false;
  const std::string out = ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", path}, &ok);
  if (!ok || out.empty()) return NAN;
  char* end = nullptr;
  const double seconds = std::strtod(out.c_str(), &end);
  // strtod leaves end at the start when it parsed no number, as with the text "N/A"; "12.480" and
  // a newline give 12.48, the newline being ignored.
  return end == out.c_str() ? NAN : seconds;
}

bool decodedPictures(const std::string& path, DecodedPictures& pictures) {
  bool ok = false;
  const std::string flags =
      ffprobe({"-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0", path}, &ok);
  if (!ok) return false;
  std::istringstream lines(flags);
  bool keySeen = false;
  pictures.fromFirstKeyFrame = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // The packet flags of a key frame begin with K: the lines "__", "K_", "__" give 2, since the
    // packet before the first key is skipped and all from it on count.
    keySeen = keySeen || line.front() == 'K';
    if (keySeen) ++pictures.fromFirstKeyFrame;
  }
  const std::string count = ffprobe(
      {"-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
      &ok);
  if (!ok) return false;
  pictures.decoded = std::atoi(count.c_str());
  return true;
}

bool lastPicture(const std::string& path, PpmImage& image) {
  TempDir dir;
  const std::string picture = dir.file("picture.ppm");
  // Every picture is written over the one before: the last one stays.
  const ProcessResult result = runProcess({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-nostdin", "-y", "-i",
                                           path, "-update", "1", "-f", "image2", "-c:v", "ppm", picture},
                                          kToolSeconds);
  return result.exitCode == 0 && readPpm(picture, image);
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code code;
  // With an error code passed, a folder that cannot be opened gives an end iterator instead of an
  // exception, so the loop does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
