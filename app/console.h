// The console the program prints to. Channel names are UTF-8 bytes and are
// printed as they are; a Windows console shows them as such only when its
// output code page is UTF-8. That code page belongs to the console window,
// which the starting shell and every later program share, so the one found is
// put back however the run ends: when the guard goes out of scope, at exit(),
// and on Ctrl+C, Ctrl+Break or the closing of the console window, which can
// end the process without unwinding its stack. Output that is not a console
// (a pipe, a file, NUL) is left alone. Elsewhere there is nothing to do.
#pragma once

// The console calls the guard makes: Windows' own in the program, a stand-in
// in tests. Code page 0 means "unknown".
struct ConsoleCalls {
  bool (*outputIsConsole)();
  unsigned (*outputCodePage)();
  bool (*setOutputCodePage)(unsigned codePage);
};

// Windows' console calls; off Windows, calls that find no console.
const ConsoleCalls& systemConsoleCalls();  // app/platform.cpp

// The UTF-8 code page's number, as Windows numbers it.
inline constexpr unsigned kUtf8CodePage = 65001;

// Sets the console's output code page to UTF-8 for its lifetime and puts back
// the one it found. Only one lives at a time (main holds it). The bytes
// written never change, only how a console window shows them.
class Utf8Console {
 public:
  explicit Utf8Console(const ConsoleCalls& calls = systemConsoleCalls());
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  bool changed_ = false;  // the code page was set here and is to be put back
};

// Puts back the code page the guard found, once, whichever of the exit paths
// comes first; later calls and calls without a change do nothing. Safe from
// any thread (the console's control events arrive on a thread of their own).
void restoreConsoleCodePage();
