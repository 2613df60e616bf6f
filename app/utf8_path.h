// Paths as UTF-8 text on every platform. A narrow std::filesystem::path is
// read in the ANSI code page on Windows and would miss a folder or file with
// any other letters (Thai channel names, a user's own folder names).
#pragma once

#include <filesystem>
#include <string>

namespace ondrix {

inline std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ondrix
