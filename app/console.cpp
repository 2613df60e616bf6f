#include "app/console.h"

#ifdef _WIN32
#include <windows.h>
#endif

void useUtf8Console() {
#ifdef _WIN32
  // Without a console (output to a pipe or file) the call fails harmlessly.
  ::SetConsoleOutputCP(CP_UTF8);
#endif
}
