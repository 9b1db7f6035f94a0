// The PCX run-length decoder, the row converters and the blocks of rows.
//
// Every scan line holds one line of each plane, each of the header's
// bytes-per-line bytes, run-length coded; a run may go on into the next plane
// and the next scan line. The decoder stores each plane line in its slot of
// the scan-line buffer, keeping the bytes that hold pixels and dropping the
// rest, and when the last plane of a line is complete the converter of the
// kind builds the BMP row from the slots.
//
// PCX scan lines run top to bottom and BMP rows bottom to top, so the rows
// are collected from the end of a block backwards and each full block is
// written in front of the one before it, from the end of the BMP towards its
// start. An input that ends early keeps the complete rows decoded so far.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pcx.h"

namespace {

// ---------------------------------------------------------------- buffers

struct PCXBUFFERS {
    BYTE *lpIn;            // the input buffer (AllocLargestBuffer)
    DWORD dwInSize, dwInFill, dwInIndex;
    HGLOBAL hScan;         // the scan-line buffer: one slot a plane
    BYTE *lpScan;
    DWORD dwScanSize;
    BYTE *lpBlock;         // the block of rows (AllocLargestBuffer, or one row)
    DWORD dwBlockRows;     // rows the block holds
    DWORD dwBlockFill;     // rows in it now, at its end
};
PCXBUFFERS pcxBuf;

// The last progress value of each decoder. Kept for the library's life: a
// conversion compares with what the one before it reported.
WORD wLastIndexed, wLastTrueColor;

// The next byte of the input; false at its end.
inline bool ReadPCXByte(BYTE *lpByte)
{
    PCXBUFFERS &b = pcxBuf;
    if (b.dwInIndex == b.dwInFill) {
        b.dwInFill = HugeStreamRead(b.lpIn, 1, b.dwInSize, bmpState.fpIn);
        b.dwInIndex = 0;
        if (b.dwInFill == 0) return false;
    }
    *lpByte = b.lpIn[b.dwInIndex++];
    return true;
}

// The scan-line buffer of P slots of the plane bytes, and at least one BMP
// row, since some converters read a whole row from it.
short AllocPCXScanLine()
{
    PCXBUFFERS &b = pcxBuf;
    DWORD cbSlots = pcxState.wPlanes * pcxState.wPCXPlaneBytes;
    b.dwScanSize = std::max(cbSlots, bmpState.wStride);
    b.hScan = GlobalAlloc(GHND, b.dwScanSize);
    if (b.hScan == nullptr) return 64;
    b.lpScan = static_cast<BYTE *>(GlobalLock(b.hScan));
    return b.lpScan != nullptr ? 0 : 64;
}

// The block of rows: the largest buffer there is, or, for rows longer than
// that, a block of one row, so that such rows are written one by one.
short AllocPCXBlock()
{
    PCXBUFFERS &b = pcxBuf;
    DWORD size;
    b.lpBlock = static_cast<BYTE *>(AllocLargestBuffer(&size));
    if (b.lpBlock == nullptr) return 64;
    b.dwBlockRows = size / bmpState.wStride;
    if (b.dwBlockRows == 0) {
        SupFree(b.lpBlock);
        b.lpBlock = static_cast<BYTE *>(SupAlloc(bmpState.wStride));
        if (b.lpBlock == nullptr) return 64;
        b.dwBlockRows = 1;
    }
    b.dwBlockFill = 0;
    return 0;
}

// ---------------------------------------------------------------- output blocks

// Writes the n rows at the end of the block in front of the output's place;
// with fMore, the output then stands in front of them for the next block.
short WritePCXRowBlock(DWORD n, bool fMore)
{
    PCXBUFFERS &b = pcxBuf;
    BMPSTATE &bs = bmpState;
    DWORD cb = n * bs.wStride;
    const BYTE *p = b.lpBlock + (b.dwBlockRows - n) * bs.wStride;
    if (StmSeek(bs.fpOut, -static_cast<long>(cb), 1) != 0) return 11;
    if (HugeStreamWrite(p, 1, cb, bs.fpOut) != cb) return 13;
    if (fMore && StmSeek(bs.fpOut, -static_cast<long>(cb), 1) != 0) return 11;
    b.dwBlockFill = 0;
    return 0;
}

// ---------------------------------------------------------------- row converters

// Builds all wStride bytes of one BMP row from the scan-line buffer.
using PCXROWPROC = void (*)(BYTE *lpRow);

// 1-bit, 4-bit packed and 8-bit pixels: the plane line is the BMP row. The
// scan-line buffer is zero behind the plane bytes, so the padding is too.
void CopyPCXRow(BYTE *lpRow) { std::memcpy(lpRow, pcxBuf.lpScan, bmpState.wStride); }

// Four 2-bit pixels a byte into two 4-bit pixels a byte: entry 4a + b is the
// byte of the pixels a and b, each with the values 1 and 2 exchanged (the
// palette exchanges their colours back).
constexpr BYTE PCX2BitTable[16] = {0x00, 0x02, 0x01, 0x03, 0x20, 0x22, 0x21, 0x23,
                                   0x10, 0x12, 0x11, 0x13, 0x30, 0x32, 0x31, 0x33};

void ExpandPCX2BitRow(BYTE *lpRow)
{
    const BYTE *s = pcxBuf.lpScan;
    DWORD n = bmpState.wStride / 2;
    for (DWORD k = 0; k < n; k++) {
        lpRow[2 * k] = PCX2BitTable[s[k] >> 4];
        lpRow[2 * k + 1] = PCX2BitTable[s[k] & 15];
    }
}

// Planes of 1 bit into 4-bit pixels. The decoder stores the planes 0, 1, 2,
// 3 in the slots 2, 1, 0, 3 (see PCXSlotOf), so that the planar converter,
// which makes each nibble 8 x (slot 3 bit) + 4 x (slot 0 bit) + 2 x (slot 1
// bit) + (slot 2 bit), gives 8 x plane 3 + 4 x plane 2 + 2 x plane 1 +
// plane 0. Planes a file lacks stay zero.
void MergePCXPlanes(BYTE *lpRow) { PackFourPlanes(static_cast<WORD>(bmpState.wStride), lpRow, pcxBuf.lpScan); }

// Red, green and blue plane lines into blue, green, red pixels.
void InterleavePCXRow(BYTE *lpRow)
{
    const DWORD w = pcxState.dwWidth, s = pcxState.wPCXPlaneBytes;
    const BYTE *r = pcxBuf.lpScan, *g = r + s, *b = g + s;
    for (DWORD i = 0; i < w; i++, lpRow += 3) {
        lpRow[0] = b[i];
        lpRow[1] = g[i];
        lpRow[2] = r[i];
    }
    std::memset(lpRow, 0, bmpState.wStride - 3 * w);
}

// As InterleavePCXRow, each colour weighted by the fourth plane: v x i / 256.
void InterleavePCXRowWeighted(BYTE *lpRow)
{
    const DWORD w = pcxState.dwWidth, s = pcxState.wPCXPlaneBytes;
    const BYTE *r = pcxBuf.lpScan, *g = r + s, *b = g + s, *k = b + s;
    for (DWORD i = 0; i < w; i++, lpRow += 3) {
        unsigned f = k[i];
        lpRow[0] = static_cast<BYTE>(b[i] * f >> 8);
        lpRow[1] = static_cast<BYTE>(g[i] * f >> 8);
        lpRow[2] = static_cast<BYTE>(r[i] * f >> 8);
    }
    std::memset(lpRow, 0, bmpState.wStride - 3 * w);
}

// Where plane p's line goes in the scan-line buffer.
DWORD PCXSlotOf(WORD p)
{
    static constexpr WORD PlanarSlots[4] = {2, 1, 0, 3};
    WORD slot = pcxState.nKind == PCX_PLANAR ? PlanarSlots[p] : p;
    return slot * pcxState.wPCXPlaneBytes;
}

// ---------------------------------------------------------------- the decoder

// Decodes scan lines until the image is complete or the input ends; each
// complete line becomes a BMP row in the block, reported to Disp. A byte
// with its two top bits set is a count of 0 to 63 for the byte after it; any
// other byte stands for itself once. Runs are stored with memset; a stretch
// of bytes that stand for themselves is found in the input buffer and copied
// at once, up to the end of its plane line.
short DecodePCXRows(PCXROWPROC lpfnRow, WORD *lpwLast, DWORD &rows)
{
    PCXBUFFERS &b = pcxBuf;
    BMPSTATE &bs = bmpState;
    const DWORD cbSlot = pcxState.wPCXPlaneBytes, cbLine = pcxState.wBytesPerLine;
    const DWORD height = pcxState.dwHeight;
    const WORD planes = pcxState.wPlanes;
    DWORD slots[4] = {};
    for (WORD p = 0; p < planes; p++) slots[p] = PCXSlotOf(p);

    DWORD pos = 0;
    WORD plane = 0;
    rows = 0;
    BYTE *lpSlot = b.lpScan + slots[0];
    std::memset(b.lpScan, 0, b.dwScanSize);
    const bool fShortLines = cbLine < cbSlot;
    // The input buffer's place is kept in locals while the items are
    // decoded and given back to pcxBuf around each refill.
    const BYTE *lpIn = b.lpIn;
    DWORD idx = b.dwInIndex, fill = b.dwInFill;
    auto next = [&](BYTE &v) {
        if (idx == fill) {
            b.dwInIndex = idx;
            if (!ReadPCXByte(&v)) return false;
            idx = b.dwInIndex, fill = b.dwInFill;
            return true;
        }
        v = lpIn[idx++];
        return true;
    };
    while (rows < height) {
        BYTE first, value = 0;
        if (!next(first)) break;
        const BYTE *lpLiteral = nullptr;
        DWORD c;
        if ((first & 0xC0) == 0xC0) {
            if (!next(value)) break;
            c = first & 0x3F;
        } else {
            const BYTE *p = lpIn + idx - 1;
            DWORD limit = std::min(fill - idx + 1, cbLine - pos);
            DWORD n = 1;
            // Eight bytes at a time: a byte with both top bits set ends the
            // stretch.
            while (n + 8 <= limit) {
                uint64_t w;
                std::memcpy(&w, p + n, 8);
                uint64_t counts = w & (w << 1) & 0x8080808080808080u;
                if (counts != 0) {
                    n += static_cast<DWORD>(__builtin_ctzll(counts) / 8);
                    limit = n;
                    break;
                }
                n += 8;
            }
            while (n < limit && (p[n] & 0xC0) != 0xC0) n++;
            lpLiteral = p;
            c = n;
            idx += n - 1;
        }
        if (c < cbLine - pos) {
            // Inside the plane line: no line ends here.
            if (pos < cbSlot) {
                DWORD keep = std::min(c, cbSlot - pos);
                if (keep == 1) lpSlot[pos] = lpLiteral != nullptr ? *lpLiteral : value;
                else if (lpLiteral != nullptr) std::memcpy(lpSlot + pos, lpLiteral, keep);
                else std::memset(lpSlot + pos, value, keep);
            }
            pos += c;
            continue;
        }
        while (c != 0) {
            DWORD n = std::min(c, cbLine - pos);
            if (pos < cbSlot) {
                DWORD keep = std::min(n, cbSlot - pos);
                if (lpLiteral != nullptr) std::memcpy(lpSlot + pos, lpLiteral, keep);
                else if (keep == 1) lpSlot[pos] = value;
                else std::memset(lpSlot + pos, value, keep);
            }
            if (lpLiteral != nullptr) lpLiteral += n;
            pos += n;
            c -= n;
            if (pos < cbLine) continue;
            pos = 0;
            if (++plane < planes) {
                lpSlot = b.lpScan + slots[plane];
                continue;
            }
            plane = 0;
            lpSlot = b.lpScan + slots[0];

            // A complete scan line: its BMP row goes in front of the rows
            // already in the block.
            lpfnRow(b.lpBlock + (b.dwBlockRows - 1 - b.dwBlockFill) * bs.wStride);
            if (++b.dwBlockFill == b.dwBlockRows) {
                short rc = WritePCXRowBlock(b.dwBlockFill, true);
                if (rc != 0) return rc;
            }
            rows++;
            if (ReportProgress(pcxState.lpOption, lpwLast, rows, height) != 0) return 998;
            if (rows == height) break;
            // Every slot byte is written again by the next line unless the
            // file's plane lines are shorter than the slots.
            if (fShortLines) std::memset(b.lpScan, 0, b.dwScanSize);
        }
    }

    b.dwInIndex = idx;
    if (b.dwBlockFill != 0) {
        short rc = WritePCXRowBlock(b.dwBlockFill, false);
        if (rc != 0) return rc;
    }
    if (rows == 0) {
        // Not one complete row: the BMP still gets all its rows, of zeros.
        if (StmSeek(bs.fpOut, static_cast<long>(bs.bmfh.bfSize) - 1, 0) != 0) return 11;
        BYTE zero = 0;
        if (HugeStreamWrite(&zero, 1, 1, bs.fpOut) != 1) return 13;
    }
    return 0;
}

// Some writers leave bytes behind the 256-colour palette (a file padded to
// whole blocks), so that it does not end the file: without one at the end,
// the palette is taken from right behind the image data when the marker
// stands there, and written over the grey levels of the BMP.
short ReadPCXPaletteBehindImage()
{
    BYTE rgb[768], marker;
    if (!ReadPCXByte(&marker) || marker != PCX_TRAILER_MARKER) return 0;
    for (BYTE &b : rgb)
        if (!ReadPCXByte(&b)) return 0;
    PCXPaletteFromTriples(bmpState.rgbPalette, rgb);
    BYTE quads[256 * 4];
    PutRGBQuads(bmpState.rgbPalette, quads, 256);
    STREAM fp = bmpState.fpOut;
    if (StmSeek(fp, static_cast<long>(BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE), 0) != 0) return 11;
    if (StmWrite(quads, sizeof quads, 1, fp) == 0) return 13;
    return 0;
}

}  // namespace

void PCXPaletteFromTriples(RGBQUAD *lpPalette, const BYTE *lpRGB)
{
    for (int i = 0; i < 256; i++) lpPalette[i] = RGBQUAD{lpRGB[3 * i + 2], lpRGB[3 * i + 1], lpRGB[3 * i], 0};
}

short StartPCXInput(void)
{
    PCXBUFFERS &b = pcxBuf;
    std::memset(&b, 0, sizeof b);
    b.lpIn = static_cast<BYTE *>(AllocLargestBuffer(&b.dwInSize));
    if (b.lpIn == nullptr) return 64;
    b.dwInFill = HugeStreamRead(b.lpIn, 1, b.dwInSize, bmpState.fpIn);
    b.dwInIndex = 0;
    return b.dwInFill != 0 ? 0 : 8;
}

void FreePCXBuffers(void)
{
    PCXBUFFERS &b = pcxBuf;
    SupFree(b.lpIn);
    if (b.hScan != nullptr) {
        if (b.lpScan != nullptr) GlobalUnlock(b.hScan);
        GlobalFree(b.hScan);
    }
    SupFree(b.lpBlock);
    std::memset(&b, 0, sizeof b);
}

short DecodePCXIndexed(void)
{
    short rc = AllocPCXScanLine();
    if (rc != 0) return rc;
    if (StmSeek(bmpState.fpOut, static_cast<long>(bmpState.bmfh.bfSize), 0) != 0) return 11;
    if ((rc = AllocPCXBlock()) != 0) return rc;
    PCXROWPROC lpfnRow;
    switch (pcxState.nKind) {
    case PCX_CGA: lpfnRow = ExpandPCX2BitRow; break;
    case PCX_PLANAR: lpfnRow = MergePCXPlanes; break;
    case PCX_MONO: case PCX_PACKED16: case PCX_256: lpfnRow = CopyPCXRow; break;
    default: return 350;
    }
    DWORD rows;
    rc = DecodePCXRows(lpfnRow, &wLastIndexed, rows);
    if (rc == 0 && pcxState.nKind == PCX_256 && !pcxState.fTrailerPalette && rows == pcxState.dwHeight)
        rc = ReadPCXPaletteBehindImage();
    return rc;
}

short DecodePCXTrueColor(void)
{
    short rc = AllocPCXScanLine();
    if (rc == 0) rc = AllocPCXBlock();
    if (rc != 0) return rc;
    if (StmSeek(bmpState.fpOut, static_cast<long>(bmpState.bmfh.bfSize), 0) != 0) return 21;
    PCXROWPROC lpfnRow;
    switch (pcxState.nKind) {
    case PCX_RGB: lpfnRow = InterleavePCXRow; break;
    case PCX_RGBI: lpfnRow = InterleavePCXRowWeighted; break;
    default: return 350;
    }
    DWORD rows;
    return DecodePCXRows(lpfnRow, &wLastTrueColor, rows);
}
