// The command line and the server address, read into plain values. Pure
// functions: nothing is printed or checked here beyond the parsing rules;
// the program entry acts on the results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"

inline constexpr const char* kUsageText =
    "Ondrix Client\n\nusage: ondrix-client [--server http://host:8090] [--list-open] [--check] "
    "[--screenshot out.ppm [--screenshot-after sec]]\n\n"
    "  --check   list the server's channels and exit (no window)\n";

namespace ondrix {
// Seconds from the first frame to the capture when --screenshot-after is not given.
inline constexpr double kDefaultScreenshotAfter = 2.0;
}  // namespace ondrix

struct CommandLine {
  // As given, for messages.
  std::string serverUrl = std::string("http://") + kDefaultServerHost + ":" + std::to_string(kDefaultServerPort);
  bool checkMode = false;
  bool helpRequested = false;  // --help was reached; later arguments unread
  bool listOpenAtStart = false;
  std::string screenshotPath;
  double screenshotAfter = ondrix::kDefaultScreenshotAfter;
  bool fastZap = false;  // --fast-zap: neighbours wait in standby cores
  // --fast-zap-taps N: how many channels fast zapping taps at most (0: none);
  // -1: not given, its own default.
  int fastZapTaps = -1;
  // --fast-zap-budget MBITS: the megabits a second the taps may take of the
  // network together, the likeliest channels first; 0: no budget (the count
  // alone).
  double fastZapBudget = 0.0;
  bool tvKeys = false;   // --tv-keys: channel numbers, last channel, remotes, gamepads
  bool remember = false;  // --remember: last channel, sound, choices and favourites across runs
  // --epg SOURCE, each time given: XMLTV guides (a file or an http:// URL),
  // in the order given.
  std::vector<std::string> epg;
  double epgShift = 0.0;  // --epg-shift HOURS: added to every programme's times
  // Set when an option's value is unusable (--epg-shift 2h): the program
  // prints it and exits with 1, as for an invalid server address.
  std::string usageError;
};

// The most --epg-shift takes either way, in hours.
inline constexpr double kMaxEpgShiftHours = 24.0;
// The most --fast-zap-budget takes, in Mbit/s.
inline constexpr double kMaxFastZapBudget = 100000.0;

// Reads argv[1..argc-1] from first to last. Unknown arguments and a value
// option standing last are ignored; --help stops the reading.
CommandLine parseCommandLine(int argc, const char* const* argv);

struct ServerAddress {
  std::string host;
  int port = kDefaultServerPort;
  bool valid = false;
};

// Drops a leading "http://", cuts at the first "/", splits at the last ":",
// or after the "]" of a bracketed IPv6 literal (the host keeps its brackets).
// Invalid when the host is empty, a bracket is not closed or is followed by
// anything but ":port", or a given port is outside 1 to 65535.
ServerAddress parseServerAddress(std::string_view serverUrl);
