// The streams of the support library: run-time streams, or virtual files in
// the builds where memory files must open.
#include <cstring>

#include "qvxsup.h"

#ifdef QVX_VFILE_STREAMS

// Gives the library one set of stream calls over two kinds of file, chosen at build time. With
// virtual files, the wrappers check that arguments fit the narrower types below and turn failures
// into a count of 0, a null stream or -1. With run-time streams, they pass straight through,
// except that opening refuses a null or empty name.
STREAM StmOpen(LPCSTR szName, LPCSTR szMode)
{
    char mode[8];
    // A null mode must stop here, because VFOpen would then read the name as a handle record.
    if (szMode == nullptr || std::strlen(szMode) >= sizeof mode) return nullptr;
    std::strcpy(mode, szMode);
    return VFOpen(szName, mode);
}

int StmClose(STREAM fp) { return fp && VFClose(fp) == 0 ? 0 : -1; }

size_t StmRead(void *lpBuf, size_t size, size_t count, STREAM fp)
{
    // Without this check the WORD cast would wrap: a size of 65537 would become 1.
    if (fp == nullptr || size > 0xFFFF || count > 0xFFFFFFFFu) return 0;
    DWORD n = VFRead(lpBuf, static_cast<WORD>(size), static_cast<DWORD>(count), fp);
    // VFRead signals refusal with 0xFFFFFFFF, which callers would otherwise take for a huge item
    // count.
    return n == static_cast<DWORD>(-1) ? 0 : n;
}

size_t StmWrite(const void *lpBuf, size_t size, size_t count, STREAM fp)
{
    if (fp == nullptr || size > 0xFFFF || count > 0xFFFFFFFFu) return 0;
    DWORD n = VFWrite(lpBuf, static_cast<WORD>(size), static_cast<DWORD>(count), fp);
    return n == static_cast<DWORD>(-1) ? 0 : n;
}

int StmSeek(STREAM fp, long lOffset, int nOrigin)
{
    if (fp == nullptr || lOffset < INT32_MIN || lOffset > INT32_MAX) return -1;
    return VFSeek(fp, static_cast<LONG>(lOffset), static_cast<short>(nOrigin)) == 0 ? 0 : -1;
}

long StmTell(STREAM fp) { return VFTell(fp); }

int StmGetc(STREAM fp)
{
    BYTE c;
    return StmRead(&c, 1, 1, fp) == 1 ? c : -1;
}

int StmPutc(int c, STREAM fp)
{
    BYTE b = static_cast<BYTE>(c);
    return StmWrite(&b, 1, 1, fp) == 1 ? b : -1;
}

int StmExtend(STREAM fp, long lLength)
{
    if (fp == nullptr || lLength < 0 || lLength > INT32_MAX) return -1;
    LONG pos = VFTell(fp);
    // Writes land at the current position, so it moves to the end before the zeros go in.
    if (pos < 0 || VFSeek(fp, 0, 2) != 0) return -1;
    LONG size = VFTell(fp);
    static const BYTE zeros[4096] = {};
    while (size >= 0 && size < lLength) {
        // Growing from 1000 to 10000 bytes writes 4096, 4096 and then 808 zeros.
        DWORD n = static_cast<DWORD>(lLength - size < LONG{sizeof zeros} ? lLength - size : LONG{sizeof zeros});
        if (VFWrite(zeros, 1, n, fp) != n) return -1;
        size += static_cast<LONG>(n);
    }
    // A file already long enough skips the loop and just gets its position back.
    return size >= 0 && VFSeek(fp, pos, 0) == 0 ? 0 : -1;
}

#else

STREAM StmOpen(LPCSTR szName, LPCSTR szMode)
{
    // The run-time streams know nothing of memory files.
    if (szName == nullptr || szName[0] == 0) return nullptr;
    return rt_fopen(szName, szMode);
}

int StmClose(STREAM fp) { return rt_fclose(fp); }
size_t StmRead(void *lpBuf, size_t size, size_t count, STREAM fp) { return rt_fread(lpBuf, size, count, fp); }
size_t StmWrite(const void *lpBuf, size_t size, size_t count, STREAM fp) { return rt_fwrite(lpBuf, size, count, fp); }
int StmSeek(STREAM fp, long lOffset, int nOrigin) { return rt_fseek(fp, lOffset, nOrigin); }
long StmTell(STREAM fp) { return rt_ftell(fp); }
int StmGetc(STREAM fp) { return rt_fgetc(fp); }
int StmPutc(int c, STREAM fp) { return rt_fputc(c, fp); }
int StmExtend(STREAM fp, long lLength) { return rt_fextend(fp, lLength); }

#endif
