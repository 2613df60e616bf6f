/* A small iconv for the Windows build's teletext library, which needs one to
 * link and which mingw-w64 lacks. The conversions go through Windows' own
 * MultiByteToWideChar and WideCharToMultiByte, one character at a time, so
 * that a full output buffer, a cut or a bad sequence stop exactly where POSIX
 * says. Stateless encodings only: UTF-8, UCS-2 (this machine's byte order,
 * as glibc's), UCS-2LE, UCS-2BE, UTF-16LE, UTF-16BE, and the Windows code
 * pages by name (ISO-8859-1 to -16, US-ASCII, CP1252 and other CPnnnn). */
#ifndef ONDRIX_ICONV_H
#define ONDRIX_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

/* (iconv_t)-1 with errno EINVAL when either name is not one of the above. */
iconv_t iconv_open(const char* tocode, const char* fromcode);
/* The number of characters converted irreversibly (always 0: none is), or
 * (size_t)-1 with errno E2BIG (output full), EILSEQ (a sequence that is not
 * valid, or a character the output cannot hold) or EINVAL (input ends in the
 * middle of a sequence); the pointers and counts then stand after the last
 * character converted. A null input resets the (empty) shift state. */
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
