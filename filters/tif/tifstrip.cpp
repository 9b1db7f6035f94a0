// The strip conversion of the TIFF filter: BMP headers and palette, then the
// rows, decoded strip by strip through a window on each strip's bytes.
//
// Every strip holds min(RowsPerStrip, ImageLength - i x RowsPerStrip) rows.
// Its rows are decoded one at a time (uncompressed, PackBits, LZW, Modified
// Huffman or Group 4), widened or reordered into BMP rows and collected in a
// block from its end backwards; each full block is written in front of the
// one before, from the end of the pixel area towards its start. Rows that a
// strip does not deliver are written blank, so the BMP is always whole.
// Planar RGB images are gathered plane by plane first, then interleaved.
#include <algorithm>
#include <cstring>

#include "tif.h"

namespace {

constexpr DWORD TIFF_SMALLSTRIP = 20480;   // strips up to this decoded size go whole
constexpr DWORD TIFF_BLOCKBYTES = 1u << 20;  // rows collected before a write
constexpr DWORD TIFF_WINDOWBYTES = 1u << 18;

// ---------------------------------------------------------------- palette

BYTE GreyLevel(DWORD k, DWORD max) { return static_cast<BYTE>((255 * k + max / 2) / max); }

void BuildTIFFPalette()
{
    TIFFSTATE &t = tifState;
    const TIFFIMAGE &img = t.img;
    RGBQUAD *pal = bmpState.rgbPalette;
    std::memset(bmpState.rgbPalette, 0, sizeof bmpState.rgbPalette);
    const BYTE pi = img.PhotometricInterpretation;
    const WORD c = img.Compression;
    const bool fCCITT = c == TIFF_COMP_CCITTRLE || c == TIFF_COMP_G3 || c == TIFF_COMP_G4;
    switch (t.wBmpBits) {
    case 1:
        if (t.nModel == TIFF_PALETTE && t.fColorMap) {
            pal[0] = t.rgbPalette[0];
            pal[1] = t.rgbPalette[1];
        } else {
            // Uncompressed and PackBits rows keep the file's bits; the
            // Modified Huffman rows have 1 for a white code, the Group 4 rows 1
            // for a black code. BlackIsZero makes a white code value 0, black.
            bool fWhiteFirst = (pi == 0 && c != TIFF_COMP_CCITTRLE && c != TIFF_COMP_G3) || c == TIFF_COMP_G4;
            if (fCCITT && pi == 1) fWhiteFirst = !fWhiteFirst;
            const RGBQUAD white{255, 255, 255, 0}, black{0, 0, 0, 0};
            pal[0] = fWhiteFirst ? white : black;
            pal[1] = fWhiteFirst ? black : white;
        }
        break;
    case 4:
    case 8: {
        DWORD entries = t.wBmpBits == 4 ? 16 : 256;
        if (t.nModel == TIFF_RGB) {
            // 1-bit RGB pixels are the nibbles 8 + 4 red + 2 green + blue.
            std::memcpy(pal, DefaultPalette16, sizeof DefaultPalette16);
            for (int v = 0; v < 8; v++)
                pal[8 + v] = RGBQUAD{static_cast<BYTE>(v & 1 ? 255 : 0), static_cast<BYTE>(v & 2 ? 255 : 0),
                                     static_cast<BYTE>(v & 4 ? 255 : 0), 0};
        } else if (t.nModel == TIFF_PALETTE && t.fColorMap) {
            std::memcpy(pal, t.rgbPalette, entries * sizeof(RGBQUAD));
        } else if (t.nModel == TIFF_GRAY) {
            // b-bit samples keep their value: level k of 2^b - 1, darkest
            // first unless the file says WhiteIsZero (or another model).
            DWORD max = (1u << img.BitsPerSample) - 1;
            for (DWORD k = 0; k <= max && k < entries; k++) {
                BYTE v = GreyLevel(pi == 1 ? k : max - k, max);
                pal[k] = RGBQUAD{v, v, v, 0};
            }
        } else if (t.wBmpBits == 4) {
            std::memcpy(pal, DefaultPalette16, sizeof DefaultPalette16);
        } else {
            std::memcpy(pal, t.rgbDisplay, sizeof t.rgbDisplay);
        }
        break;
    }
    default:
        break;
    }
}

short WriteTIFFBmpHeader()
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    if (StmSeek(bs.fpOut, 0, 0) != 0) return 11;
    if (StmWrite(buf, sizeof buf, 1, bs.fpOut) != 1) return 13;
    BuildTIFFPalette();
    if (bs.wPaletteSize == 0) return 0;
    BYTE quads[256 * 4];
    PutRGBQuads(bs.rgbPalette, quads, bs.wPaletteSize);
    if (StmWrite(quads, 4u * bs.wPaletteSize, 1, bs.fpOut) != 1) return 13;
    return 0;
}

// ---------------------------------------------------------------- output rows

// The rows written bottom-up: TIFF row r is BMP row ImageLength - 1 - r.
struct ROWOUT {
    BYTE *lpBlock;
    DWORD nRows;      // rows the block holds
    DWORD nFill;      // rows in it now, at its end
    DWORD dwDone;     // TIFF rows given so far
    TIFFPATH nPath;   // whose last progress value is used
};
ROWOUT rowOut;

short FlushRows()
{
    ROWOUT &o = rowOut;
    BMPSTATE &bs = bmpState;
    if (o.nFill == 0) return 0;
    DWORD cb = o.nFill * bs.wStride;
    // The block's rows end where the row before its first one begins.
    DWORD firstRow = o.dwDone - o.nFill;
    uint64_t pos = bs.bmfh.bfOffBits + static_cast<uint64_t>(tifState.img.ImageLength - firstRow) * bs.wStride - cb;
    if (StmSeek(bs.fpOut, static_cast<long>(pos), 0) != 0) return 11;
    if (HugeStreamWrite(o.lpBlock + (o.nRows - o.nFill) * bs.wStride, 1, cb, bs.fpOut) != cb) return 13;
    o.nFill = 0;
    return 0;
}

// The next BMP row, stride bytes, to be filled by the caller.
BYTE *NextRowSlot() { return rowOut.lpBlock + (rowOut.nRows - 1 - rowOut.nFill) * bmpState.wStride; }

// Counts the row filled at NextRowSlot; progress; writes a full block.
short PutRow()
{
    ROWOUT &o = rowOut;
    TIFFSTATE &t = tifState;
    o.nFill++;
    o.dwDone++;
    short rc = ReportProgress(t.lpOption, &wTIFFLastProgress[o.nPath], t.dwRowCounter++, t.img.ImageLength);
    if (rc != 0) return 998;
    if (o.nFill == o.nRows) return FlushRows();
    return 0;
}

// Blank rows up to TIFF row dwUpTo.
short BlankRowsTo(DWORD dwUpTo)
{
    while (rowOut.dwDone < dwUpTo) {
        std::memset(NextRowSlot(), 0, bmpState.wStride);
        short rc = PutRow();
        if (rc != 0) return rc;
    }
    return 0;
}

// The sink of the CCITT strips: their rows are BMP rows already.
short PutCCITTRow(const BYTE *lpRow)
{
    std::memcpy(NextRowSlot(), lpRow, bmpState.wStride);
    return PutRow();
}

// ---------------------------------------------------------------- row conversion

inline DWORD SampleAt(const BYTE *p, DWORD i, DWORD bits)
{
    DWORD bit = i * bits;
    DWORD v = (static_cast<DWORD>(p[bit >> 3]) << 8) | (((bit >> 3) + 1) * 8 < bit + bits ? p[(bit >> 3) + 1] : 0);
    return (v >> (16 - (bit & 7) - bits)) & ((1u << bits) - 1);
}

// A decoded TIFF row (dwSrcRowBytes) into a BMP row (stride bytes).
void ConvertTIFFRow(const BYTE *lpSrc, BYTE *lpDst)
{
    const TIFFSTATE &t = tifState;
    const DWORD width = t.img.ImageWidth;
    const DWORD bits = t.img.BitsPerSample;
    const DWORD stride = bmpState.wStride;
    std::memset(lpDst, 0, stride);
    if (t.nModel == TIFF_RGB) {
        if (t.wBmpBits == 24) {
            for (DWORD i = 0; i < width; i++) {
                lpDst[3 * i] = lpSrc[3 * i + 2];
                lpDst[3 * i + 1] = lpSrc[3 * i + 1];
                lpDst[3 * i + 2] = lpSrc[3 * i];
            }
        } else {
            for (DWORD i = 0; i < width; i++) {
                BYTE v = static_cast<BYTE>(8 | SampleAt(lpSrc, i, 3));
                lpDst[i >> 1] |= (i & 1) ? v : static_cast<BYTE>(v << 4);
            }
        }
        return;
    }
    if (bits == t.wBmpBits) {
        std::memcpy(lpDst, lpSrc, std::min(t.dwSrcRowBytes, stride));
        return;
    }
    // Samples of 2, 3, 5, 6 or 7 bits each become a pixel of their own.
    if (t.wBmpBits == 4) {
        for (DWORD i = 0; i < width; i++) {
            BYTE v = static_cast<BYTE>(SampleAt(lpSrc, i, bits));
            lpDst[i >> 1] |= (i & 1) ? v : static_cast<BYTE>(v << 4);
        }
    } else {
        for (DWORD i = 0; i < width; i++) lpDst[i] = static_cast<BYTE>(SampleAt(lpSrc, i, bits));
    }
}

// Horizontal differencing undone: each byte adds the byte one pixel before.
void UndoPredictor(BYTE *lpRow, DWORD cbRow, DWORD nStep)
{
    for (DWORD k = nStep; k < cbRow; k++) lpRow[k] = static_cast<BYTE>(lpRow[k] + lpRow[k - nStep]);
}

// ---------------------------------------------------------------- strips

// The bytes of a strip: its byte count (the rest of the file when none is
// given; uncompressed strips by their rows), never past the end of the file.
DWORD StripBytes(const TIFFSTRIP &s, DWORD dwRows, DWORD cbRow)
{
    const TIFFSTATE &t = tifState;
    if (s.dwOffset >= t.dwFileSize) return 0;
    DWORD left = t.dwFileSize - s.dwOffset;
    uint64_t cb;
    if (t.img.Compression == TIFF_COMP_NONE) cb = static_cast<uint64_t>(dwRows) * cbRow;
    else cb = s.dwByteCount != 0 ? s.dwByteCount : left;
    return static_cast<DWORD>(std::min<uint64_t>(cb, left));
}

// Decodes dwRows rows of cbRow bytes from an uncompressed, PackBits or LZW
// strip into lpRow, handing each to the row function; rows the data end
// before are left to the caller.
template <typename ROWFN>
short DecodeByteRows(TIFFWINDOW &w, DWORD cbStrip, DWORD dwRows, DWORD cbRow, DWORD nPredictStep, BYTE *lpRow,
                     ROWFN &&fnRow)
{
    const WORD comp = tifState.img.Compression;
    if (comp == TIFF_COMP_LZW) {
        TIFFLZW z;
        short rc = StartTIFFLZW(z, cbStrip);
        for (DWORD r = 0; rc == 0 && r < dwRows; r++) {
            std::memset(lpRow, 0, cbRow);
            ReadTIFFLZW(z, w, lpRow, cbRow);
            rc = z.nError;
            if (rc != 0) break;
            if (tifState.Predictor == 2) UndoPredictor(lpRow, cbRow, nPredictStep);
            rc = fnRow(lpRow);
        }
        if (rc == 0) rc = FinishTIFFLZW(z, w);
        EndTIFFLZW(z);
        return rc;
    }
    DWORD bound = comp == TIFF_COMP_PACKBITS ? cbRow + cbRow / 128 + 1 : cbRow;
    for (DWORD r = 0; r < dwRows; r++) {
        short rc = FillTIFFWindow(w, bound);
        if (rc != 0) return rc;
        DWORD avail = TIFFWindowBytes(w);
        if (avail == 0) return 8;
        if (comp == TIFF_COMP_PACKBITS) {
            DWORD used = DecodePackBits(TIFFWindowData(w), avail, lpRow, cbRow);
            if (used == 0) return 13;
            if (used > avail) return 36;
            w.dwStart += used;
        } else {
            DWORD k = std::min(avail, cbRow);
            std::memcpy(lpRow, TIFFWindowData(w), k);
            std::memset(lpRow + k, 0, cbRow - k);
            w.dwStart += k;
        }
        rc = fnRow(lpRow);
        if (rc != 0) return rc;
    }
    return 0;
}

// Bytes a decoder wants in the window for one row.
DWORD RowWindowBytes(DWORD cbRow)
{
    switch (tifState.img.Compression) {
    case TIFF_COMP_CCITTRLE: case TIFF_COMP_G3: case TIFF_COMP_G4: return CCITTRowBound(tifState.img.ImageWidth);
    case TIFF_COMP_PACKBITS: return cbRow + cbRow / 128 + 1;
    default: return cbRow;
    }
}

// The rows of one strip of a chunky image.
short ConvertTIFFStrip(const TIFFSTRIP &s, DWORD dwRows, BYTE *lpSrcRow)
{
    TIFFSTATE &t = tifState;
    const WORD comp = t.img.Compression;
    DWORD cbStrip = StripBytes(s, dwRows, t.dwSrcRowBytes);
    if (cbStrip == 0) return 8;
    bool fCCITT = comp == TIFF_COMP_CCITTRLE || comp == TIFF_COMP_G3 || comp == TIFF_COMP_G4;
    TIFFWINDOW w;
    short rc = OpenTIFFWindow(w, s.dwOffset, cbStrip, RowWindowBytes(t.dwSrcRowBytes), !fCCITT && t.img.FillOrder == 2);
    if (rc != 0) return rc;
    if (comp == TIFF_COMP_G4) {
        rc = DecodeG4Strip(w, dwRows, lpSrcRow, PutCCITTRow);
    } else if (fCCITT) {
        rc = DecodeMHStrip(w, dwRows, lpSrcRow, PutCCITTRow);
    } else {
        rc = DecodeByteRows(w, cbStrip, dwRows, t.dwSrcRowBytes, t.img.SamplesPerPixel, lpSrcRow,
                            [](const BYTE *lpRow) {
                                ConvertTIFFRow(lpRow, NextRowSlot());
                                return PutRow();
                            });
    }
    CloseTIFFWindow(w);
    return rc;
}

// Rows of strip i: none for a strip past the image.
DWORD StripRows(DWORD i)
{
    const TIFFIMAGE &img = tifState.img;
    uint64_t first = static_cast<uint64_t>(i) * img.RowsPerStrip;
    if (first >= img.ImageLength) return 0;
    return static_cast<DWORD>(std::min<uint64_t>(img.RowsPerStrip, img.ImageLength - first));
}

short ConvertTIFFChunky()
{
    TIFFSTATE &t = tifState;
    BMPSTATE &bs = bmpState;
    ROWOUT &o = rowOut;
    DWORD nRows = std::clamp<DWORD>(TIFF_BLOCKBYTES / bs.wStride, 1, t.img.ImageLength);
    SupBlock block(nRows * bs.wStride);
    SupBlock srcRow(std::max(t.dwSrcRowBytes, bs.wStride) + 16);
    if (block.get() == nullptr || srcRow.get() == nullptr) return 64;
    o.lpBlock = block.get();
    o.nRows = nRows;
    o.nFill = 0;
    o.dwDone = 0;
    short rc = 0;
    for (DWORD i = 0; rc == 0 && i < t.nStrips; i++) {
        DWORD rows = StripRows(i);
        if (rows == 0) break;
        DWORD first = o.dwDone;
        rc = ConvertTIFFStrip(t.lpStrips[i], rows, srcRow.get());
        if (rc == 0) rc = BlankRowsTo(first + rows);
    }
    if (rc == 0) rc = BlankRowsTo(t.img.ImageLength);
    if (rc == 0) rc = FlushRows();
    o.lpBlock = nullptr;
    return rc;
}

// ---------------------------------------------------------------- planar RGB

// Pixels of three 1-bit planes as the nibbles 8 + 4 red + 2 green + blue.
void PackPlanesTo4Bit(DWORD dwWidth, const BYTE *const lpPlanes[3], BYTE *lpOut)
{
    for (DWORD i = 0; i < dwWidth; i++) {
        BYTE m = static_cast<BYTE>(0x80 >> (i & 7));
        DWORD b = i >> 3;
        BYTE v = static_cast<BYTE>(8 | ((lpPlanes[0][b] & m) ? 4 : 0) | ((lpPlanes[1][b] & m) ? 2 : 0) |
                                   ((lpPlanes[2][b] & m) ? 1 : 0));
        lpOut[i >> 1] |= (i & 1) ? v : static_cast<BYTE>(v << 4);
    }
}

short ConvertTIFFPlanarRGB()
{
    TIFFSTATE &t = tifState;
    BMPSTATE &bs = bmpState;
    FILTEROPTION *opt = t.lpOption;
    const DWORD h = t.img.ImageLength;
    const DWORD cbPlaneRow = t.dwSrcRowBytes;
    uint64_t cbPlane64 = static_cast<uint64_t>(cbPlaneRow) * h;
    if (3 * cbPlane64 > 0x7FFFFFFF) return 64;
    DWORD cbPlane = static_cast<DWORD>(cbPlane64);
    SupBlock planes(3 * cbPlane), row(bs.wStride), srcRow(cbPlaneRow + 16);
    if (planes.get() == nullptr || row.get() == nullptr || srcRow.get() == nullptr) return 64;

    bool fDisp = opt != nullptr && opt->Disp != nullptr;
    WORD wEnd = fDisp ? opt->end : 0;
    if (fDisp) opt->end = static_cast<WORD>(opt->start + static_cast<WORD>(opt->end - opt->start) / 2);

    DWORD count = t.dwStripCount != 0 ? std::min(t.dwStripCount, t.nStrips) : t.nStrips;
    DWORD perPlane = std::max<DWORD>(count / 3, 1);
    for (DWORD l = 0; l < count; l++) {
        DWORD plane = l / perPlane;
        if (plane >= 3) break;
        DWORD rows = StripRows(l % perPlane);
        if (rows != 0) {
            // The strip's rows go to their own place in their plane.
            BYTE *lpDst = planes.get() + plane * cbPlane + (l % perPlane) * t.img.RowsPerStrip * cbPlaneRow;
            const TIFFSTRIP &s = t.lpStrips[l];
            DWORD cbStrip = StripBytes(s, rows, cbPlaneRow);
            if (cbStrip == 0) return 8;
            TIFFWINDOW w;
            short rc = OpenTIFFWindow(w, s.dwOffset, cbStrip, RowWindowBytes(cbPlaneRow), t.img.FillOrder == 2);
            if (rc != 0) return rc;
            rc = DecodeByteRows(w, cbStrip, rows, cbPlaneRow, 1, srcRow.get(), [&](const BYTE *lpRow) {
                std::memcpy(lpDst, lpRow, cbPlaneRow);
                lpDst += cbPlaneRow;
                return short{0};
            });
            CloseTIFFWindow(w);
            if (rc != 0) return rc;
        }
        if (ReportProgress(opt, &wTIFFLastProgress[TIFF_PATH_PLANAR_READ], l + 1, count) != 0) return 998;
    }

    if (StmSeek(bs.fpOut, static_cast<long>(bs.bmfh.bfOffBits), 0) != 0) return 7;
    if (fDisp) {
        opt->start = opt->end;
        opt->end = wEnd;
    }
    const DWORD width = t.img.ImageWidth;
    for (DWORD n = h; n-- > 0;) {
        BYTE *out = row.get();
        std::memset(out, 0, bs.wStride);
        const BYTE *p[3];
        for (int k = 0; k < 3; k++) p[k] = planes.get() + k * cbPlane + static_cast<DWORD>(n) * cbPlaneRow;
        if (t.wBmpBits == 24) {
            for (DWORD i = 0; i < width; i++) {
                out[3 * i] = p[2][i];
                out[3 * i + 1] = p[1][i];
                out[3 * i + 2] = p[0][i];
            }
        } else {
            PackPlanesTo4Bit(width, p, out);
        }
        if (HugeStreamWrite(out, 1, bs.wStride, bs.fpOut) != bs.wStride) return 13;
        if (ReportProgress(opt, &wTIFFLastProgress[TIFF_PATH_PLANAR_WRITE], h - n, h) != 0) return 998;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- window

short OpenTIFFWindow(TIFFWINDOW &w, DWORD dwOffset, DWORD cbStrip, DWORD cbRow, bool fReverse)
{
    std::memset(&w, 0, sizeof w);
    uint64_t want = std::max<uint64_t>(2 * static_cast<uint64_t>(cbRow) + 64, TIFF_WINDOWBYTES);
    w.cbBuf = static_cast<DWORD>(std::min<uint64_t>(want, cbStrip));
    w.fReverse = fReverse;
    w.lpBuf = static_cast<BYTE *>(SupAlloc(w.cbBuf));
    if (w.lpBuf == nullptr) return 64;
    if (StmSeek(bmpState.fpIn, static_cast<long>(dwOffset), 0) != 0) {
        CloseTIFFWindow(w);
        return 7;
    }
    w.dwLeft = cbStrip;
    short rc = FillTIFFWindow(w, w.cbBuf);
    if (rc == 0 && w.dwFill == 0) rc = 8;
    if (rc != 0) CloseTIFFWindow(w);
    return rc;
}

void CloseTIFFWindow(TIFFWINDOW &w)
{
    SupFree(w.lpBuf);
    w.lpBuf = nullptr;
}

short FillTIFFWindow(TIFFWINDOW &w, DWORD cbWant)
{
    static constexpr BYTE kReverse[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
        R6(0), R6(2), R6(1), R6(3)
#undef R2
#undef R4
#undef R6
    };
    DWORD held = TIFFWindowBytes(w);
    if (held >= cbWant || w.dwLeft == 0) return 0;
    if (w.dwStart > 0) {
        std::memmove(w.lpBuf, w.lpBuf + w.dwStart, held);
        w.dwStart = 0;
        w.dwFill = held;
    }
    DWORD k = std::min(w.dwLeft, w.cbBuf - w.dwFill);
    if (k == 0) return 0;
    DWORD got = HugeStreamRead(w.lpBuf + w.dwFill, 1, k, bmpState.fpIn);
    if (w.fReverse)
        for (DWORD i = 0; i < got; i++) w.lpBuf[w.dwFill + i] = kReverse[w.lpBuf[w.dwFill + i]];
    w.dwFill += got;
    w.dwLeft = got == k ? w.dwLeft - got : 0;  // a short read ends the strip
    return 0;
}

short ConvertTIFFStrips(void)
{
    TIFFSTATE &t = tifState;
    TIFFIMAGE &img = t.img;
    BMPSTATE &bs = bmpState;
    short rc = WriteTIFFBmpHeader();
    if (rc != 0) return rc;
    if (img.RowsPerStrip == 0 || (img.StripByteCountsCount == 1 && img.RowsPerStrip > img.ImageLength))
        img.RowsPerStrip = img.ImageLength;
    t.dwRowCounter = 0;

    // One sample per pixel is the same in either plane layout.
    bool fPlanar = t.nModel == TIFF_RGB && img.PlanarConfiguration == 2;
    uint64_t cbStripDecoded = static_cast<uint64_t>(bs.wStride) * img.RowsPerStrip;
    if (img.Compression == TIFF_COMP_G4) rowOut.nPath = TIFF_PATH_G4;
    else if (cbStripDecoded > TIFF_SMALLSTRIP) rowOut.nPath = img.Compression == TIFF_COMP_LZW ? TIFF_PATH_LZWROWS : TIFF_PATH_ROWS;
    else rowOut.nPath = TIFF_PATH_STRIPS;
    if (fPlanar && img.Compression != TIFF_COMP_G4) return ConvertTIFFPlanarRGB();
    return ConvertTIFFChunky();
}
