// An environment of the test's own: the variables a run's lookups find,
// given as a table, so no test sets a variable of the process it runs in.
#pragma once

#include <map>
#include <string>

#include "app/platform.h"

namespace testsupport {

// The named variables set to their values, every other one unset.
inline ondrix::Environment tableEnvironment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace testsupport
