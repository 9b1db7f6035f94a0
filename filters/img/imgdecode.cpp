// The GEM IMG item decoders and the assembly of scan lines.
//
// The compressed data is a stream of items, each adding bytes to the plane
// row being decoded; the bits are inverted on the way, since a set GEM bit
// is black and BMP palette entry 0 is black. A plane row is complete when it
// holds its (width + 7) / 8 bytes; an item that would run past that is
// corrupt data. A line is complete when it has all its plane rows; a
// vertical replication item makes the next line count several times (never
// more often than lines remain).
//
// Memory mode (small images): plane rows are copied into the image block,
// top line first, and the block is written bottom-up at the end. File mode:
// a line is gathered, packed when it has four planes, and written from the
// top line down, the output moving back from the end of the file. Lines the
// input does not reach are zero bytes in both modes.
#include <algorithm>
#include <cstring>

#include "img.h"

namespace {

// The last progress values of the two places that report progress; kept for
// the library's life.
WORD wLastFileLine, wLastImageRow;

// The compressed data, read through one buffer so that the items can be
// taken a byte at a time cheaply; DecodeIMGScanLines starts it where the
// input stands.
StmReader imgReader;

int NextIMGByte() { return imgReader.Getc(); }

// Bytes still free in the plane row.
DWORD PlaneRowRoom() { return imgState.cbPlaneRow - imgState.dwPos; }

void InvertBytes(BYTE *p, DWORD n)
{
    for (DWORD i = 0; i < n; i++) p[i] = static_cast<BYTE>(~p[i]);
}

// File mode: writes one BMP row at the output's place and moves to the
// place of the row above it (the line below in the image).
short WriteIMGFileRow(const BYTE *lpRow)
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    if (StmWrite(lpRow, bs.wStride, 1, bs.fpOut) != 1) return 13;
    s.dwLine++;
    // After the bottom line the output stands at the first pixel row; there
    // is nothing below it to move to.
    if (s.dwLine < s.wLines && StmSeek(bs.fpOut, -2L * static_cast<long>(bs.wStride), 1) != 0) return 21;
    return ReportProgress(s.lpOption, &wLastFileLine, s.dwLine, s.wLines);
}

// A line has all its plane rows: it counts once, or as often as a pending
// vertical replication says, but never past the last line.
short CompleteIMGLine()
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    DWORD n = s.wRepeat != 0 ? s.wRepeat : 1;
    s.wRepeat = 0;
    n = std::min<DWORD>(n, s.wLines - s.dwLine);
    if (s.fMemoryMode) {
        const BYTE *lpSrc = s.lpImage + s.dwLine * bs.wStride;
        for (DWORD k = 1; k < n; k++) std::memcpy(s.lpImage + (s.dwLine + k) * bs.wStride, lpSrc, bs.wStride);
        s.dwLine += n;
        return 0;
    }
    const BYTE *lpRow = s.lpLineBuf;
    if (s.wPlanes > 1) {
        // The plane row is free until the next item: pack into it.
        PackFourPlanes(static_cast<WORD>(bs.wStride), s.lpPlaneRow, s.lpLineBuf);
        lpRow = s.lpPlaneRow;
    }
    for (DWORD k = 0; k < n; k++) {
        short rc = WriteIMGFileRow(lpRow);
        if (rc != 0) return rc;
    }
    return 0;
}

// A plane row is complete: it goes to its place in the line.
short EmitIMGPlaneRow()
{
    IMGSTATE &s = imgState;
    DWORD dwAt = s.wPlane * s.cbPlaneRow;
    if (s.fMemoryMode)
        std::memcpy(s.lpImage + s.dwLine * bmpState.wStride + dwAt, s.lpPlaneRow, s.cbPlaneRow);
    else
        std::memcpy(s.lpLineBuf + dwAt, s.lpPlaneRow, s.cbPlaneRow);
    if (++s.wPlane < s.wPlanes) return 0;
    s.wPlane = 0;
    return CompleteIMGLine();
}

// Memory mode, at the end: the image rows from the bottom line up.
short WriteIMGImage()
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    for (DWORD i = 0; i < s.wLines; i++) {
        const BYTE *lpRow = s.lpImage + (s.wLines - 1 - i) * bs.wStride;
        if (s.wPlanes > 1) {
            PackFourPlanes(static_cast<WORD>(bs.wStride), s.lpPlaneRow, lpRow);
            lpRow = s.lpPlaneRow;
        }
        if (StmWrite(lpRow, bs.wStride, 1, bs.fpOut) != 1) return 13;
        short rc = ReportProgress(s.lpOption, &wLastImageRow, i + 1, s.wLines);
        if (rc != 0) return rc;
    }
    return 0;
}

// File mode, at the end: the lines the input did not reach are zero rows.
// They lie between the first pixel row and the rows written, which the file
// already reaches past (the top line was written at its end), and read as
// zeros there. Only when no line was written does the file need its length:
// one zero row at the top line's place gives it.
short FinishIMGFile()
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    if (s.dwLine != 0) return 0;
    std::memset(s.lpLineBuf, 0, bs.wStride);
    if (StmWrite(s.lpLineBuf, bs.wStride, 1, bs.fpOut) != 1) return 13;
    return 0;
}

}  // namespace

short ExpandIMGSolidRun(BYTE b)
{
    IMGSTATE &s = imgState;
    DWORD n = b & 0x7F;
    if (n > PlaneRowRoom()) return 36;
    // Bit 7 set: black, which is 0 bits in the BMP.
    std::memset(s.lpPlaneRow + s.dwPos, (b & 0x80) ? 0x00 : 0xFF, n);
    s.dwPos += n;
    return 0;
}

short CopyIMGBitString(void)
{
    IMGSTATE &s = imgState;
    int n = NextIMGByte();
    if (n < 0) return 8;
    DWORD cb = static_cast<DWORD>(n);
    if (cb > PlaneRowRoom()) return 36;
    if (cb != 0 && imgReader.Read(s.lpPlaneRow + s.dwPos, cb) != cb) return 8;
    InvertBytes(s.lpPlaneRow + s.dwPos, cb);
    s.dwPos += cb;
    return 0;
}

short ExpandIMGPattern(WORD wCount)
{
    IMGSTATE &s = imgState;
    DWORD cb = s.wPatternLength;
    if (cb > s.cbPattern) return 36;
    if (cb * wCount > PlaneRowRoom()) return 36;
    if (cb == 0) return 0;
    if (imgReader.Read(s.lpPattern, cb) != cb) return 8;
    InvertBytes(s.lpPattern, cb);
    // The pattern once, then what is there copied again, doubling each time.
    BYTE *lpDst = s.lpPlaneRow + s.dwPos;
    DWORD total = cb * wCount;
    if (total == 0) return 0;
    if (cb == 1) {
        std::memset(lpDst, s.lpPattern[0], total);
    } else {
        std::memcpy(lpDst, s.lpPattern, cb);
        for (DWORD done = cb; done < total;) {
            DWORD n = std::min(done, total - done);
            std::memcpy(lpDst + done, lpDst, n);
            done += n;
        }
    }
    s.dwPos += total;
    return 0;
}

short DecodeIMGScanLines(void)
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    imgReader.Start(bmpState.fpIn);
    if (!s.fMemoryMode) {
        // The top line is the last row of the BMP.
        long lTop = static_cast<long>(bs.bmfh.bfSize) - static_cast<long>(bs.wStride);
        if (StmSeek(bs.fpOut, lTop, 0) != 0) return 21;
    }

    while (s.dwLine < s.wLines) {
        int b = NextIMGByte();
        if (b < 0) break;  // the data ends: the lines so far are the image
        short rc;
        if (b == 0x80) {
            rc = CopyIMGBitString();
        } else if (b != 0) {
            rc = ExpandIMGSolidRun(static_cast<BYTE>(b));
        } else {
            int c = NextIMGByte();
            if (c < 0) return 8;
            if (c != 0) {
                rc = ExpandIMGPattern(static_cast<WORD>(c));
            } else {
                // Vertical replication: 00 00 FF count, at the start of a
                // plane row.
                if (s.dwPos != 0) return 36;
                int f = NextIMGByte();
                if (f < 0) return 8;
                if (f != 0xFF) return 36;
                int n = NextIMGByte();
                if (n < 0) return 8;
                s.wRepeat = static_cast<WORD>(n);
                s.dwPos = 0;
                rc = 0;
            }
        }
        if (rc != 0) return rc;
        if (s.dwPos >= s.cbPlaneRow) {
            s.dwPos = 0;
            if ((rc = EmitIMGPlaneRow()) != 0) return rc;
        }
    }
    return s.fMemoryMode ? WriteIMGImage() : FinishIMGFile();
}
