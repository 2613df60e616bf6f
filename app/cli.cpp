#include "app/cli.h"

#include <charconv>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "net/decimal.h"

namespace {

constexpr int kMaxPort = 65535;
constexpr std::string_view kScheme = "http://";

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (is(arg, "--server")) {
      if (hasValue) result.serverUrl = argv[++i];
    } else if (is(arg, "--check")) {
      result.checkMode = true;
    } else if (is(arg, "--list-open")) {
      result.listOpenAtStart = true;
    } else if (is(arg, "--screenshot")) {
      if (hasValue) result.screenshotPath = argv[++i];
    } else if (is(arg, "--screenshot-after")) {
      if (hasValue) result.screenshotAfter = std::strtod(argv[++i], nullptr);
    } else if (is(arg, "--fast-zap")) {
      result.fastZap = true;
    } else if (is(arg, "--fast-zap-taps")) {
      // A count from 0 to 999 is taken; anything else is read as an argument
      // of its own, as it is where the option is unknown (the run without
      // --fast-zap stays exactly as it would be).
      if (hasValue) {
        const std::string_view text = argv[i + 1];
        int count = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error == std::errc() && end == text.data() + text.size() && count >= 0 && count <= 999) {
          result.fastZapTaps = count;
          ++i;
        }
      }
    } else if (is(arg, "--fast-zap-budget")) {
      // As --fast-zap-taps: a number of Mbit/s above 0 up to 100000 is
      // taken, anything else read as an argument of its own.
      if (hasValue) {
        const std::string_view text = argv[i + 1];
        double megabits = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabits);
        if (error == std::errc() && end == text.data() + text.size() && std::isfinite(megabits) && megabits > 0.0 &&
            megabits <= kMaxFastZapBudget) {
          result.fastZapBudget = megabits;
          ++i;
        }
      }
    } else if (is(arg, "--tv-keys")) {
      result.tvKeys = true;
    } else if (is(arg, "--remember")) {
      result.remember = true;
    } else if (is(arg, "--epg")) {
      if (hasValue) result.epg.emplace_back(argv[++i]);
    } else if (is(arg, "--epg-shift")) {
      if (hasValue) {
        const std::string_view text = argv[++i];
        double hours = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hours);
        if (error == std::errc() && end == text.data() + text.size() && std::isfinite(hours) &&
            std::fabs(hours) <= kMaxEpgShiftHours)
          result.epgShift = hours;
        else if (result.usageError.empty())
          result.usageError = "invalid --epg-shift: " + std::string(text) + " (hours, from -24 to 24)";
      }
    } else if (is(arg, "--help")) {
      result.helpRequested = true;
      break;
    }
  }
  return result;
}

ServerAddress parseServerAddress(std::string_view serverUrl) {
  std::string_view rest = serverUrl;
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);

  ServerAddress address;
  std::size_t colon = std::string_view::npos;
  if (rest.starts_with('[')) {
    // An IPv6 literal: its own colons are no port separator, and the brackets
    // stay in the host as the Host header needs them.
    const std::size_t close = rest.find(']');
    // For "[::1]:8090" close is 4, the host becomes "[::1]" and the colon is found at 5, so the
    // port text is "8090".
    address.host = std::string(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
    // A close of 1 means empty brackets, "[]"; these returns leave valid at false.
    if (close == std::string_view::npos || close == 1) return address;
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return address;
      colon = close + 1;
    }
  } else {
    colon = rest.rfind(':');
    // Without a colon, npos makes substr take the whole rest as the host.
    address.host = std::string(rest.substr(0, colon));
  }
  // The default port applies only when there is no separator; a port that is given but out of
  // range makes the address invalid instead.
  if (colon == std::string_view::npos) {
    address.port = kDefaultServerPort;
    address.valid = !address.host.empty();
    return address;
  }
  address.port = ondrix::net::readLeadingInt(rest.substr(colon + 1));
  // Above the last TCP port the system would silently take the port modulo
  // 65536: a different server from the one asked for.
  address.valid = !address.host.empty() && address.port >= 1 && address.port <= kMaxPort;
  return address;
}
