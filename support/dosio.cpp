// DOS file-handle calls and the huge block transfers built on them.
//
// Memory is flat here, so no transfer has to stop at a 64 KB boundary; the
// platform moves at most 65535 bytes a call, so longer blocks go in pieces.
#include "qvxsup.h"

SHORT DOSOpen(LPCSTR szPath, WORD wMode) { return DOS3Open(szPath, wMode); }
SHORT DOSCreate(LPCSTR szPath, WORD wAttributes) { return DOS3Create(szPath, wAttributes); }
LONG DOSSeek(SHORT hFile, LONG lOffset, SHORT nOrigin) { return DOS3Seek(hFile, lOffset, nOrigin); }
SHORT DOSClose(SHORT hFile) { return DOS3Close(hFile); }

namespace {

template <typename Buf, typename Call>
LONG Transfer(SHORT hFile, Buf *lpBuf, DWORD dwCount, Call call)
{
    if (dwCount == 0) return call(hFile, lpBuf, static_cast<WORD>(0));
    DWORD total = 0;
    while (total < dwCount) {
        DWORD rest = dwCount - total;
        WORD piece = static_cast<WORD>(rest > 0xFFFF ? 0xFFFF : rest);
        LONG r = call(hFile, reinterpret_cast<Buf *>(reinterpret_cast<uintptr_t>(lpBuf) + total), piece);
        if (r < 0) return -1;
        total += static_cast<DWORD>(r);
        if (static_cast<DWORD>(r) < piece) break;
    }
    return static_cast<LONG>(total);
}

}  // namespace

LONG DOSRead(SHORT hFile, void *lpBuf, DWORD dwCount) { return Transfer(hFile, lpBuf, dwCount, DOS3Read); }

LONG DOSWrite(SHORT hFile, const void *lpBuf, DWORD dwCount) { return Transfer(hFile, lpBuf, dwCount, DOS3Write); }

// Reads in pieces of 32767 bytes. Returns the bytes read: a piece that reads
// nothing ends the transfer but keeps what the earlier pieces read.
DWORD HugeHandleRead(SHORT hFile, void *lpBuf, DWORD dwCount)
{
    BYTE *p = static_cast<BYTE *>(lpBuf);
    DWORD total = 0;
    while (total < dwCount) {
        DWORD piece = dwCount - total > 32767 ? 32767 : dwCount - total;
        LONG r = DOSRead(hFile, p + total, piece);
        if (r <= 0) break;
        total += static_cast<DWORD>(r);
        if (static_cast<DWORD>(r) < piece) break;
    }
    return total;
}

DWORD HugeHandleWrite(SHORT hFile, const void *lpBuf, DWORD dwCount)
{
    const BYTE *p = static_cast<const BYTE *>(lpBuf);
    DWORD total = 0;
    while (dwCount - total > 32767) {
        LONG r = DOSWrite(hFile, p + total, 32767);
        if (r <= 0) return 0;
        if (r < 32767) return total + static_cast<DWORD>(r);
        total += 32767;
    }
    LONG r = DOSWrite(hFile, p + total, dwCount - total);
    if (r <= 0) return 0;
    return total + static_cast<DWORD>(r);
}
