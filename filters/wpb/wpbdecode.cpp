// The coded rows of a WordPerfect bitmap record.
//
// Items fill the coded rows one after the other, top row first, and may run
// across a row's end: a row is complete when its bytes reach the row size,
// and the excess starts the next row. Only the record's own bytes are read.
// Decoding ends when the last row is complete; when the record's bytes end
// earlier, the rows left are written as zeros.
//
//   0x80 + n (n > 0)   the next byte n times
//   n (0 < n < 0x80)   the next n bytes
//   0x80 n             n fill bytes
//   0x00 n             the last completed row n more times (a zero row
//                      before any row is complete)
#include <cstring>

#include "wpb.h"

namespace {

struct WpbDecoder {
    BYTE *lpWindow;
    DWORD cbWindow, iWindow;
    DWORD dwLeft;       // record bytes not yet in the window
    bool fReadFailed;
    BYTE *lpRow;        // the coded row being filled
    DWORD cbRow;        // its bytes so far
    BYTE *lpPrev;       // the last completed coded row
    BYTE *lpOut;        // a BMP row, stride bytes
    DWORD dwRows;       // rows written
    BYTE bXor;          // 0xFF: bytes are stored inverted
};

int NextWpbByte(WpbDecoder &d)
{
    if (d.iWindow == d.cbWindow) {
        if (d.dwLeft == 0) return -1;
        DWORD n = d.dwLeft < WPB_WINDOW ? d.dwLeft : WPB_WINDOW;
        DWORD got = static_cast<DWORD>(StmRead(d.lpWindow, 1, n, bmpState.fpIn));
        if (got == 0) {
            d.fReadFailed = true;
            return -1;
        }
        d.dwLeft -= got;
        d.cbWindow = got;
        d.iWindow = 0;
    }
    return d.lpWindow[d.iWindow++];
}

// Writes a coded row as the BMP row of picture row d.dwRows.
short WriteWPBRow(WpbDecoder &d, const BYTE *lpSrc)
{
    const WPBSTATE &s = wpbState;
    BMPSTATE &bs = bmpState;
    std::memset(d.lpOut, 0, bs.wStride);
    if (s.wDepth == 2) {
        // Four 2-bit pixels a byte become two 4-bit pixels a byte.
        for (DWORD i = 0; i < s.wWidth; i++) {
            BYTE v = static_cast<BYTE>((lpSrc[i / 4] >> (6 - 2 * (i % 4))) & 3);
            d.lpOut[i / 2] |= static_cast<BYTE>(i % 2 == 0 ? v << 4 : v);
        }
    } else {
        std::memcpy(d.lpOut, lpSrc, s.dwSrcRowBytes);
    }
    // Rotated by 180 degrees the picture is stored upside down: its rows
    // go in file order.
    DWORD y = s.wRotation == 180 ? d.dwRows : s.wHeight - 1 - d.dwRows;
    long at = static_cast<long>(bs.bmfh.bfOffBits) + static_cast<long>(y) * static_cast<long>(bs.wStride);
    if (StmSeek(bs.fpOut, at, 0) != 0) return 11;
    if (StmWrite(d.lpOut, bs.wStride, 1, bs.fpOut) != 1) return 13;
    d.dwRows++;
    return ReportProgress(s.lpOption, &wpbState.wLastProgress, d.dwRows, s.wHeight);
}

// The row being filled is complete: written and kept for repeats.
short CompleteWPBRow(WpbDecoder &d)
{
    short rc = WriteWPBRow(d, d.lpRow);
    std::memcpy(d.lpPrev, d.lpRow, wpbState.dwSrcRowBytes);
    d.cbRow = 0;
    return rc;
}

// n bytes of value v, or (lpSrc set) copied from the record.
short PutWPBBytes(WpbDecoder &d, DWORD n, BYTE v, bool fCopy)
{
    const WPBSTATE &s = wpbState;
    for (DWORD k = 0; k < n && d.dwRows < s.wHeight; k++) {
        if (fCopy) {
            int c = NextWpbByte(d);
            if (c < 0) return 0;
            v = static_cast<BYTE>(c ^ d.bXor);
        }
        d.lpRow[d.cbRow++] = v;
        if (d.cbRow == s.dwSrcRowBytes) {
            short rc = CompleteWPBRow(d);
            if (rc != 0) return rc;
        }
    }
    return 0;
}

short DecodeWPBItems(WpbDecoder &d)
{
    const WPBSTATE &s = wpbState;
    BYTE fill = d.bXor == 0 ? 0xFF : 0x00;
    while (d.dwRows < s.wHeight) {
        int c = NextWpbByte(d);
        if (c < 0) return 0;
        short rc = 0;
        if (c == 0x80 || c == 0x00) {
            int n = NextWpbByte(d);
            if (n < 0) return 0;
            if (c == 0x80) {
                rc = PutWPBBytes(d, static_cast<DWORD>(n), fill, false);
            } else {
                for (int k = 0; k < n && d.dwRows < s.wHeight && rc == 0; k++) rc = WriteWPBRow(d, d.lpPrev);
            }
        } else if (c & 0x80) {
            int v = NextWpbByte(d);
            if (v < 0) return 0;
            rc = PutWPBBytes(d, static_cast<DWORD>(c & 0x7F), static_cast<BYTE>(v ^ d.bXor), false);
        } else {
            rc = PutWPBBytes(d, static_cast<DWORD>(c), 0, true);
        }
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

short DecodeWPBBitmap(void)
{
    const WPBSTATE &s = wpbState;
    BMPSTATE &bs = bmpState;
    SupBlock window(WPB_WINDOW), row(s.dwSrcRowBytes), prev(s.dwSrcRowBytes), out(bs.wStride);
    if (window.get() == nullptr || row.get() == nullptr || prev.get() == nullptr || out.get() == nullptr) return 64;
    WpbDecoder d = {};
    d.lpWindow = window.get();
    d.lpRow = row.get();
    d.lpPrev = prev.get();
    d.lpOut = out.get();
    d.dwLeft = s.dwBitsLength;
    d.bXor = s.fColorMap || s.wDepth == 1 ? 0x00 : 0xFF;
    if (StmSeek(bs.fpIn, static_cast<long>(s.dwBitsStart), 0) != 0) return 7;

    short rc = DecodeWPBItems(d);
    if (rc != 0) return rc;
    if (d.fReadFailed) return 8;
    // The record ended early: the row begun is completed with zeros, the
    // rows after it are zero.
    if (d.dwRows < s.wHeight && d.cbRow != 0) {
        std::memset(d.lpRow + d.cbRow, 0, s.dwSrcRowBytes - d.cbRow);
        if ((rc = CompleteWPBRow(d)) != 0) return rc;
    }
    std::memset(d.lpPrev, 0, s.dwSrcRowBytes);
    while (d.dwRows < s.wHeight)
        if ((rc = WriteWPBRow(d, d.lpPrev)) != 0) return rc;
    return 0;
}
