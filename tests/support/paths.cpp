/*
 * Each function returns a path set by a macro at compile time.
 */
#include "support/paths.h"

namespace testsupport {

std::string sourceDir() { return ONDRIX_SOURCE_DIR; }
std::string buildDir() { return ONDRIX_BUILD_DIR; }
std::string clientPath() { return ONDRIX_CLIENT_PATH; }

}  // namespace testsupport
