// Where the tests find the source tree, the build tree and the client.
#pragma once

#include <string>

namespace testsupport {

std::string sourceDir();
std::string buildDir();
std::string clientPath();

}  // namespace testsupport
