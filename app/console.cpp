#include "app/console.h"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The console's control events and exit() call plain functions without a
// context, so what they need to put the code page back lives here and not in
// the guard. 0: nothing to put back.
std::atomic<unsigned> savedCodePage{0};
std::atomic<const ConsoleCalls*> savedCalls{nullptr};

#ifdef _WIN32
bool windowsOutputIsConsole() {
  // A pipe or a file has no console mode; NUL, a character device like the
  // console, has none either.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

unsigned windowsOutputCodePage() { return ::GetConsoleOutputCP(); }

bool windowsSetOutputCodePage(unsigned codePage) { return ::SetConsoleOutputCP(codePage) != 0; }

// Ctrl+C, Ctrl+Break and the closing of the console window. The default
// handling ends the process at once (ExitProcess, without unwinding main), so
// the code page goes back first. FALSE hands the event on unchanged: to the C
// runtime's SIGINT, which SDL turns into a quit event in the windowed run, or
// to the system, which ends the process.
BOOL WINAPI onConsoleEvent(DWORD) {
  restoreConsoleCodePage();
  return FALSE;
}
#else
bool noConsole() { return false; }
unsigned noCodePage() { return 0; }
bool cannotSetCodePage(unsigned) { return false; }
#endif

// Adds or removes the handler of the console's control events.
void watchControlEvents([[maybe_unused]] bool watch) {
#ifdef _WIN32
  ::SetConsoleCtrlHandler(onConsoleEvent, watch ? TRUE : FALSE);
#endif
}

// exit() from anywhere (a library included) skips main's destructors but runs
// these handlers; they cannot be removed, so they are added once.
void restoreAtExit() {
  static const bool added = std::atexit(restoreConsoleCodePage) == 0;
  (void)added;
}

}  // namespace

const ConsoleCalls& systemConsoleCalls() {
#ifdef _WIN32
  static const ConsoleCalls calls{windowsOutputIsConsole, windowsOutputCodePage, windowsSetOutputCodePage};
#else
  static const ConsoleCalls calls{noConsole, noCodePage, cannotSetCodePage};
#endif
  return calls;
}

Utf8Console::Utf8Console(const ConsoleCalls& calls) {
  if (!calls.outputIsConsole()) return;
  const unsigned found = calls.outputCodePage();
  // An unknown code page could not be put back; UTF-8 needs no change.
  if (found == 0 || found == kUtf8CodePage) return;
  // Every way back is in place before the change, so that a Ctrl+C at once
  // after it cannot end the process with UTF-8 left behind.
  savedCalls.store(&calls);
  savedCodePage.store(found);
  restoreAtExit();
  watchControlEvents(true);
  if (calls.setOutputCodePage(kUtf8CodePage)) {
    changed_ = true;
    return;
  }
  savedCodePage.store(0);
  watchControlEvents(false);
}

Utf8Console::~Utf8Console() {
  if (!changed_) return;
  restoreConsoleCodePage();
  watchControlEvents(false);
}

void restoreConsoleCodePage() {
  const unsigned found = savedCodePage.exchange(0);
  if (found != 0) savedCalls.load()->setOutputCodePage(found);
}
