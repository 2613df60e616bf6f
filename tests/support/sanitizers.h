// Reports of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in
// a child's error output: in the sanitizer build any of them fails a test,
// even when the child went on and exited normally.
#pragma once

#include <string>

namespace testsupport {

// The report's first line, or empty when the text holds none.
std::string sanitizerReport(const std::string& errorOutput);

}  // namespace testsupport
