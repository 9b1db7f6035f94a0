// The Targa row converters and run-length decoders.
//
// Every converter builds one BMP row at a time in a row buffer and writes
// it with one write: bottom-up files row after row, top-down files from the
// last BMP row backwards. Pixels stored right to left are mirrored in the
// row before it is written. An input that ends early keeps the rows
// converted so far, and the row it ends in is completed with zeros; that is
// success, except for uncompressed 16-bit rows, where a row that reads
// nothing is a read failure.
#include <algorithm>
#include <cstring>

#include "tga.h"

namespace {

// ---------------------------------------------------------------- input

// The input from the image data on, read through one buffer, so that the
// run-length decoders can take a byte or a pixel at a time cheaply.
StmReader tgaReader;

// ---------------------------------------------------------------- pixels

// Converts n input pixels into BMP pixels.
using PIXELPROC = void (*)(const BYTE *lpSrc, BYTE *lpDst, DWORD n);

// A 5-bit field as an 8-bit value: the uncompressed rows make 31 full white,
// the run-length pixels take eight times the field.
constexpr struct FIVEBITS {
    BYTE full[32], times8[32];
    constexpr FIVEBITS() : full(), times8()
    {
        for (int c = 0; c < 32; c++) {
            times8[c] = static_cast<BYTE>(c * 8);
            full[c] = static_cast<BYTE>(c == 31 ? 255 : c * 8);
        }
    }
} FiveBits;

// 5-5-5 words (blue in bits 0-4, green 5-9, red 10-14) into blue, green, red.
inline void Unpack555(const BYTE *s, BYTE *d, DWORD n, const BYTE *lpLevels)
{
    for (DWORD i = 0; i < n; i++, s += 2, d += 3) {
        WORD w = static_cast<WORD>(s[0] | (s[1] << 8));
        d[0] = lpLevels[w & 31];
        d[1] = lpLevels[(w >> 5) & 31];
        d[2] = lpLevels[(w >> 10) & 31];
    }
}

void UnpackRowPixels16(const BYTE *s, BYTE *d, DWORD n) { Unpack555(s, d, n, FiveBits.full); }
void UnpackTGAPixel16(const BYTE *s, BYTE *d, DWORD n) { Unpack555(s, d, n, FiveBits.times8); }

// Blue, green, red, alpha into blue, green, red.
void DropAlpha32(const BYTE *s, BYTE *d, DWORD n)
{
    for (DWORD i = 0; i < n; i++, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// Grey, alpha into grey.
void DropAlphaGrey16(const BYTE *s, BYTE *d, DWORD n)
{
    for (DWORD i = 0; i < n; i++) d[i] = s[2 * i];
}

// ---------------------------------------------------------------- output rows

// Reverses the order of the n pixels of a BMP row.
void MirrorRow(BYTE *p, DWORD n, WORD wBits)
{
    if (n < 2) return;
    switch (wBits) {
    case 8:
        std::reverse(p, p + n);
        break;
    case 24:
        for (DWORD i = 0, j = n - 1; i < j; i++, j--) std::swap_ranges(p + 3 * i, p + 3 * i + 3, p + 3 * j);
        break;
    case 1:
        for (DWORD i = 0, j = n - 1; i < j; i++, j--) {
            BYTE mi = static_cast<BYTE>(0x80 >> (i & 7)), mj = static_cast<BYTE>(0x80 >> (j & 7));
            bool bi = (p[i >> 3] & mi) != 0, bj = (p[j >> 3] & mj) != 0;
            p[i >> 3] = static_cast<BYTE>(bj ? p[i >> 3] | mi : p[i >> 3] & ~mi);
            p[j >> 3] = static_cast<BYTE>(bi ? p[j >> 3] | mj : p[j >> 3] & ~mj);
        }
        break;
    default:
        break;
    }
}

// Writes a finished BMP row at the output's place.
short PutTGARow(BYTE *lpRow)
{
    BMPSTATE &bs = bmpState;
    if (tgaState.fRightToLeft) MirrorRow(lpRow, TgaHeaderWord(TGA_WIDTH), bs.bmih.biBitCount);
    if (StmWrite(lpRow, bs.wStride, 1, bs.fpOut) == 0) return 13;
    return 0;
}

// After row i of n: top-down files move back over the row just written to
// the place of the row above it.
short NextTGARowPlace(DWORD i, DWORD n)
{
    if (!tgaState.fTopDown || i + 1 >= n) return 0;
    if (StmSeek(bmpState.fpOut, -2L * static_cast<long>(bmpState.wStride), 1) != 0) return 21;
    return 0;
}

short StartTGAData()
{
    if (StmSeek(bmpState.fpIn, static_cast<long>(tgaState.dwDataOffset), 0) != 0) return 21;
    tgaReader.Start(bmpState.fpIn);
    return 0;
}

// ---------------------------------------------------------------- uncompressed rows

struct TGAROWS {
    DWORD cbPixel;            // input bytes per pixel; 0: rows of whole bytes, 1 bit a pixel
    PIXELPROC lpfnUnpack;     // null: the input row is the BMP row
    short nNothingRead;       // result when a row reads nothing
    DWORD dwProgressAhead;    // 1: progress counts the row just written
    bool fPadFromLastPixel;   // the row's padding repeats the bytes of its last pixel
};

short ConvertTGARowsWith(const TGAROWS &f, WORD *lpwLast)
{
    BMPSTATE &bs = bmpState;
    const DWORD width = TgaHeaderWord(TGA_WIDTH), height = TgaHeaderWord(TGA_HEIGHT);
    const DWORD cbUnit = f.cbPixel != 0 ? f.cbPixel : 1;
    const DWORD cbIn = f.cbPixel != 0 ? width * f.cbPixel : bs.wRowBytes;

    short rc = StartTGAData();
    if (rc != 0) return rc;
    SupBlock out(bs.wStride), in(f.lpfnUnpack != nullptr ? cbIn : 0);
    if (out.get() == nullptr || (f.lpfnUnpack != nullptr && in.get() == nullptr)) return 64;
    BYTE *lpOut = out.get();
    BYTE *lpIn = f.lpfnUnpack != nullptr ? in.get() : lpOut;

    for (DWORD i = 0; i < height; i++) {
        DWORD got = tgaReader.Read(lpIn, cbIn);
        if (got == 0) return f.nNothingRead;
        DWORD whole = got / cbUnit * cbUnit;
        std::memset(lpIn + whole, 0, cbIn - whole);
        if (f.lpfnUnpack != nullptr) f.lpfnUnpack(lpIn, lpOut, width);
        if (f.fPadFromLastPixel)
            for (DWORD k = 3 * width; k < bs.wStride; k++) lpOut[k] = lpOut[k - 3];
        if ((rc = PutTGARow(lpOut)) != 0) return rc;
        if ((rc = ReportProgress(tgaState.lpOption, lpwLast, i + f.dwProgressAhead, height)) != 0) return rc;
        if ((rc = NextTGARowPlace(i, height)) != 0) return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- run-length rows

struct TGARUNS {
    DWORD cbPixel;         // input bytes per pixel
    DWORD cbOut;           // BMP bytes per pixel: 1 or 3
    PIXELPROC lpfnUnpack;  // null: input pixels are BMP pixels
};

// Packets: a header byte h, then one pixel repeated (h & 0x7F) + 1 times
// when bit 7 is set, else (h & 0x7F) + 1 pixels. A packet may run on into
// the next row.
short DecodeTGARunsWith(const TGARUNS &f, WORD *lpwLast)
{
    BMPSTATE &bs = bmpState;
    const DWORD width = TgaHeaderWord(TGA_WIDTH), height = TgaHeaderWord(TGA_HEIGHT);

    short rc = StartTGAData();
    if (rc != 0) return rc;
    SupBlock out(bs.wStride);
    if (out.get() == nullptr) return 64;
    BYTE *lpOut = out.get();

    BYTE pixel[4] = {}, runPixel[3] = {};
    BYTE raw[128 * 4];
    DWORD nLeft = 0;  // pixels of the current packet still to come
    bool fRun = false;

    for (DWORD row = 0; row < height; row++) {
        DWORD x = 0;
        bool fEnd = false;
        while (x < width) {
            if (nLeft == 0) {
                int h = tgaReader.Getc();
                if (h < 0) {
                    fEnd = true;
                    break;
                }
                nLeft = (static_cast<DWORD>(h) & 0x7F) + 1;
                fRun = (h & 0x80) != 0;
                if (fRun) {
                    if (tgaReader.Read(pixel, f.cbPixel) != f.cbPixel) {
                        fEnd = true;
                        break;
                    }
                    if (f.lpfnUnpack != nullptr) f.lpfnUnpack(pixel, runPixel, 1);
                    else std::memcpy(runPixel, pixel, f.cbOut);
                }
            }
            DWORD n = std::min(nLeft, width - x);
            BYTE *lpDst = lpOut + x * f.cbOut;
            if (fRun) {
                if (f.cbOut == 1) {
                    std::memset(lpDst, runPixel[0], n);
                } else {
                    for (DWORD k = 0; k < n; k++, lpDst += 3) {
                        lpDst[0] = runPixel[0];
                        lpDst[1] = runPixel[1];
                        lpDst[2] = runPixel[2];
                    }
                }
            } else {
                BYTE *lpSrc = f.lpfnUnpack != nullptr ? raw : lpDst;
                DWORD got = tgaReader.Read(lpSrc, n * f.cbPixel) / f.cbPixel;
                if (f.lpfnUnpack != nullptr) f.lpfnUnpack(raw, lpDst, got);
                if (got < n) {
                    x += got;
                    fEnd = true;
                    break;
                }
            }
            x += n;
            nLeft -= n;
        }
        if (fEnd && x == 0) break;  // nothing of this row arrived
        std::memset(lpOut + x * f.cbOut, 0, (width - x) * f.cbOut);
        if ((rc = PutTGARow(lpOut)) != 0) return rc;
        if (fEnd || row + 1 == height) break;
        if ((rc = ReportProgress(tgaState.lpOption, lpwLast, row + 1, height)) != 0) return rc;
        if ((rc = NextTGARowPlace(row, height)) != 0) return rc;
    }
    return 0;
}

// The last progress value of each converter. Kept for the library's life:
// a conversion compares with what the one before it reported.
WORD wLastRows1, wLastRows8, wLastRowsGreyAlpha, wLastRows16, wLastRows24, wLastRows32;
WORD wLastRuns8, wLastRuns24;

}  // namespace

short ConvertTGARows1(void)
{
    static constexpr TGAROWS f{0, nullptr, 0, 0, false};
    return ConvertTGARowsWith(f, &wLastRows1);
}

short ConvertTGARows8(void)
{
    static constexpr TGAROWS f{1, nullptr, 0, 0, false};
    return ConvertTGARowsWith(f, &wLastRows8);
}

short ConvertTGARowsGreyAlpha(void)
{
    static constexpr TGAROWS f{2, DropAlphaGrey16, 0, 0, false};
    return ConvertTGARowsWith(f, &wLastRowsGreyAlpha);
}

// 16-bit rows must be there: a row that reads nothing is a read failure.
short ConvertTGARows16(void)
{
    static constexpr TGAROWS f{2, UnpackRowPixels16, 8, 1, true};
    return ConvertTGARowsWith(f, &wLastRows16);
}

short ConvertTGARows24(void)
{
    static constexpr TGAROWS f{3, nullptr, 0, 0, false};
    return ConvertTGARowsWith(f, &wLastRows24);
}

short ConvertTGARows32(void)
{
    static constexpr TGAROWS f{4, DropAlpha32, 0, 0, false};
    return ConvertTGARowsWith(f, &wLastRows32);
}

short DecodeTGARuns8(short nDepth)
{
    static constexpr TGARUNS grey{1, 1, nullptr};
    static constexpr TGARUNS greyAlpha{2, 1, DropAlphaGrey16};
    switch (nDepth) {
    case 8: return DecodeTGARunsWith(grey, &wLastRuns8);
    case 16: return DecodeTGARunsWith(greyAlpha, &wLastRuns8);
    default: return 350;
    }
}

short DecodeTGARuns24(short nDepth)
{
    static constexpr TGARUNS rgb16{2, 3, UnpackTGAPixel16};
    static constexpr TGARUNS rgb24{3, 3, nullptr};
    static constexpr TGARUNS rgb32{4, 3, DropAlpha32};
    switch (nDepth) {
    case 15: case 16: return DecodeTGARunsWith(rgb16, &wLastRuns24);
    case 24: return DecodeTGARunsWith(rgb24, &wLastRuns24);
    case 32: return DecodeTGARunsWith(rgb32, &wLastRuns24);
    default: return 350;
    }
}
