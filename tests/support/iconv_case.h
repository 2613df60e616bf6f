/* One conversion through whichever iconv the program is linked with, written
 * as a line: the Windows build's helper (iconv_check.c) runs it through the
 * iconv of its libraries, the Linux test through glibc's, and the two lines
 * must match. Plain C for the helper's sake. */
#ifndef ONDRIX_TESTS_ICONV_CASE_H
#define ONDRIX_TESTS_ICONV_CASE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Converts the bytes `hex` spells (two hex digits a byte) from `from` to
 * `to` into an output of `room` bytes (at most 64) with one iconv call, and
 * writes into `line` (room for `size` bytes) either "open EINVAL" (or another
 * errno's name) when iconv_open refuses, or "took N gave HEX ERR": the input
 * bytes consumed, the output written and the errno's name of a failed call
 * (E2BIG, EILSEQ, EINVAL) or "ok". Returns 0, or -1 for bad arguments. */
int describe_conversion(const char* to, const char* from, const char* hex, size_t room, char* line, size_t size);

#ifdef __cplusplus
}
#endif

#endif
