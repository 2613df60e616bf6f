/* See iconv.h. */
#include "iconv.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum kind { CODE_PAGE, UTF16_LE, UTF16_BE };

struct side {
  enum kind kind;
  UINT page;       /* CODE_PAGE: the Windows code page (CP_UTF8 for UTF-8) */
  int surrogates;  /* UTF16_*: 1 for UTF-16, 0 for UCS-2 (BMP only) */
};

struct converter {
  struct side from, to;
};

/* The name upper-cased without '-' and '_', as encoding names are matched
 * regardless of case and punctuation; 0 when it does not fit. */
static int normalise(const char* name, char* out, size_t size) {
  size_t n = 0;
  for (; *name; ++name) {
    if (*name == '-' || *name == '_') continue;
    if (n + 1 >= size) return 0;
    out[n++] = (char)(*name >= 'a' && *name <= 'z' ? *name - 'a' + 'A' : *name);
  }
  out[n] = '\0';
  return n > 0;
}

/* Digits only, as a number in [1, 65535]; 0 otherwise. */
static UINT number(const char* s) {
  unsigned long value = 0;
  if (!*s) return 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return 0;
    value = value * 10 + (unsigned long)(*s - '0');
    if (value > 65535) return 0;
  }
  return (UINT)value;
}

static int lookup(const char* name, struct side* side) {
  char n[32];
  UINT page;
  if (!normalise(name, n, sizeof n)) return 0;
  side->kind = CODE_PAGE;
  side->surrogates = 0;
  side->page = 0;
  if (!strcmp(n, "UTF8")) side->page = CP_UTF8;
  else if (!strcmp(n, "UCS2") || !strcmp(n, "UCS2LE")) side->kind = UTF16_LE;  /* x86-64 is little-endian */
  else if (!strcmp(n, "UCS2BE")) side->kind = UTF16_BE;
  else if (!strcmp(n, "UTF16LE")) side->kind = UTF16_LE, side->surrogates = 1;
  else if (!strcmp(n, "UTF16BE")) side->kind = UTF16_BE, side->surrogates = 1;
  else if (!strcmp(n, "LATIN1")) side->page = 28591;
  else if (!strcmp(n, "ASCII") || !strcmp(n, "USASCII")) side->page = 20127;
  else if (!strncmp(n, "ISO8859", 7) && (page = number(n + 7)) >= 1 && page <= 16 && page != 12) side->page = 28590 + page;
  else if (!strncmp(n, "CP", 2) && (page = number(n + 2)) != 0) side->page = page;
  else if (!strncmp(n, "WINDOWS", 7) && (page = number(n + 7)) != 0) side->page = page;
  else return 0;
  return side->kind != CODE_PAGE || IsValidCodePage(side->page);
}

iconv_t iconv_open(const char* tocode, const char* fromcode) {
  struct converter c;
  struct converter* made;
  if (!tocode || !fromcode || !lookup(tocode, &c.to) || !lookup(fromcode, &c.from)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  made = malloc(sizeof *made);
  if (!made) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  *made = c;
  return made;
}

int iconv_close(iconv_t cd) {
  if (cd == (iconv_t)-1 || !cd) {
    errno = EBADF;
    return -1;
  }
  free(cd);
  return 0;
}

static unsigned unit(const unsigned char* p, enum kind kind) {
  return kind == UTF16_LE ? (unsigned)p[0] | (unsigned)p[1] << 8 : (unsigned)p[0] << 8 | p[1];
}

/* The length of the UTF-8 sequence that `lead` starts; 0 for a byte that
 * starts none. */
static size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

/* Reads one character of `left` bytes at `p` into w (1 or 2 UTF-16 units,
 * returned in *units); returns the bytes it took, or 0 with errno set. */
static size_t decode(const struct side* from, const unsigned char* p, size_t left, WCHAR* w, int* units) {
  size_t length, i;
  if (from->kind != CODE_PAGE) {
    unsigned first, second;
    if (left < 2) return errno = EINVAL, 0;
    first = unit(p, from->kind);
    if (first < 0xD800 || first > 0xDFFF) return w[0] = (WCHAR)first, *units = 1, 2;
    if (!from->surrogates || first > 0xDBFF) return errno = EILSEQ, 0;
    if (left < 4) return errno = EINVAL, 0;
    second = unit(p + 2, from->kind);
    if (second < 0xDC00 || second > 0xDFFF) return errno = EILSEQ, 0;
    w[0] = (WCHAR)first, w[1] = (WCHAR)second, *units = 2;
    return 4;
  }
  if (from->page == CP_UTF8) {
    length = utf8_length(p[0]);
    if (length == 0) return errno = EILSEQ, 0;
    for (i = 1; i < length && i < left; ++i)
      if ((p[i] & 0xC0) != 0x80) return errno = EILSEQ, 0;
    if (left < length) return errno = EINVAL, 0;
  } else {
    length = IsDBCSLeadByteEx(from->page, p[0]) ? 2 : 1;
    if (left < length) return errno = EINVAL, 0;
  }
  /* Overlong forms, surrogates and bytes the code page leaves undefined are
   * refused here. */
  *units = MultiByteToWideChar(from->page, MB_ERR_INVALID_CHARS, (LPCCH)p, (int)length, w, 2);
  if (*units <= 0) return errno = EILSEQ, 0;
  return length;
}

/* Writes the character of `units` UTF-16 units at w to `out` (room for
 * `room` bytes); returns the bytes written, or 0 with errno set. */
static size_t encode(const struct side* to, const WCHAR* w, int units, unsigned char* out, size_t room) {
  char bytes[8];
  int i, n;
  BOOL defaulted = FALSE;
  if (to->kind != CODE_PAGE) {
    if (units == 2 && !to->surrogates) return errno = EILSEQ, 0;
    if (room < (size_t)units * 2) return errno = E2BIG, 0;
    for (i = 0; i < units; ++i) {
      unsigned char high = (unsigned char)(w[i] >> 8), low = (unsigned char)(w[i] & 0xFF);
      out[2 * i] = to->kind == UTF16_LE ? low : high;
      out[2 * i + 1] = to->kind == UTF16_LE ? high : low;
    }
    return (size_t)units * 2;
  }
  /* UTF-8 takes no default character; any other code page substitutes one
   * for what it cannot hold, which is an error here, not a silent '?'. */
  if (to->page == CP_UTF8)
    n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, units, bytes, sizeof bytes, NULL, NULL);
  else
    n = WideCharToMultiByte(to->page, WC_NO_BEST_FIT_CHARS, w, units, bytes, sizeof bytes, NULL, &defaulted);
  if (n <= 0 || defaulted) return errno = EILSEQ, 0;
  if (room < (size_t)n) return errno = E2BIG, 0;
  memcpy(out, bytes, (size_t)n);
  return (size_t)n;
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
  const struct converter* c = cd;
  if (cd == (iconv_t)-1 || !cd) {
    errno = EBADF;
    return (size_t)-1;
  }
  /* No encoding here has a shift state to reset or to close. */
  if (!inbuf || !*inbuf) return 0;
  while (*inbytesleft > 0) {
    WCHAR w[2];
    int units = 0;
    size_t taken, written;
    taken = decode(&c->from, (const unsigned char*)*inbuf, *inbytesleft, w, &units);
    if (taken == 0) return (size_t)-1;
    written = encode(&c->to, w, units, (unsigned char*)*outbuf, *outbytesleft);
    if (written == 0) return (size_t)-1;
    *inbuf += taken, *inbytesleft -= taken;
    *outbuf += written, *outbytesleft -= written;
  }
  return 0;
}
