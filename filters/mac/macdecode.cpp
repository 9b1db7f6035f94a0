// The MacPaint decoder: PackBits items, inverted, written line after line
// from the top row of the BMP downwards in the picture (upwards in the
// file). Items may run across line ends. An input that ends early keeps the
// lines written so far; the lines it does not reach are not written.
#include "mac.h"

WORD wMacLastProgress = 0;

short PutMacByte(BYTE b)
{
    BMPSTATE &bs = bmpState;
    if (StmPutc(b, bs.fpOut) < 0) return 13;
    if (++macState.wColumn < MAC_LINEBYTES) return 0;
    macState.wColumn = 0;
    if (++macState.wLines == MAC_LINES) {
        // The picture is complete; any further data is not part of it. This
        // is told apart from the answer of Disp, which may be any value.
        macState.fPictureDone = true;
        return 0;
    }
    // To the start of the row above in the file: the next line down.
    if (StmSeek(bs.fpOut, -2L * MAC_LINEBYTES, 1) != 0) return 7;
    return ReportProgress(macState.lpOption, &wMacLastProgress, macState.wLines, MAC_LINES);
}

short DecodeMacPaintLines(void)
{
    STREAM fpIn = bmpState.fpIn;
    for (;;) {
        int count = StmGetc(fpIn);
        if (count < 0) return 0;  // the input ends: the lines so far are the picture
        if (count >= 0x80) {
            // A run: one byte, 1 - c times for the signed count c (2 to 129).
            int value = StmGetc(fpIn);
            if (value < 0) return 8;
            BYTE b = static_cast<BYTE>(~value);
            for (int n = 257 - count; n > 0; n--) {
                short rc = PutMacByte(b);
                if (rc != 0) return rc;
                if (macState.fPictureDone) return 0;
            }
        } else {
            // A literal: c + 1 bytes.
            for (int n = count + 1; n > 0; n--) {
                int value = StmGetc(fpIn);
                if (value < 0) return 8;
                short rc = PutMacByte(static_cast<BYTE>(~value));
                if (rc != 0) return rc;
                if (macState.fPictureDone) return 0;
            }
        }
    }
}
