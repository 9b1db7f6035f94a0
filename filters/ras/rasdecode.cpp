// The rows of a Sun raster: read top row first, from the end of the map on,
// either as they stand or from one run-length stream that runs across the
// rows, and converted into BMP rows that go to their place in the output
// (the BMP stores the bottom row first).
//
// Rows move in pieces of at most RAS_PIECE file bytes, so a wide raster
// needs no row-sized block. Data that end inside a row leave the rest of
// that row zero; a row of which nothing is left is a read failure (8).
#include <cstring>

#include "ras.h"

namespace {

// File bytes of a piece: whole pixels of every depth (2 for the 4-bit
// packing, 3 for 24 bits).
constexpr DWORD RAS_PIECE = 6 * 4096;

// Where the bytes of the rows come from.
struct RasSource {
    bool fEncoded;
    BYTE *lpWindow;   // encoded: file bytes read ahead
    DWORD cbWindow;   // bytes in the window
    DWORD iWindow;    // next byte in the window
    bool fEnd;        // no more file bytes
    DWORD dwRun;      // bytes of the current run still to give
    BYTE bRun;        // the run's value
};

// The next file byte of an encoded stream, or -1 at the end of the data.
int NextRasByte(RasSource &src)
{
    if (src.iWindow == src.cbWindow) {
        if (src.fEnd) return -1;
        src.cbWindow = static_cast<DWORD>(StmRead(src.lpWindow, 1, RAS_PIECE, bmpState.fpIn));
        src.iWindow = 0;
        if (src.cbWindow == 0) {
            src.fEnd = true;
            return -1;
        }
    }
    return src.lpWindow[src.iWindow++];
}

// Decodes up to n bytes of an encoded stream into lpDst; the number given.
DWORD DecodeRasBytes(RasSource &src, BYTE *lpDst, DWORD n)
{
    DWORD done = 0;
    while (done < n) {
        if (src.dwRun != 0) {
            DWORD k = src.dwRun < n - done ? src.dwRun : n - done;
            std::memset(lpDst + done, src.bRun, k);
            done += k;
            src.dwRun -= k;
            continue;
        }
        int c = NextRasByte(src);
        if (c < 0) break;
        if (c != RAS_ESCAPE) {
            lpDst[done++] = static_cast<BYTE>(c);
            continue;
        }
        int count = NextRasByte(src);
        if (count < 0) break;
        if (count == 0) {
            lpDst[done++] = RAS_ESCAPE;
            continue;
        }
        int value = NextRasByte(src);
        if (value < 0) break;
        src.dwRun = static_cast<DWORD>(count) + 1;
        src.bRun = static_cast<BYTE>(value);
    }
    return done;
}

// Up to n bytes of the rows into lpDst; the number given.
DWORD GetRasBytes(RasSource &src, BYTE *lpDst, DWORD n)
{
    if (src.fEncoded) return DecodeRasBytes(src, lpDst, n);
    if (src.fEnd) return 0;
    DWORD got = static_cast<DWORD>(StmRead(lpDst, 1, n, bmpState.fpIn));
    if (got < n) src.fEnd = true;
    return got;
}

// Converts n file bytes into BMP bytes; the number of BMP bytes.
DWORD ConvertRASPiece(const BYTE *lpSrc, BYTE *lpDst, DWORD n)
{
    const RASSTATE &s = rasState;
    if (s.wDepth == 4) {
        // Two 8-bit pixels of a 16-entry map make one byte.
        for (DWORD i = 0; i + 1 < n; i += 2) lpDst[i / 2] = static_cast<BYTE>((lpSrc[i] << 4) ^ lpSrc[i + 1]);
        return n / 2;
    }
    if (s.wDepth == 24 && s.header.ras_type == RT_FORMAT_RGB) {
        for (DWORD i = 0; i + 2 < n; i += 3) {
            lpDst[i] = lpSrc[i + 2];
            lpDst[i + 1] = lpSrc[i + 1];
            lpDst[i + 2] = lpSrc[i];
        }
        return n;
    }
    std::memcpy(lpDst, lpSrc, n);
    return n;
}

// One row, top row first: y from 0.
short ConvertRASRow(RasSource &src, BYTE *lpIn, BYTE *lpOut, DWORD y)
{
    const RASSTATE &s = rasState;
    BMPSTATE &bs = bmpState;
    DWORD height = s.header.ras_height;
    long at = static_cast<long>(bs.bmfh.bfOffBits) + static_cast<long>(height - 1 - y) * static_cast<long>(bs.wStride);
    if (StmSeek(bs.fpOut, at, 0) != 0) return 11;
    DWORD inDone = 0, outDone = 0;
    while (inDone < s.dwInRowBytes) {
        DWORD n = s.dwInRowBytes - inDone < RAS_PIECE ? s.dwInRowBytes - inDone : RAS_PIECE;
        DWORD got = GetRasBytes(src, lpIn, n);
        if (got == 0 && inDone == 0) return 8;
        if (got < n) std::memset(lpIn + got, 0, n - got);
        inDone += n;
        DWORD cb = ConvertRASPiece(lpIn, lpOut, n);
        if (cb > bs.wRowBytes - outDone) cb = bs.wRowBytes - outDone;
        if (cb != 0 && StmWrite(lpOut, cb, 1, bs.fpOut) != 1) return 13;
        outDone += cb;
    }
    static const BYTE zeros[4] = {};
    DWORD pad = bs.wStride - outDone;
    if (pad != 0 && StmWrite(zeros, pad, 1, bs.fpOut) != 1) return 13;
    return 0;
}

}  // namespace

short ConvertRASRows(void)
{
    const RASSTATE &s = rasState;
    BMPSTATE &bs = bmpState;
    SupBlock in(RAS_PIECE), out(RAS_PIECE);
    RasSource src = {};
    src.fEncoded = s.header.ras_type == RT_BYTE_ENCODED;
    SupBlock window(src.fEncoded ? RAS_PIECE : 0);
    if (in.get() == nullptr || out.get() == nullptr || (src.fEncoded && window.get() == nullptr)) return 64;
    src.lpWindow = window.get();
    if (StmSeek(bs.fpIn, static_cast<long>(s.dwDataStart), 0) != 0) return 7;

    DWORD height = s.header.ras_height;
    for (DWORD y = 0; y < height; y++) {
        short rc = ReportProgress(s.lpOption, &wRasLastProgress, y, height);
        if (rc != 0) return rc;
        if ((rc = ConvertRASRow(src, in.get(), out.get(), y)) != 0) return rc;
    }
    return 0;
}
