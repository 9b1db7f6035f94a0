// The rows of a GX picture.
//
// The run-length stream: a control byte of count n = b & 0x7F, the next
// byte n times when bit 7 is set, else the next n bytes; a count of 0 ends
// the stream. It is expanded only as far as the rows take it; past its end
// the rows read zeros, so rows it does not cover stay zero.
//
// A row of a sequence is stored whole, every later one as a difference
// against the row before: mask bytes (a set bit, most significant first,
// takes the next changed byte, a clear one keeps the byte above), then the
// changed bytes. Chunky rows go to the output as they are decoded, 2-bit
// pixels widened to 4 bits; planar pictures are collected plane after
// plane, then merged into 4-bit rows.
#include <cstring>

#include "gx.h"

namespace {

int GetGXByte()
{
    GXREADER &r = gxState.in;
    if (r.iWindow < r.cbWindow) return r.lpWindow[r.iWindow++];
    BYTE b;
    return ReadGXBytes(&b, 1) == 1 ? b : -1;
}

BYTE NextGXExpanded()
{
    GXSTATE &s = gxState;
    if (s.bRunCount == 0) {
        if (s.fStreamEnd) return 0;
        int c = GetGXByte();
        if (c < 0 || (c & 0x7F) == 0) {
            s.fStreamEnd = true;
            return 0;
        }
        s.fRunRepeat = (c & 0x80) != 0;
        s.bRunCount = static_cast<BYTE>(c & 0x7F);
        if (s.fRunRepeat) {
            int v = GetGXByte();
            if (v < 0) {
                s.fStreamEnd = true;
                s.bRunCount = 0;
                return 0;
            }
            s.bRunValue = static_cast<BYTE>(v);
        }
    }
    s.bRunCount--;
    if (s.fRunRepeat) return s.bRunValue;
    int c = GetGXByte();
    if (c < 0) {
        s.fStreamEnd = true;
        s.bRunCount = 0;
        return 0;
    }
    return static_cast<BYTE>(c);
}

// Decodes one coded row of K bytes into lpDst, against lpPrev (the row
// before, which it then becomes).
void AssembleGXRow(BYTE *lpDst, BYTE *lpPrev, BYTE *lpMask, bool fFirst)
{
    DWORD k = gxState.dwCodedBytes;
    if (fFirst) {
        ExpandGXBytes(lpDst, k);
    } else {
        DWORD nMask = (k + 7) / 8;
        ExpandGXBytes(lpMask, nMask);
        for (DWORD j = 0; j < k; j++)
            lpDst[j] = (lpMask[j / 8] & (0x80 >> (j % 8))) ? NextGXExpanded() : lpPrev[j];
    }
    std::memcpy(lpPrev, lpDst, k);
}

short WriteGXRow(const BYTE *lpRow, DWORD y)
{
    BMPSTATE &bs = bmpState;
    LONG at = static_cast<LONG>(bs.bmfh.bfOffBits + (gxState.wHeight - 1 - y) * bs.wStride);
    if (DOSSeek(bs.hOut, at, 0) != at) return 13;
    return HugeHandleWrite(bs.hOut, lpRow, bs.wStride) == bs.wStride ? 0 : 13;
}

short DecodeGXChunky(BYTE *lpRow, BYTE *lpPrev, BYTE *lpMask)
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    for (DWORD y = 0; y < s.wHeight; y++) {
        std::memset(lpRow, 0, bs.wStride);
        AssembleGXRow(lpRow, lpPrev, lpMask, y == 0);
        if (s.wBits == 2) {
            // Four 2-bit pixels a byte become two 4-bit pixels a byte.
            for (DWORD j = s.dwCodedBytes; j-- > 0;) {
                BYTE b = lpRow[j];
                lpRow[2 * j] = static_cast<BYTE>((b >> 6) << 4 | ((b >> 4) & 3));
                lpRow[2 * j + 1] = static_cast<BYTE>(((b >> 2) & 3) << 4 | (b & 3));
            }
        }
        short rc = WriteGXRow(lpRow, y);
        if (rc != 0) return rc;
#ifndef QVX_GX1
        if ((rc = ReportProgress(s.lpOption, &wGXLastDecodeProgress, y, s.wHeight)) != 0) return rc;
#endif
    }
    return 0;
}

// Bit k of each 4-bit pixel from plane k; planes past the picture's are 0.
// Pixels past the planes' whole bytes stay 0.
void MergeGXPlanes(const BYTE *lpImage, DWORD y, BYTE *lpRow)
{
    const GXSTATE &s = gxState;
    DWORD k = s.dwCodedBytes;
    DWORD q = s.dwRowBytes / 4 < k ? s.dwRowBytes / 4 : k;
    for (DWORD i = 0; i < q; i++) {
        for (DWORD j = 0; j < 8; j++) {
            BYTE v = 0;
            for (DWORD p = 0; p < s.wPasses; p++)
                if (lpImage[(p * s.wHeight + y) * k + i] & (0x80 >> j)) v |= static_cast<BYTE>(1 << p);
            lpRow[4 * i + j / 2] |= static_cast<BYTE>(j % 2 == 0 ? v << 4 : v);
        }
    }
}

short DecodeGXPlanar(BYTE *lpRow, BYTE *lpPrev, BYTE *lpMask)
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    DWORD k = s.dwCodedBytes;
    DWORD rows = static_cast<DWORD>(s.wPasses) * s.wHeight;
    SupBlock image(k * rows);
    if (k != 0 && image.get() == nullptr) return 64;
    for (DWORD p = 0; p < s.wPasses; p++) {
        for (DWORD y = 0; y < s.wHeight; y++) {
            // GX2 planes form one sequence, GX1 planes one each.
            bool first = y == 0 && (p == 0 || s.fPlanesApart);
            if (k != 0) AssembleGXRow(image.get() + (p * s.wHeight + y) * k, lpPrev, lpMask, first);
#ifndef QVX_GX1
            short rc = ReportProgress(s.lpOption, &wGXLastDecodeProgress, p * s.wHeight + y, rows);
            if (rc != 0) return rc;
#endif
        }
    }
#ifndef QVX_GX1
    // The writing takes the upper half of the range.
    if (s.lpOption != nullptr) {
        s.lpOption->start = s.lpOption->end;
        s.lpOption->end = s.wEndKept;
    }
#endif
    for (DWORD y = 0; y < s.wHeight; y++) {
        std::memset(lpRow, 0, bs.wStride);
        if (k != 0) MergeGXPlanes(image.get(), y, lpRow);
        short rc = WriteGXRow(lpRow, y);
        if (rc == 0) rc = ReportProgress(s.lpOption, &wGXLastWriteProgress, y, s.wHeight);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

void ExpandGXBytes(BYTE *lpDst, DWORD n)
{
    for (DWORD i = 0; i < n; i++) lpDst[i] = NextGXExpanded();
}

short DecodeGXImage(void)
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    DWORD k = s.dwCodedBytes;
    // The previous row, allocated once for every sequence; the mask bytes
    // of a row; a BMP row.
    SupBlock prev(k), mask((k + 7) / 8), row(bs.wStride);
    if ((k != 0 && (prev.get() == nullptr || mask.get() == nullptr)) || row.get() == nullptr) return 64;
    if (s.bKind & GX_KIND_PLANAR) return DecodeGXPlanar(row.get(), prev.get(), mask.get());
    return DecodeGXChunky(row.get(), prev.get(), mask.get());
}
