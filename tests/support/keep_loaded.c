/* Preloaded into the sanitizer test run only: shared libraries stay loaded
 * until the process ends. Mesa unloads its driver when the X display closes;
 * LeakSanitizer, which checks at exit, then no longer sees the driver's static
 * data and reports the blocks it pointed to as leaks of an "unknown module",
 * which no suppression can name. Built without sanitizers, so that programs
 * without them (python3, ffmpeg, ctest) can load it too. */

int dlclose(void* handle) {
  (void)handle;
  return 0;
}
