// The Microsoft Paint decoders.
//
// Version 1 ("DanM") stores the rows as they are; version 2 ("LinS") a map
// of the compressed length of every line, then the lines: items of a count
// n (not 0) and n literal bytes, or 0, a length m and a value, m copies of
// the value. The rows are stored top-down.
//
// Memory mode (small images): rows are decoded into the image block at
// their BMP place (the top line last) and the block is written at the end.
// File mode: the output moves to the place of the top line, at its end, and
// each row is written there, then the output moves back over it and the row
// above it. A line whose items would run past the stride is corrupt data:
// what fits is kept and the conversion ends with 36.
#include <algorithm>
#include <cstring>

#include "msp.h"

namespace {

// The last progress values of the places that report progress, before and
// after each line; kept for the library's life.
WORD wLastV1Before, wLastV1After, wLastV2Before, wLastV2After;

constexpr DWORD MSP_MAXITEM = 255;  // bytes one item adds to a row at most

short Progress(WORD *lpwLast, DWORD i) { return ReportProgress(mspState.lpOption, lpwLast, i, mspState.wHeight); }

// File mode: the output to the place of the top line, the last BMP row.
short SeekMSPTopRow()
{
    BMPSTATE &bs = bmpState;
    long lTop = static_cast<long>(bs.bmfh.bfSize) - static_cast<long>(bs.wStride);
    return StmSeek(bs.fpOut, lTop, 0) == 0 ? 0 : 21;
}

// File mode, after line i: back over the row just written to the place of
// the row above it, except after the bottom line.
short SeekMSPNextRow(DWORD i)
{
    if (i + 1 >= mspState.wHeight) return 0;
    return StmSeek(bmpState.fpOut, -2L * static_cast<long>(bmpState.wStride), 1) == 0 ? 0 : 21;
}

short WriteMSPBytes(const BYTE *lpBytes, DWORD cb)
{
    if (cb == 0) return 0;
    return StmWrite(lpBytes, cb, 1, bmpState.fpOut) == 1 ? 0 : 13;
}

// Memory mode, at the end: the whole image.
short WriteMSPImage() { return WriteMSPBytes(mspState.lpImage, bmpState.bmih.biSizeImage); }

// One line of version 2 in its map length of item bytes. lpDst is the row
// in the image block (memory mode) or null (file mode: the bytes go to the
// output). *lpdwPos receives the bytes placed in the row.
short DecodeMSPv2Line(WORD wLength, BYTE *lpDst, DWORD *lpdwPos)
{
    const DWORD stride = bmpState.wStride;
    STREAM fp = bmpState.fpIn;
    BYTE item[MSP_MAXITEM];
    DWORD p = 0, consumed = 0;
    short rc = 0;
    while (consumed < wLength && rc == 0) {
        int n = StmGetc(fp);
        if (n < 0) break;  // the data ends: the rest of the line is white
        DWORD cb, cbFits;
        if (n != 0) {
            // Literal bytes.
            cb = static_cast<DWORD>(n);
            DWORD got = static_cast<DWORD>(StmRead(item, 1, cb, fp));
            if (got == 0) return 8;
            cbFits = std::min(got, stride - p);
            if (cb > stride - p) rc = 36;
            consumed += cb + 1;
        } else {
            // A run of one value.
            int m = StmGetc(fp);
            int v = m < 0 ? -1 : StmGetc(fp);
            if (v < 0) return 8;
            cb = static_cast<DWORD>(m);
            cbFits = std::min(cb, stride - p);
            std::memset(item, v, cbFits);
            if (cbFits < cb) rc = 36;
            consumed += 3;
        }
        if (lpDst != nullptr) {
            std::memcpy(lpDst + p, item, cbFits);
        } else {
            short rcWrite = WriteMSPBytes(item, cbFits);
            if (rcWrite != 0) return rcWrite;
        }
        p += cbFits;
    }
    *lpdwPos = p;
    return rc;
}

}  // namespace

short DecodeMSPv1(void)
{
    MSPSTATE &s = mspState;
    BMPSTATE &bs = bmpState;
    short rc;
    if (!s.fMemoryMode && (rc = SeekMSPTopRow()) != 0) return rc;
    for (DWORD i = 0; i < s.wHeight; i++) {
        if ((rc = Progress(&wLastV1Before, i)) != 0) return rc;
        BYTE *lpDst = s.fMemoryMode ? s.lpImage + (s.wHeight - 1 - i) * bs.wStride : s.lpRow;
        DWORD got = static_cast<DWORD>(StmRead(lpDst, 1, bs.wRowBytes, bs.fpIn));
        if (got == 0) return 8;
        if (s.fMemoryMode) continue;
        // A last row cut short ends in zero bytes, as in the image block,
        // not in the bytes of the row before it.
        std::memset(lpDst + got, 0, bs.wRowBytes - got);
        if ((rc = WriteMSPBytes(lpDst, bs.wStride)) != 0) return rc;
        if ((rc = SeekMSPNextRow(i)) != 0) return rc;
        if ((rc = Progress(&wLastV1After, i)) != 0) return rc;
    }
    return s.fMemoryMode ? WriteMSPImage() : 0;
}

short DecodeMSPv2(void)
{
    MSPSTATE &s = mspState;
    BMPSTATE &bs = bmpState;
    const DWORD cbMap = 2 * static_cast<DWORD>(s.wHeight);
    SupBlock map(cbMap), white(bs.wStride);
    if (map.get() == nullptr || white.get() == nullptr) return 64;
    std::memset(white.get(), 0xFF, bs.wStride);
    if (StmRead(map.get(), 1, cbMap, bs.fpIn) != cbMap) return 8;
    short rc;
    if (!s.fMemoryMode && (rc = SeekMSPTopRow()) != 0) return rc;

    for (DWORD i = 0; i < s.wHeight; i++) {
        if ((rc = Progress(&wLastV2Before, i)) != 0) return rc;
        WORD wLength = GetINTELWORD(map.get() + 2 * i);
        BYTE *lpDst = s.fMemoryMode ? s.lpImage + (s.wHeight - 1 - i) * bs.wStride : nullptr;
        DWORD p = 0;
        short rcLine = wLength != 0 ? DecodeMSPv2Line(wLength, lpDst, &p) : 0;
        if (rcLine != 0 && rcLine != 36) return rcLine;
        // The rest of the row is white.
        if (lpDst != nullptr) {
            std::memset(lpDst + p, 0xFF, bs.wStride - p);
        } else {
            if ((rc = WriteMSPBytes(white.get(), bs.wStride - p)) != 0) return rc;
        }
        if (rcLine != 0) return rcLine;
        if (s.fMemoryMode) continue;
        if ((rc = SeekMSPNextRow(i)) != 0) return rc;
        if ((rc = Progress(&wLastV2After, i)) != 0) return rc;
    }
    return s.fMemoryMode ? WriteMSPImage() : 0;
}
