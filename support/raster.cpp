// Opening and closing the input and output of a conversion, block transfers,
// the largest obtainable buffer, and small row and file helpers.
#include <cstring>

#include "qvxsup.h"

namespace {

// Copies a name into one of the library's name buffers. Names are taken at
// any length a path can have; longer ones cannot be opened.
bool CopyName(char *buf, LPCSTR szName)
{
    size_t len = strnlen(szName, QVX_PATHMAX);
    if (len >= QVX_PATHMAX) return false;
    std::memcpy(buf, szName, len + 1);
    return true;
}

char szOpenName[QVX_PATHMAX];

// 0 and the open stream; or 3/4 for a missing name, 10/14 when it cannot be
// opened. A memory-file descriptor opens only in the virtual-file build.
short OpenOne(LPSTR szName, bool fOutput, LPCSTR szNameMode, LPCSTR szDescMode, STREAM &fp)
{
    fp = nullptr;
    short noName = fOutput ? 4 : 3, noOpen = fOutput ? 14 : 10;
    if (szName == nullptr) return noName;
    if (szName[0] == 0) {
        if (szName[1] != 'm') return noName;
#ifdef QVX_VFILE_STREAMS
        fp = StmOpen(szName, szDescMode);
#endif
        return fp ? 0 : noOpen;
    }
    if (!CopyName(szOpenName, szName)) return noOpen;
    fp = StmOpen(szOpenName, szNameMode);
    return fp ? 0 : noOpen;
}

}  // namespace

short OpenInOutFiles(LPSTR szInFile, LPSTR szOutFile)
{
    BMPSTATE &bs = bmpState;
    bs.fpOut = bs.fpIn = nullptr;
    short rc = OpenOne(szInFile, false, "rb", "rbm", bs.fpIn);
    if (rc == 0) rc = OpenOne(szOutFile, true, "wb+", "wbm", bs.fpOut);
    if (rc != 0) CloseInOutFiles();
    return rc;
}

short OpenInFile(LPSTR szInFile)
{
    bmpState.fpIn = nullptr;
    return OpenOne(szInFile, false, "rb", "rbm", bmpState.fpIn);
}

short OpenOutFile(LPSTR szOutFile)
{
    bmpState.fpOut = nullptr;
    return OpenOne(szOutFile, true, "wb+", "wbm+", bmpState.fpOut);
}

short CloseInOutFiles(void)
{
    BMPSTATE &bs = bmpState;
    short rc = 0;
    if (bs.fpIn) rc = static_cast<short>(StmClose(bs.fpIn));
    if (bs.fpOut) rc = static_cast<short>(StmClose(bs.fpOut));
    bs.fpIn = bs.fpOut = nullptr;
    return rc;
}

short OpenInHandle(LPSTR szInFile)
{
    bmpState.hIn = 0;
    if (szInFile == nullptr) return 3;
    SHORT h = DOSOpen(szInFile, 0);
    if (h < 0) return 10;
    bmpState.hIn = h;
    return 0;
}

short CreateOutHandle(LPSTR szOutFile)
{
    bmpState.hOut = 0;
    if (szOutFile == nullptr) return 4;
    SHORT h = DOSCreate(szOutFile, 0);
    if (h <= 0) {
        if (h == 0) DOSClose(h);
        return 14;
    }
    bmpState.hOut = h;
    DOSSeek(h, 0, 2);
    return 0;
}

short OpenInOutHandles(LPSTR szInFile, LPSTR szOutFile)
{
    bmpState.hIn = bmpState.hOut = 0;
    short rc = OpenInHandle(szInFile);
    if (rc == 0) rc = CreateOutHandle(szOutFile);
    if (rc != 0) CloseInOutHandles();
    return rc;
}

short CheckInOutNames(LPCSTR szInFile, LPCSTR szOutFile)
{
    if (szInFile == nullptr || (szInFile[0] == 0 && !IsMemFileDesc(szInFile))) return 3;
    if (szInFile[0] == 0) return 10;
    if (szOutFile == nullptr || (szOutFile[0] == 0 && !IsMemFileDesc(szOutFile))) return 4;
    if (szOutFile[0] == 0) return 14;
    return 0;
}

short CloseInOutHandles(void)
{
    BMPSTATE &bs = bmpState;
    short rc = 0;
    if (bs.hIn > 0) rc = DOSClose(bs.hIn);
    if (bs.hOut > 0) rc = DOSClose(bs.hOut);
    bs.hIn = bs.hOut = 0;
    return rc;
}

#ifndef QVX_VFILE_STREAMS

// Block transfers through the stream, whose large buffer makes them cheap.
// The stream is sought by 0 from where it stands before and after the block
// moves, as code that moved the stream's handle directly had to.
DWORD HugeStreamRead(void *lpBuf, WORD wSize, DWORD dwCount, STREAM fp)
{
    if (StmSeek(fp, 0, 1) != 0) return 0;
    DWORD n = static_cast<DWORD>(StmRead(lpBuf, 1, static_cast<size_t>(wSize) * dwCount, fp));
    if (n == 0) return 0;
    if (StmSeek(fp, 0, 1) != 0) return 0;
    return n;
}

DWORD HugeStreamWrite(const void *lpBuf, WORD wSize, DWORD dwCount, STREAM fp)
{
    if (StmSeek(fp, 0, 1) != 0) return 0;
    DWORD n = static_cast<DWORD>(StmWrite(lpBuf, 1, static_cast<size_t>(wSize) * dwCount, fp));
    if (n == 0) return 0;
    if (StmSeek(fp, 0, 1) != 0) return 0;
    return n;
}

#endif

DWORD HugeMemCopy(void *lpDst, const void *lpSrc, DWORD dwCount)
{
    _hmemcpy(lpDst, lpSrc, dwCount);
    return dwCount;
}

void *AllocLargestBuffer(DWORD *lpdwSize)
{
    for (LONG size = 32767; size >= 4095; size -= 4096) {
        void *p = SupAlloc(static_cast<DWORD>(size));
        if (p != nullptr) {
            *lpdwSize = static_cast<DWORD>(size);
            return p;
        }
    }
    *lpdwSize = 0;
    return nullptr;
}

HGLOBAL AllocLargestHandle(DWORD *lpdwSize)
{
    for (LONG size = 32767; size >= 4095; size -= 4096) {
        HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<DWORD>(size));
        if (h != nullptr) {
            *lpdwSize = static_cast<DWORD>(size);
            return h;
        }
    }
    *lpdwSize = 0;
    return nullptr;
}

// Copies a file through DOS handles; a failed write or a missing buffer ends
// the copy with 13 or 64.
short CopyInToOut(LPSTR szInFile, LPSTR szOutFile)
{
    short rc = OpenInOutHandles(szInFile, szOutFile);
    if (rc != 0) return rc;
    DWORD size;
    auto *buf = static_cast<BYTE *>(AllocLargestBuffer(&size));
    short fail = buf ? 0 : 64;
    while (buf != nullptr) {
        LONG n = DOSRead(bmpState.hIn, buf, size);
        if (n < 1) break;
        if (DOSWrite(bmpState.hOut, buf, static_cast<DWORD>(n)) != n) {
            fail = 13;
            break;
        }
    }
    SupFree(buf);
    short closed = CloseInOutHandles();
    return fail ? fail : closed;
}

short NullDispProc(short) { return 0; }

namespace {
char szRemoveName[QVX_PATHMAX];
char szRenameFrom[QVX_PATHMAX];
char szRenameTo[QVX_PATHMAX];
}  // namespace

short RemoveFile(LPSTR szFile)
{
    if (szFile == nullptr || !CopyName(szRemoveName, szFile)) return -1;
    return static_cast<short>(rt_remove(szRemoveName));
}

short RenameFile(LPSTR szFrom, LPSTR szTo)
{
    if (szFrom == nullptr || szTo == nullptr || !CopyName(szRenameFrom, szFrom) || !CopyName(szRenameTo, szTo))
        return -1;
    return static_cast<short>(rt_rename(szRenameFrom, szRenameTo));
}

short ReverseBytes(BYTE *lpBuf, short n)
{
    // The first n - 1 bytes change places; the last stays where it is.
    for (int i = 0, j = n - 2; i < j; i++, j--) {
        BYTE t = lpBuf[i];
        lpBuf[i] = lpBuf[j];
        lpBuf[j] = t;
    }
    return 0;
}

LPSTR FindFileExtension(LPSTR szName)
{
    char *p = szName;
    while (*p && *p != '.' && *p != ' ') p++;
    if (*p != '.') return nullptr;
    if (p[1] == 0) {
        *p = 0;
        return nullptr;
    }
    return p + 1;
}

void ThresholdRowToMono(const BYTE *lpSrc, BYTE *lpDst, short, short cbDst, short nBits, const RGBQUAD *lpPalette,
                        short wFlags, WORD wLumRed, WORD wGreenBlue)
{
    // Percentages to 0..255 through the single-precision 2.55, in double
    // arithmetic: 100 gives 254.
    const double k = static_cast<double>(2.55f);
    int lum = static_cast<int>((wLumRed & 0xFF) * k);
    int red = static_cast<int>((wLumRed >> 8) * k);
    int green = static_cast<int>((wGreenBlue & 0xFF) * k);
    int blue = static_cast<int>((wGreenBlue >> 8) * k);
    if (cbDst <= 0) return;
    if (nBits == 1) {
        std::memcpy(lpDst, lpSrc, static_cast<size_t>(cbDst));
        return;
    }
    std::memset(lpDst, 0xFF, static_cast<size_t>(cbDst));
    LONG width = bmpState.bmih.biWidth;
    for (LONG x = 0; x < width && x / 8 < cbDst; x++) {
        int r, g, b;
        if (nBits == 4 || nBits == 8) {
            BYTE idx = nBits == 8 ? lpSrc[x] : ((x & 1) ? lpSrc[x / 2] & 0x0F : lpSrc[x / 2] >> 4);
            r = lpPalette[idx].rgbRed;
            g = lpPalette[idx].rgbGreen;
            b = lpPalette[idx].rgbBlue;
        } else if (nBits == 24) {
            b = lpSrc[3 * x];
            g = lpSrc[3 * x + 1];
            r = lpSrc[3 * x + 2];
        } else {
            return;
        }
        bool dark = ((wFlags & 0x80) && 30 * r + 59 * g + 11 * b < lum * 100) || ((wFlags & 0x40) && r < red) ||
                    ((wFlags & 0x20) && g < green) || ((wFlags & 0x10) && b < blue);
        if (dark) lpDst[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
    }
}
