/* See iconv_case.h. */
#include "iconv_case.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

enum { kMaxBytes = 64 };

static const char* error_name(int error) {
  switch (error) {
    case E2BIG: return "E2BIG";
    case EILSEQ: return "EILSEQ";
    case EINVAL: return "EINVAL";
    case EBADF: return "EBADF";
    default: return "other";
  }
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Counts come from what iconv leaves over: "c3a9" from UTF-8 to UTF-16LE with room 8 leaves 0
   input and 6 output bytes, giving "took 2 gave e900 ok". */
int describe_conversion(const char* to, const char* from, const char* hex, size_t room, char* line, size_t size) {
  char input[kMaxBytes], output[kMaxBytes];
  size_t length = strlen(hex), count = length / 2, i, used;
  char *in = input, *out = output;
  size_t inLeft, outLeft = room;
  iconv_t cd;
  size_t result;
  int error, n;
  /* These checks keep both fixed arrays within bounds. */
  if (length % 2 != 0 || count > kMaxBytes || room > kMaxBytes || size == 0) return -1;
  for (i = 0; i < count; ++i) {
    const int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return -1;
    input[i] = (char)(high << 4 | low);
  }
  inLeft = count;
  cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    snprintf(line, size, "open %s", error_name(errno));
    /* A refused conversion is a result to compare, hence 0 and not -1. */
    return 0;
  }
  errno = 0;
  result = iconv(cd, &in, &inLeft, &out, &outLeft);
  /* Saved at once, because iconv_close may change errno. */
  error = errno;
  iconv_close(cd);
  n = snprintf(line, size, "took %u gave ", (unsigned)(count - inLeft));
  used = room - outLeft;
  /* Room for two digits and the terminator is checked first, so a short line ends on a whole byte. */
  for (i = 0; i < used && n > 0 && (size_t)n + 3 < size; ++i)
    n += snprintf(line + n, size - (size_t)n, "%02x", (unsigned char)output[i]);
  /* snprintf returns the length it wanted, so n can reach size; the subtraction below would then
     wrap. */
  if (n > 0 && (size_t)n < size)
    snprintf(line + n, size - (size_t)n, " %s", result == (size_t)-1 ? error_name(error) : "ok");
  return 0;
}
