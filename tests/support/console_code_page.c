/* A Windows test helper for tests/windows_console_test.cpp, built by the
 * Windows build and never installed: reads or sets the output code page of
 * the console it runs in, which Wine's chcp cannot show (it prints the input
 * code page). "console-code-page" prints the page number and a line end;
 * "console-code-page N" sets it. Exit status 1 when there is no console or
 * the call fails. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc > 1) return SetConsoleOutputCP((UINT)strtoul(argv[1], NULL, 10)) ? 0 : 1;
  const UINT codePage = GetConsoleOutputCP();
  printf("%u\n", codePage);
  return codePage != 0 ? 0 : 1;
}
