/*
 * Finds a sanitizer's report in captured text by its marker and returns the whole line around it;
 * markers are tried in array order, so an AddressSanitizer error wins over an earlier runtime
 * error.
 */
#include "support/sanitizers.h"

#include <string_view>

namespace testsupport {

std::string sanitizerReport(const std::string& errorOutput) {
  constexpr std::string_view kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};
  for (const std::string_view mark : kMarks) {
    const std::size_t at = errorOutput.find(mark);
    if (at == std::string::npos) continue;
    const std::size_t lineStart = errorOutput.rfind('\n', at);
    const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    // When no newline follows, the length still covers the rest, and substr stops at the end of
    // the text.
    return errorOutput.substr(from, errorOutput.find('\n', at) - from);
  }
  return {};
}

}  // namespace testsupport
