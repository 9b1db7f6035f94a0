// The MacPaint decoder: PackBits items, inverted, gathered a line at a time
// and written line after line from the top row of the BMP downwards in the
// picture (upwards in the file). Items may run across line ends. An input
// that ends early keeps the lines written so far and the bytes of the line
// it ends in; the lines it does not reach are not written.
#include <cstring>

#include "mac.h"

WORD wMacLastProgress = 0;

namespace {

BYTE macLine[MAC_LINEBYTES];  // the bytes of the current line

// Writes the bytes of the unfinished line at its place: 0 or 13.
short WriteMacPartialLine()
{
    MACSTATE &s = macState;
    if (s.wColumn == 0 || s.fPictureDone) return 0;
    return StmWrite(macLine, 1, s.wColumn, bmpState.fpOut) == s.wColumn ? 0 : 13;
}

// A line is complete: it is written, and the output goes to the start of
// the row above in the file (the next line down).
short PutMacLine()
{
    MACSTATE &s = macState;
    BMPSTATE &bs = bmpState;
    size_t cb = StmWrite(macLine, 1, MAC_LINEBYTES, bs.fpOut);
    s.wColumn = 0;
    if (cb != MAC_LINEBYTES) return 13;
    if (++s.wLines == MAC_LINES) {
        // The picture is complete; any further data is not part of it. This
        // is told apart from the answer of Disp, which may be any value.
        s.fPictureDone = true;
        return 0;
    }
    if (StmSeek(bs.fpOut, -2L * MAC_LINEBYTES, 1) != 0) return 7;
    return ReportProgress(s.lpOption, &wMacLastProgress, s.wLines, MAC_LINES);
}

// The input ended inside an item (8), or the data ended (0): the bytes of
// the unfinished line are written first; a failure to write them is 13.
short EndMacData(short rc)
{
    short rcWrite = WriteMacPartialLine();
    return rcWrite != 0 ? rcWrite : rc;
}

}  // namespace

short PutMacByte(BYTE b)
{
    macLine[macState.wColumn++] = b;
    return macState.wColumn < MAC_LINEBYTES ? 0 : PutMacLine();
}

short DecodeMacPaintLines(void)
{
    STREAM fpIn = bmpState.fpIn;
    MACSTATE &s = macState;
    for (;;) {
        int count = StmGetc(fpIn);
        if (count < 0) return EndMacData(0);  // the input ends: the lines so far are the picture
        if (count >= 0x80) {
            // A run: one byte, 1 - c times for the signed count c (2 to 129).
            int value = StmGetc(fpIn);
            if (value < 0) return EndMacData(8);
            BYTE b = static_cast<BYTE>(~value);
            for (int n = 257 - count; n > 0;) {
                int k = n < MAC_LINEBYTES - s.wColumn ? n : MAC_LINEBYTES - s.wColumn;
                std::memset(macLine + s.wColumn, b, static_cast<size_t>(k));
                s.wColumn = static_cast<WORD>(s.wColumn + k);
                n -= k;
                if (s.wColumn < MAC_LINEBYTES) continue;
                short rc = PutMacLine();
                if (rc != 0) return rc;
                if (s.fPictureDone) return 0;
            }
        } else {
            // A literal: c + 1 bytes.
            for (int n = count + 1; n > 0; n--) {
                int value = StmGetc(fpIn);
                if (value < 0) return EndMacData(8);
                short rc = PutMacByte(static_cast<BYTE>(~value));
                if (rc != 0) return rc;
                if (s.fPictureDone) return 0;
            }
        }
    }
}
