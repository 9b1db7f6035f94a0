// The GIF image: its descriptor and colours, the BMP header, the LZW
// decoder and the rows.
//
// The depth is the one that holds the larger of the global and the local
// table (the minimum code size without either): 1 gives a 1-bit BMP, 2 to 4
// a 4-bit and 5 to 8 an 8-bit one, and each pixel keeps the bits the depth
// holds. The colours are the local table, else the global one, else a grey
// ramp. The headers and the whole pixel area are in place before the first
// row, so rows the data does not reach stay entry 0, and every image row r
// goes to BMP row height - 1 - r, in passes for interlaced images.
#include <cstring>

#include "gif.h"

namespace {

constexpr int kMaxCodeBits = 12;
constexpr WORD kTableSize = 1u << kMaxCodeBits;

// The LZW decoder: tables, the output stack and the code reader.
struct GIFLZW {
    WORD wPrefix[kTableSize];
    BYTE bSuffix[kTableSize];
    BYTE bStack[kTableSize + 1];
    WORD wClear, wEnd, wFirstFree, wNextFree, wLimit;
    int nCodeBits;
    int nMinCodeSize;
    // Code reader: the current data sub-block, the bits not yet taken.
    BYTE bBlock[255];
    WORD wBlockLeft, wBlockPos;
    DWORD dwBits;
    int nBits;
    bool fDataEnd;
};
GIFLZW lzw;

// The image and its rows in the BMP.
struct GIFIMAGE {
    DWORD dwWidth, dwHeight;
    bool fInterlaced;
    WORD wDepth;         // bits of the BMP pixel: 1, 4 or 8
    DWORD dwRowsWritten;
    DWORD dwImageRow;    // the image row the next row goes to
    int nPass;           // interlace pass 0..3
    BYTE *lpRow;         // one byte a pixel, width + 2
    BYTE *lpPacked;      // one BMP row, stride + 1
};
GIFIMAGE img;

constexpr DWORD PassStart[4] = {0, 4, 2, 1};
constexpr DWORD PassStep[4] = {8, 8, 4, 2};

// ---------------------------------------------------------------- codes

void InitGIFLZW(int m)
{
    lzw.nMinCodeSize = m;
    lzw.wClear = static_cast<WORD>(1u << m);
    lzw.wEnd = static_cast<WORD>(lzw.wClear + 1);
    lzw.wFirstFree = static_cast<WORD>(lzw.wClear + 2);
    lzw.wNextFree = lzw.wFirstFree;
    lzw.nCodeBits = m + 1;
    lzw.wLimit = static_cast<WORD>(1u << (m + 1));
    lzw.wBlockLeft = lzw.wBlockPos = 0;
    lzw.dwBits = 0;
    lzw.nBits = 0;
    lzw.fDataEnd = false;
    for (WORD i = 0; i < lzw.wClear; i++) {
        lzw.wPrefix[i] = 0;
        lzw.bSuffix[i] = static_cast<BYTE>(i);
    }
}

// The next byte of the data sub-blocks, or -1 at their end (an empty
// sub-block or the end of the input).
int NextGIFDataByte()
{
    if (lzw.wBlockLeft == 0) {
        if (lzw.fDataEnd) return -1;
        int size = StmGetc(bmpState.fpIn);
        if (size <= 0) {
            lzw.fDataEnd = true;
            return -1;
        }
        size_t got = StmRead(lzw.bBlock, 1, static_cast<size_t>(size), bmpState.fpIn);
        if (got == 0) {
            lzw.fDataEnd = true;
            return -1;
        }
        lzw.wBlockLeft = static_cast<WORD>(got);
        lzw.wBlockPos = 0;
        // A sub-block the input cuts short is the last one.
        if (got < static_cast<size_t>(size)) lzw.fDataEnd = true;
    }
    lzw.wBlockLeft--;
    return lzw.bBlock[lzw.wBlockPos++];
}

// The next code, least significant bit first, or -1 at the end of the data.
int ReadGIFCode()
{
    while (lzw.nBits < lzw.nCodeBits) {
        int c = NextGIFDataByte();
        if (c < 0) return -1;
        lzw.dwBits |= static_cast<DWORD>(c) << lzw.nBits;
        lzw.nBits += 8;
    }
    int code = static_cast<int>(lzw.dwBits & ((1u << lzw.nCodeBits) - 1));
    lzw.dwBits >>= lzw.nCodeBits;
    lzw.nBits -= lzw.nCodeBits;
    return code;
}

// ---------------------------------------------------------------- rows

// Packs the row's pixels into the BMP row, keeping the bits the depth holds.
void PackGIFRow1(const BYTE *s, BYTE *d, DWORD n)
{
    std::memset(d, 0, bmpState.wStride);
    for (DWORD x = 0; x < n; x++)
        if (s[x] & 1) d[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
}

void PackGIFRow4(const BYTE *s, BYTE *d, DWORD n)
{
    std::memset(d, 0, bmpState.wStride);
    for (DWORD x = 0; x < n; x++) d[x >> 1] |= static_cast<BYTE>((s[x] & 0x0F) << ((x & 1) ? 0 : 4));
}

// Eight bits: the pixels, then the rest of the stride in the last pixel's value.
void WriteGIFRow8(const BYTE *s, BYTE *d, DWORD n)
{
    std::memcpy(d, s, n);
    std::memset(d + n, n ? s[n - 1] : 0, bmpState.wStride - n);
}

// Moves to the image row of the next row: the next row of the pass, or the
// start of the next pass that has rows.
void AdvanceGIFRow()
{
    if (!img.fInterlaced) {
        img.dwImageRow++;
        return;
    }
    img.dwImageRow += PassStep[img.nPass];
    while (img.dwImageRow >= img.dwHeight && img.nPass < 3) {
        img.nPass++;
        img.dwImageRow = PassStart[img.nPass];
    }
}

// Writes one decoded row of count pixels (a row the data ends in has
// fewer: the rest of it is entry 0, or at 8 bits the last pixel's value).
short PutGIFRow(DWORD count)
{
    BMPSTATE &bs = bmpState;
    short rc = ReportProgress(gifState.lpOption, &gifState.wLastProgress, img.dwRowsWritten, img.dwHeight);
    if (rc != 0) return rc;
    if (count < img.dwWidth && img.wDepth != 8) std::memset(img.lpRow + count, 0, img.dwWidth - count);
    switch (img.wDepth) {
    case 1: PackGIFRow1(img.lpRow, img.lpPacked, img.dwWidth); break;
    case 4: PackGIFRow4(img.lpRow, img.lpPacked, img.dwWidth); break;
    default: WriteGIFRow8(img.lpRow, img.lpPacked, count); break;
    }
    long lAt = static_cast<long>(bs.bmfh.bfOffBits) +
               static_cast<long>(img.dwHeight - 1 - img.dwImageRow) * static_cast<long>(bs.wStride);
    if (StmSeek(bs.fpOut, lAt, 0) != 0) return 11;
    if (StmWrite(img.lpPacked, bs.wStride, 1, bs.fpOut) != 1) return 13;
    img.dwRowsWritten++;
    AdvanceGIFRow();
    return 0;
}

// ---------------------------------------------------------------- LZW

// Decodes the code stream into rows until the end code, the end of the
// data or the last row. 0, 36 for a code that has no string yet, or the
// result of a row.
short DecodeGIFLZW()
{
    DWORD dwLeft = img.dwWidth;  // pixels still missing from the current row
    int prev = -1;               // the previous code; -1 at the start and after a clear
    BYTE bFirst = 0;             // the first character of the previous string
    for (;;) {
        if (img.dwRowsWritten >= img.dwHeight) return 0;  // pixels past the last row are dropped
        int code = ReadGIFCode();
        if (code < 0) return 0;
        if (code == lzw.wEnd) {
            if (dwLeft < img.dwWidth) return PutGIFRow(img.dwWidth - dwLeft);
            return 0;
        }
        if (code == lzw.wClear) {
            lzw.wNextFree = lzw.wFirstFree;
            lzw.nCodeBits = lzw.nMinCodeSize + 1;
            lzw.wLimit = static_cast<WORD>(1u << lzw.nCodeBits);
            prev = -1;
            continue;
        }
        WORD sp = 0;
        if (prev < 0) {
            // The first code of a stream (also one that does not start with
            // a clear code) or after a clear: a code without a string yet
            // counts as 0.
            if (code >= lzw.wNextFree) code = 0;
            bFirst = static_cast<BYTE>(code);
            lzw.bStack[sp++] = bFirst;
            prev = code;
        } else {
            if (code > lzw.wNextFree) return 36;
            int c = code;
            if (code == lzw.wNextFree) {
                lzw.bStack[sp++] = bFirst;
                c = prev;
            }
            while (c >= lzw.wFirstFree && sp < kTableSize) {
                lzw.bStack[sp++] = lzw.bSuffix[c];
                c = lzw.wPrefix[c];
            }
            if (c >= lzw.wClear) return 36;  // a chain that never reaches a root
            lzw.bStack[sp++] = static_cast<BYTE>(c);
            bFirst = static_cast<BYTE>(c);
            if (lzw.wNextFree < lzw.wLimit) {
                lzw.wPrefix[lzw.wNextFree] = static_cast<WORD>(prev);
                lzw.bSuffix[lzw.wNextFree] = bFirst;
                lzw.wNextFree++;
            }
            prev = code;
            if (lzw.wNextFree >= lzw.wLimit && lzw.nCodeBits < kMaxCodeBits) {
                lzw.nCodeBits++;
                lzw.wLimit = static_cast<WORD>(lzw.wLimit * 2);
            }
        }
        // The string comes off the stack first character first.
        while (sp > 0) {
            img.lpRow[img.dwWidth - dwLeft] = lzw.bStack[--sp];
            if (--dwLeft == 0) {
                short rc = PutGIFRow(img.dwWidth);
                if (rc != 0) return rc;
                dwLeft = img.dwWidth;
                if (img.dwRowsWritten >= img.dwHeight) return 0;
            }
        }
    }
}

// Places the BMP headers and the palette, and makes the pixel area whole:
// its last byte is written, so that rows the data never reaches read as 0.
short WriteGIFBmpHeader(WORD wLocalColors)
{
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    bi.biWidth = static_cast<LONG>(img.dwWidth);
    bi.biHeight = static_cast<LONG>(img.dwHeight);
    bi.biPlanes = 1;
    bi.biBitCount = img.wDepth;
    bs.wPaletteSize = static_cast<WORD>(1u << img.wDepth);
    if (!SetBMPSizes()) return 350;
    if (wLocalColors == 0 && gifState.wGlobalColors == 0) {
        // No table at all: a grey ramp.
        for (int i = 0; i < 256; i++) {
            BYTE v = static_cast<BYTE>(i);
            bs.rgbPalette[i] = RGBQUAD{v, v, v, 0};
        }
    }
    short rc = WriteBMPHeader();
    if (rc != 0) return rc;
    if (StmSeek(bs.fpOut, static_cast<long>(bs.bmfh.bfSize) - 1, 0) != 0) return 13;
    if (StmPutc(0, bs.fpOut) < 0) return 13;
    return 0;
}

}  // namespace

short DecodeGIFImage(void)
{
    BMPSTATE &bs = bmpState;
    BYTE desc[GIF_DESCRIPTOR_SIZE];
    if (StmRead(desc, 1, sizeof desc, bs.fpIn) != sizeof desc) return 8;
    std::memset(&img, 0, sizeof img);
    img.dwWidth = GetINTELWORD(desc + 4);
    img.dwHeight = GetINTELWORD(desc + 6);
    img.fInterlaced = (desc[8] & GIF_INTERLACED) != 0;
    WORD wLocalColors = (desc[8] & GIF_TABLE) ? static_cast<WORD>(2u << (desc[8] & GIF_TABLESIZE)) : 0;
    if (wLocalColors != 0) {
        short rc = ReadGIFColorTable(wLocalColors);
        if (rc != 0) return rc;
    }
    // A picture without pixels has no BMP.
    if (img.dwWidth == 0 || img.dwHeight == 0) return 350;

    int m = StmGetc(bs.fpIn);
    if (m < 0) return 8;
    if (m < 2 || m > 9) return 350;

    // The depth that holds the larger table, or the code size without one.
    WORD wColors = wLocalColors > gifState.wGlobalColors ? wLocalColors : gifState.wGlobalColors;
    WORD d = 0;
    if (wColors != 0) {
        while ((1u << d) < wColors) d++;
    } else {
        d = static_cast<WORD>(m);
    }
    if (d > 8) return 350;
    img.wDepth = d == 1 ? 1 : d <= 4 ? 4 : 8;

    short rc = WriteGIFBmpHeader(wLocalColors);
    if (rc != 0) return rc;

    SupBlock row(img.dwWidth + 2), packed(bs.wStride + 1);
    if (row.get() == nullptr || packed.get() == nullptr) return 64;
    img.lpRow = row.get();
    img.lpPacked = packed.get();
    InitGIFLZW(m);
    rc = DecodeGIFLZW();
    img.lpRow = img.lpPacked = nullptr;
    return rc;
}
