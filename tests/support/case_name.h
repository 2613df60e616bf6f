// A table row's description as the name of its case in a parameterised
// test: "list shown: page down" -> ListShownPageDown (GoogleTest takes
// letters, digits and underscores only).
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

inline std::string caseNameOf(const char* description) {
  std::string name;
  bool upper = true;
  for (const char* p = description; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    upper = false;
  }
  return name;
}

}  // namespace testsupport
