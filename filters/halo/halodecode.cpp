// The Dr. Halo decoder: run-length items inside 512-byte blocks, written to
// the planes of the planar file.
//
// Items: a count n; 0 or 0x80 ends the block (the next item starts the next
// block); with bit 7 set one value byte follows, written n & 0x7F times;
// otherwise n literal bytes follow. No item reaches past its block: a byte
// needed when the block has none left makes the picture invalid (35). The
// picture is stored plane after plane, each plane row by row; the end of a
// plane also ends its block. An input that ends early keeps the rows
// written so far.
#include "halo.h"

WORD wHaloLastProgress = 0;

namespace {

// A data byte of the current item: 0 and the byte in b, or 35 when the block
// or the input has none.
short GetHaloDataByte(BYTE &b)
{
    HALOSTATE &hs = haloState;
    if (hs.wBlockLeft == 0) return 35;
    int c = StmGetc(bmpState.fpIn);
    if (c < 0) return 35;
    hs.wBlockLeft--;
    b = static_cast<BYTE>(c);
    return 0;
}

// Starts the next block: skips what is left of the current one.
short NextHaloBlock()
{
    HALOSTATE &hs = haloState;
    if (StmSeek(bmpState.fpIn, hs.wBlockLeft, 1) != 0) return 21;
    hs.wBlockLeft = HALO_BLOCK_SIZE;
    return 0;
}

}  // namespace

short DecodeHaloPlanes(void)
{
    HALOSTATE &hs = haloState;
    STREAM fpIn = bmpState.fpIn;
    while (!hs.fPlanesDone) {
        int n = StmGetc(fpIn);
        if (n < 0) return 0;  // the input ends: the rows so far are the picture
        if (hs.wBlockLeft == 0) return 35;
        hs.wBlockLeft--;
        if (n == 0 || n == 0x80) {
            short rc = NextHaloBlock();
            if (rc != 0) return rc;
            continue;
        }
        hs.fItemDropped = false;
        if (n & 0x80) {
            BYTE value;
            short rc = GetHaloDataByte(value);
            if (rc != 0) return rc;
            for (WORD left = static_cast<WORD>(n & 0x7F); left > 0 && !hs.fItemDropped && !hs.fPlanesDone;) {
                hs.wItemLeft = --left;
                rc = PutHaloByte(value);
                if (rc != 0) return rc;
            }
        } else {
            for (WORD left = static_cast<WORD>(n); left > 0 && !hs.fItemDropped && !hs.fPlanesDone;) {
                BYTE value;
                short rc = GetHaloDataByte(value);
                if (rc != 0) return rc;
                hs.wItemLeft = --left;
                rc = PutHaloByte(value);
                if (rc != 0) return rc;
            }
        }
    }
    // Data behind the fourth plane are not part of the picture.
    return 0;
}

short PutHaloByte(BYTE b)
{
    HALOSTATE &hs = haloState;
    BMPSTATE &bs = bmpState;
    if (StmPutc(b, bs.fpOut) < 0) return 13;
    if (++hs.wColumn < hs.wRowBytes) return 0;
    hs.wColumn = 0;
    if (++hs.wRow == hs.wHeight) {
        hs.wRow = 0;
        if (++hs.wPlane < HALO_PLANES) {
            // Each plane starts a block of its own.
            if (SkipHaloBlock() != 0) return 21;
            long lPlane = static_cast<long>(PLANARHEADER_SIZE + HaloFilePlane[hs.wPlane] * hs.dwPlaneSize);
            if (StmSeek(bs.fpOut, lPlane, 0) != 0) return 21;
        } else {
            hs.fPlanesDone = true;
        }
    }
    return ReportProgress(hs.lpOption, &wHaloLastProgress, static_cast<DWORD>(hs.wPlane) * hs.wHeight + hs.wRow,
                          static_cast<DWORD>(HALO_PLANES) * hs.wHeight);
}

// At the end of a plane: reads on to the block's end mark, a byte 0 (or any
// byte with bit 7 set when the item that the plane end interrupted has no
// bytes left), then skips the rest of the block; the rest of the item is
// dropped. The search stops at the end of the block or of the input.
// Returns 0, or 21 when the input cannot be placed behind the block.
short SkipHaloBlock(void)
{
    HALOSTATE &hs = haloState;
    STREAM fpIn = bmpState.fpIn;
    while (hs.wBlockLeft > 0) {
        int c = StmGetc(fpIn);
        if (c < 0) break;
        hs.wBlockLeft--;
        if (c == 0 || (hs.wItemLeft == 0 && (c & 0x80) != 0)) break;
    }
    // A seek past the end leaves nothing more to read, which ends the
    // decoding as the end of the input does.
    hs.fItemDropped = true;
    return NextHaloBlock();
}
