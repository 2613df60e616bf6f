// The state file of --remember, as the disk hands it back: any bytes. Beyond
// the sanitizers' own checks, a text that reads must hold only values the
// writer can write, and write back to a text that reads as the same state;
// a failed read leaves the state alone. The file name of any host stays one plain name in its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remember/remember.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkFileName(std::string_view host) {
  const std::string name = ondrix::stateFileName(host, 8090);
  require(!name.empty() && name.front() != '.');
  require(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
  require(name.find(':') == std::string::npos && name.find('\0') == std::string::npos);
  require(name.size() < 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkFileName(input);

  ondrix::RememberedState state;
  state.volume = 7;
  const ondrix::StateRead result = ondrix::readState(input, state);
  if (result != ondrix::StateRead::Read) {
    ondrix::RememberedState untouched;
    untouched.volume = 7;
    require(state == untouched);
    return 0;
  }
  require(state.volume >= 0 && state.volume <= ondrix::kFullVolume);
  for (const auto& [number, id] : state.audioTracks) require(id >= 1);
  for (const auto& [number, id] : state.subtitleTracks) require(id >= 0);
  const std::string written = ondrix::writeState(state);
  ondrix::RememberedState again;
  require(ondrix::readState(written, again) == ondrix::StateRead::Read && again == state);
  return 0;
}
