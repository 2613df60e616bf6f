#include "app/console.h"

#include <atomic>
#include <cstdlib>

#include "app/platform.h"

namespace {

// The console's control events and exit() call plain functions without a
// context, so what they need to put the code page back lives here and not in
// the guard. 0: nothing to put back.
std::atomic<unsigned> savedCodePage{0};
std::atomic<const ConsoleCalls*> savedCalls{nullptr};

// exit() from anywhere (a library included) skips main's destructors but runs
// these handlers; they cannot be removed, so they are added once.
void restoreAtExit() {
  static const bool added = std::atexit(restoreConsoleCodePage) == 0;
  (void)added;
}

}  // namespace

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
  ondrix::watchConsoleControlEvents(true);
  if (calls.setOutputCodePage(kUtf8CodePage)) {
    changed_ = true;
    return;
  }
  savedCodePage.store(0);
  ondrix::watchConsoleControlEvents(false);
}

Utf8Console::~Utf8Console() {
  if (!changed_) return;
  restoreConsoleCodePage();
  ondrix::watchConsoleControlEvents(false);
}

void restoreConsoleCodePage() {
  const unsigned found = savedCodePage.exchange(0);
  if (found != 0) savedCalls.load()->setOutputCodePage(found);
}
