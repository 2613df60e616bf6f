/* A Windows test helper for tests/windows_iconv_test.cpp, built by the
 * Windows build and never installed: runs conversions through the iconv the
 * Windows libraries carry for zvbi and prints one line each (iconv_case.h).
 * Arguments, four a conversion: TO FROM INPUT-HEX OUTPUT-ROOM. Exit status 2
 * for bad arguments. */
#include <stdio.h>
#include <stdlib.h>

#include "iconv_case.h"

int main(int argc, char** argv) {
  char line[512];
  int i;
  if ((argc - 1) % 4 != 0) return 2;
  for (i = 1; i + 3 < argc; i += 4) {
    if (describe_conversion(argv[i], argv[i + 1], argv[i + 2], strtoul(argv[i + 3], NULL, 10), line, sizeof line) != 0)
      return 2;
    printf("%s\n", line);
  }
  return 0;
}
